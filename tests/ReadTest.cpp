// Reading "P2" and "P5" files: the header, both rasters, and every way a file
// can fail to be an image.
#include "Expect.h"
#include "Pgm.h"
#include "ReadCases.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using Image::Pgm;

using namespace readcases;

class ReadCases : public ::testing::TestWithParam<ReadCase> {
protected:
    testfiles::TempDir dir;
};

TEST_P(ReadCases, GivesItsDefinedResult)
{
    const ReadCase& c = GetParam();
    const std::string path = dir.file("case.pgm");
    testfiles::writeFile(path, c.bytes);
    Pgm p;
    EXPECT_EQ(p.read(path.c_str()), c.result);
    if (c.state == After::Empty) {
        expectEmpty(p);
        return;
    }
    EXPECT_EQ(p.getWidth(), c.width);
    EXPECT_EQ(p.getHeight(), c.height);
    EXPECT_EQ(p.getMaxValue(), c.maxValue);
    EXPECT_EQ(p.getDataSize(), static_cast<int>(c.pixels.size()));
    ASSERT_NE(p.getData(), nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.getData()), p.getDataSize()), c.pixels);
}

INSTANTIATE_TEST_SUITE_P(Files, ReadCases, ::testing::ValuesIn(readCases),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

TEST(Read, UnopenableFilesLeaveTheRecordEmpty)
{
    testfiles::TempDir dir;
    Pgm p;
    EXPECT_FALSE(p.read(nullptr));
    EXPECT_FALSE(p.read(""));
    EXPECT_FALSE(p.read(dir.file("missing.pgm").c_str()));
    EXPECT_FALSE(p.read(dir.path().c_str())); // a directory
    expectEmpty(p);
}

// The sample readers on their own: where they leave the stream, and what a
// raw raster that does not fit does to the destination.
TEST(SampleReaders, TextReaderStopsRightAfterTheLastSample)
{
    testfiles::TempDir dir;
    const std::string path = dir.file("s.pgm");
    testfiles::writeFile(path, "255\n# c\n 12  34 56");
    std::ifstream in(path, std::ios::binary);
    in.seekg(3);
    unsigned char out[2] = { 9, 9 };
    EXPECT_TRUE(Pgm::readDataAscii(in, 2, out));
    EXPECT_EQ(out[0], 12);
    EXPECT_EQ(out[1], 34);
    EXPECT_TRUE(in.good());
    EXPECT_EQ(in.tellg(), std::streampos(15));
    EXPECT_EQ(in.get(), ' ');

    // The last sample running into the end of the file sets the end
    // condition but completes the raster.
    in.seekg(3);
    unsigned char all[3];
    EXPECT_TRUE(Pgm::readDataAscii(in, 3, all));
    EXPECT_EQ(all[2], 56);
    EXPECT_TRUE(in.eof());
}

TEST(SampleReaders, RawReaderTakesTheLastBytesOrClearsTheDestination)
{
    testfiles::TempDir dir;
    const std::string path = dir.file("r.pgm");
    testfiles::writeFile(path, "255\nabcdef");
    std::ifstream in(path, std::ios::binary);
    in.seekg(3);
    unsigned char out[4];
    EXPECT_TRUE(Pgm::readDataBinary(in, 4, out));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 4), "cdef");

    std::ifstream again(path, std::ios::binary);
    again.seekg(3);
    unsigned char big[8] = { 1, 1, 1, 1, 1, 1, 1, 1 };
    EXPECT_FALSE(Pgm::readDataBinary(again, 8, big));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(big), 8), std::string(8, '\0'));
}

} // namespace
