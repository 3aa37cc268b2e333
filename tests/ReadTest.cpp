// Reading "P2" and "P5" files into both records: the header, both rasters,
// every way a file can fail to be an image, and the reason given for it.
#include "Expect.h"
#include "Pgm.h"
#include "ReadCases.h"
#include "reading/PgmScan.h"
#include "support/Files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using Image::Pgm;
using Image::Pgm16;
using Image::ReadError;

using namespace readcases;

// Feeds small hand-made files to the readers and compares result, record and reason with two
// tables. Each entry of readCases is written to a file and read four ways: as an 8-bit record, as
// a wide one, by the overloads that give a reason, and as a header alone. The entries of reasons
// pin the exact message. The plain tests after them cover what a table entry cannot express:
// samples at chunk edges, failed system calls, and the sample readers on an open stream. Tests
// share no state, since each one writes its files into a directory object of its own.
class ReadCases : public ::testing::TestWithParam<ReadCase> {
protected:
    std::string write()
    {
        const std::string path = dir.file("case.pgm");
        testsupport::writeFile(path, GetParam().bytes);
        return path;
    }

    // GoogleTest builds a new fixture object for each test, so the fixed name case.pgm cannot
    // collide between cases.
    testsupport::TempDir dir;
};

TEST_P(ReadCases, GivesItsDefinedResult)
{
    const ReadCase& c = GetParam();
    const std::string path = write();
    Pgm p;
    // The result and the record are checked apart, because a raster that breaks off returns false
    // and still keeps what it read: TextFewerSamples gives false with the pixels 1, 2, 3, 0.
    EXPECT_EQ(p.read(path.c_str()), c.result);
    expectAsRead(p, c);
}

TEST_P(ReadCases, WideRecordGivesItsDefinedResult)
{
    // Without a wideGives entry this is the 8-bit result with each pixel widened as an unsigned
    // byte, so a pixel 0xFF is expected as 255.
    const Wide want = GetParam().wideResult();
    const std::string path = write();
    Pgm16 p;
    EXPECT_EQ(p.read(path.c_str()), want.result);
    expectAsRead(p, want);
}

// The overloads that say why load the same record, and give a reason
// exactly when the result is false.
TEST_P(ReadCases, GiveTheirKindOfReason)
{
    const ReadCase& c = GetParam();
    const std::string path = write();
    ReadError error;
    Pgm p;
    EXPECT_EQ(p.read(path.c_str(), error), c.result);
    EXPECT_EQ(error.kind(), c.reason) << error.message();
    EXPECT_EQ(error.message().empty(), c.result) << error.message();
    // The files here open and read without trouble, so a rejection comes from their contents and
    // must carry no errno value.
    EXPECT_EQ(error.systemError(), 0);
    // The size is that of the whole raster even when it broke off: TextFewerSamples read 3 samples
    // of a 2 x 2 image, and 4 are expected. A rejected file must leave 0.
    EXPECT_EQ(p.getDataSize(), c.state == After::Loaded ? static_cast<int>(c.pixels.size()) : 0);

    const Wide want = c.wideResult();
    Pgm16 wide;
    // The same error object is passed again on purpose. For Raw16Bit the 8-bit read has just set
    // MaxValue, and the successful wide read must put it back to None with an empty message.
    EXPECT_EQ(wide.read(path.c_str(), error), want.result);
    EXPECT_EQ(error.kind(), want.reason) << error.message();
    EXPECT_EQ(error.message().empty(), want.result) << error.message();
    EXPECT_EQ(wide.getSampleCount(),
        want.state == After::Loaded ? static_cast<int>(want.samples.size()) : 0);
}

// The header alone, through the same parser: it passes whenever a record
// takes the header, with that record's numbers, and fails with the record's
// reason when the header itself is wrong.
TEST_P(ReadCases, HeaderAloneAgreesWithTheRecords)
{
    const ReadCase& c = GetParam();
    const Wide wide = c.wideResult();
    const std::string path = write();
    Image::PgmHeader header;
    ReadError error;
    const bool ok = Image::readHeader(path.c_str(), header, error);
    // One record taking the header is enough. Raw16Bit is refused by Pgm for its maximum value
    // 65535, but Pgm16 loads it, so the header alone must pass.
    if (c.state == After::Loaded || wide.state == After::Loaded) {
        // Stops the test on failure, since comparing the numbers of a header that was not read
        // would only add noise.
        ASSERT_TRUE(ok) << error.message();
        EXPECT_TRUE(error.message().empty());
        // The numbers must come from a record that loaded, as the expectation for a rejected one
        // holds zeros: RawMaxValueZero loads only as 8-bit, Raw16Bit only as wide.
        const bool narrow = c.state == After::Loaded;
        EXPECT_EQ(header.width, narrow ? c.width : wide.width);
        EXPECT_EQ(header.height, narrow ? c.height : wide.height);
        EXPECT_EQ(header.maxValue, narrow ? c.maxValue : wide.maxValue);
        // White space may come before the magic number, so its place is searched for.
        // CommentsEverywhere starts with two spaces: the P is at 2 and the byte at 3, the
        // character '5', is the expected encoding.
        const size_t magic = c.bytes.find('P');
        ASSERT_NE(magic, std::string::npos);
        EXPECT_EQ(header.encoding, c.bytes[magic + 1]);
        return;
    }
    // Reached when neither record loaded. The reasons listed first lie in the header itself, so
    // the header read must fail with the same one and leave the header's fields at 0.
    switch (c.reason) {
    case Kind::NotPgm:
    case Kind::HeaderEnds:
    case Kind::HeaderNumber:
    case Kind::HeaderRange:
    case Kind::TooLarge:
        EXPECT_FALSE(ok);
        EXPECT_EQ(error.kind(), c.reason) << error.message();
        EXPECT_EQ(header.width, 0);
        EXPECT_EQ(header.encoding, 0);
        break;
    default:
        break; // the header is sound; the raster or the maximum value is not
    }
}

// The case names become test names, so they must be unique and hold only letters, digits and
// underscores; GoogleTest refuses to run otherwise.
INSTANTIATE_TEST_SUITE_P(Files, ReadCases, ::testing::ValuesIn(readCases),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

// The words of each reason, with the numbers that make it actionable.
struct Reason {
    const char* name;
    // A plain literal assigned here ends at its first NUL byte; an entry that needs one has to be
    // built with bytes(), as in readCases.
    std::string bytes;
    bool wide; // read with Pgm16
    const char* message;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Reason. Without it a failing case would be printed as raw object bytes.
std::ostream& operator<<(std::ostream& os, const Reason& r) { return os << r.name; }

// Byte offsets count from 0 at the start of the file. A lone sign is placed differently in the two
// parts: in the header at the sign itself (SignAlone, 7), in the raster at the byte after it
// (TextSignAlone has the sign at 15 and reports 16). Raw sample counts include the byte right
// after the header: RawShort has a line feed and abcd, so 5 of 6, and RawWideShort has the same 5
// bytes, which make 2 whole samples of two bytes.
const Reason reasons[] = {
    { "Empty", "", false, "not a PGM file (the file is empty)" },
    { "NoMagic", " \n\t", false, "not a PGM file (no magic number)" },
    { "Ppm", "P6\n1 1\n255\nabc", false, "not a PGM file: a PPM colour image (magic P6)" },
    { "PpmText", "P3\n1 1\n255\n1 2 3\n", false, "not a PGM file: a PPM colour image (magic P3)" },
    { "Pbm", "P4\n8 1\nx", false, "not a PGM file: a PBM bitmap (magic P4)" },
    { "Pam", "P7\nWIDTH 1\n", true, "not a PGM file: a PAM image (magic P7)" },
    { "Png", "\x89PNG\r\n\x1a\n", false,
        "not a PGM file (magic \"\\x89PNG\"; a PGM file begins with P2 or P5)" },
    { "LowerCase", "p5 1 1 255 a", false,
        "not a PGM file (magic \"p5\"; a PGM file begins with P2 or P5)" },
    { "CommentAfterLongerMagic", "P2x#c\n1 1 255\n1\n", false,
        "not a PGM file (magic \"P2x#c\": white space must follow P2)" },
    { "LongMagic", "P5" + std::string(40, 'x'), false,
        "not a PGM file (magic \"P5xxxxxxxxxxxxxx...\": white space must follow P5)" },
    { "NoWidth", "P5\n# only a comment\n", false, "the header ends before the width" },
    { "NoHeight", "P5 3", false, "the header ends before the height" },
    { "NoMaxValue", "P2 3 2 # 255\n", true, "the header ends before the maximum value" },
    { "WidthNotANumber", "P5 x 1 255 a", false, "the width is not a number (byte offset 3)" },
    { "HeightRunsIntoLetter", "P5 1x 1 255 a", false,
        "the height is not a number (byte offset 4)" },
    { "SignAlone", "P5 1 1 - a", true, "the maximum value is not a number (byte offset 7)" },
    { "WidthBeyond32Bits", "P5 2147483648 1 255 a", false,
        "the width is beyond the 32-bit range (byte offset 3)" },
    { "NegativeHeight", "P5 1 -7 255 a", false, "the height is negative (-7)" },
    { "TooLarge", "P5 65536 32768 255 ab", true,
        "the image is too large: 65536 x 32768 pixels (at most 2147483647)" },
    { "Claims40000Square", "P5 40000 40000 255\n", false,
        "the raster ends early: 1 of 1600000000 samples" },
    { "SixteenBitIn8BitRecord", "P5 1 1 65535\nab", false,
        "the maximum value 65535 is above 255: a 16-bit image (Image::Pgm16 reads it)" },
    { "MaxValueZero", "P5 1 1 0\nq", true, "the maximum value is 0 (it must be 1 to 65535)" },
    { "MaxValueNegative", "P2 1 1 -3 1\n", true, "the maximum value -3 is below 1" },
    { "MaxValueAbove16Bits", "P5 1 1 65536\nab", true, "the maximum value 65536 is above 65535" },
    { "RawShort", "P5\n3 2\n255\nabcd", false, "the raster ends early: 5 of 6 samples" },
    { "RawWideShort", "P5 2 2 300\nabcd", true, "the raster ends early: 2 of 4 samples" },
    { "TextNoRoom", "P2 3 1 255\n1 2", false,
        "the raster ends early: room for at most 2 of 3 samples" },
    { "TextFewer", "P2 2 2 255\n1 2 3   \n", true, "the raster ends early: 3 of 4 samples" },
    { "TextLetter", "P2 3 1 255\n1 2x 3    \n", false,
        "sample 3 of 3 is not a number (byte offset 14)" },
    { "TextSignAlone", "P2 2 1 65535\n1 - 2\n", true,
        "sample 2 of 2 is not a number (byte offset 16)" },
    { "TextBelow16Bits", "P2 2 1 255\n7 -32769\n", false,
        "sample 2 of 2 is out of the range -32768 to 32767 (byte offset 13)" },
    { "TextAbove16Bits", "P2 2 1 65535\n7 65536\n", true,
        "sample 2 of 2 is out of the range 0 to 65535 (byte offset 15)" },
    { "TextNegativeWide", "P2 2 1 300\n7 -1 \n", true,
        "sample 2 of 2 is out of the range 0 to 65535 (byte offset 13)" },
};

// Its cases run under the suite name Files/Reasons, so the plain tests below, in the suite
// Reasons, do not clash with them although they use another fixture.
class Reasons : public ::testing::TestWithParam<Reason> { };

TEST_P(Reasons, SayWhatIsWrong)
{
    const Reason& r = GetParam();
    testsupport::TempDir dir;
    const std::string path = dir.file("bad.pgm");
    testsupport::writeFile(path, r.bytes);
    ReadError error;
    // The flag decides which limits apply: a maximum value of 65535 is an error for Pgm and valid
    // for Pgm16, and text samples are held to -32768 to 32767 in one and 0 to 65535 in the other.
    if (r.wide) {
        Pgm16 p;
        EXPECT_FALSE(p.read(path.c_str(), error));
    } else {
        Pgm p;
        EXPECT_FALSE(p.read(path.c_str(), error));
    }
    EXPECT_EQ(error.message(), r.message);
}

INSTANTIATE_TEST_SUITE_P(Files, Reasons, ::testing::ValuesIn(reasons),
    [](const ::testing::TestParamInfo<Reason>& info) { return std::string(info.param.name); });

// A sample out of range that straddles two chunks of the scan is still
// placed at its first digit.
TEST(Reasons, SampleAcrossChunksIsPlacedAtItsStart)
{
    testsupport::TempDir dir;
    const std::string path = dir.file("long.pgm");
    const std::string header = "P2 2 1 255\n7 ";
    // The leading zeros make the number long without changing its value. It passes 32767 only at
    // the last 9, some 300000 bytes after the start that the message must name, offset 13.
    const std::string number = std::string(300000, '0') + "99999";
    testsupport::writeFile(path, header + number + " 1\n");
    ReadError error;
    Pgm p;
    EXPECT_FALSE(p.read(path.c_str(), error));
    EXPECT_EQ(error.message(),
        "sample 2 of 2 is out of the range -32768 to 32767 (byte offset " +
            std::to_string(header.size()) + ")");
}

// A sample whose sign starts a chunk of the scan, right after the digits of
// the sample before, is placed at its sign, not at the digits before it.
TEST(Reasons, SignAtAChunksStartIsPlacedThere)
{
    testsupport::TempDir dir;
    const std::string path = dir.file("sign.pgm");
    // The scan's chunks count from the end of the header; the first one
    // ends with the 7.
    const std::string header = "P2 2 1 255";
    // The spaces and the 7 fill chunkBytes bytes exactly, so the plus sign is the first byte of
    // the second chunk. Its offset in the file is the 10 bytes of the header plus chunkBytes.
    // Using the constant keeps the sign on the edge if the chunk size changes.
    const std::string raster = std::string(Image::scan::chunkBytes - 1, ' ') + "7+99999 \n";
    testsupport::writeFile(path, header + raster);
    ReadError error;
    Pgm p;
    EXPECT_FALSE(p.read(path.c_str(), error));
    EXPECT_EQ(error.message(),
        "sample 2 of 2 is out of the range -32768 to 32767 (byte offset " +
            std::to_string(header.size() + Image::scan::chunkBytes) + ")");
}

// The system's reason where a system call failed, for both records.
TEST(Reasons, FailedSystemCallsGiveTheSystemsReason)
{
    testsupport::TempDir dir;
    const std::string small = dir.file("small.pgm");
    testsupport::writeFile(small, "P5 1 1 255 a");
    struct Case {
        std::string name;
        int error;
        const char* message;
    };
    // The messages are the system's English texts, so they hold in the default C locale. The
    // directory and /proc/self/mem entries rely on Linux, where both can be opened for reading and
    // the failure comes from the read itself.
    const Case cases[] = {
        { dir.file("missing.pgm"), ENOENT, "No such file or directory" },
        { dir.path(), EISDIR, "Is a directory" },
        { small + "/x", ENOTDIR, "Not a directory" },
        // Reading the process's own memory at address 0 fails.
        { "/proc/self/mem", EIO, "Input/output error" },
    };
    for (const Case& c : cases) {
        // All cases share the same assertions, so the path is added to a failure to tell them
        // apart.
        SCOPED_TRACE(c.name);
        ReadError error;
        Pgm p;
        EXPECT_FALSE(p.read(c.name.c_str(), error));
        expectEmpty(p);
        EXPECT_EQ(error.kind(), ReadError::Kind::System);
        EXPECT_EQ(error.systemError(), c.error);
        EXPECT_EQ(error.message(), c.message);
        Pgm16 wide;
        EXPECT_FALSE(wide.read(c.name.c_str(), error));
        expectEmpty(wide);
        EXPECT_EQ(error.systemError(), c.error);
    }

    ReadError error;
    Pgm p;
    // A null name has a kind of its own and never shows up as a System failure.
    EXPECT_FALSE(p.read(nullptr, error));
    EXPECT_EQ(error.kind(), ReadError::Kind::NoFileName);
    EXPECT_EQ(error.message(), "no file name");
    // A successful read clears the reason.
    EXPECT_TRUE(p.read(small.c_str(), error));
    EXPECT_EQ(error.kind(), ReadError::Kind::None);
    EXPECT_EQ(error.message(), "");
}

TEST(Reasons, UnreadableFileIsPermissionDenied)
{
    // Root bypasses the permission bits, so the read below would succeed.
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    testsupport::TempDir dir;
    const std::string path = dir.file("closed.pgm");
    testsupport::writeFile(path, "P5 1 1 255 a");
    // If the mode could not be changed the file would still be readable, and the checks after this
    // would fail for the wrong reason.
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    ReadError error;
    Pgm16 p;
    EXPECT_FALSE(p.read(path.c_str(), error));
    EXPECT_EQ(error.systemError(), EACCES);
    EXPECT_EQ(error.message(), "Permission denied");
}

TEST(Read, UnopenableFilesLeaveTheRecordEmpty)
{
    testsupport::TempDir dir;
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
    testsupport::TempDir dir;
    const std::string path = dir.file("s.pgm");
    testsupport::writeFile(path, "255\n# c\n 12  34 56");
    std::ifstream in(path, std::ios::binary);
    // Offset 3 is the line feed right after the header's last digit, so the reader has to pass the
    // line feed and the comment before the first sample.
    in.seekg(3);
    // Filled with a value that is not in the file, so a sample left unwritten would show.
    unsigned char out[2] = { 9, 9 };
    EXPECT_TRUE(Pgm::readDataAscii(in, 2, out));
    EXPECT_EQ(out[0], 12);
    EXPECT_EQ(out[1], 34);
    EXPECT_TRUE(in.good());
    // The 34 takes offsets 13 and 14, so 15 is the space after it: the reader must not consume the
    // separator.
    EXPECT_EQ(in.tellg(), std::streampos(15));
    EXPECT_EQ(in.get(), ' ');

    // The last sample running into the end of the file sets the end
    // condition but completes the raster.
    in.seekg(3);
    unsigned char all[3];
    EXPECT_TRUE(Pgm::readDataAscii(in, 3, all));
    EXPECT_EQ(all[2], 56);
    // Reaching the end is no failure as long as the digits of the last sample are complete.
    EXPECT_TRUE(in.eof());
}

TEST(SampleReaders, RawReaderTakesTheLastBytesOrClearsTheDestination)
{
    testsupport::TempDir dir;
    const std::string path = dir.file("r.pgm");
    testsupport::writeFile(path, "255\nabcdef");
    std::ifstream in(path, std::ios::binary);
    in.seekg(3);
    unsigned char out[4];
    // Seven bytes remain from offset 3, the line feed and abcdef. The four wanted are taken from
    // the end of the file, not from the current position, which gives cdef.
    EXPECT_TRUE(Pgm::readDataBinary(in, 4, out));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 4), "cdef");

    std::ifstream again(path, std::ios::binary);
    again.seekg(3);
    // Only 7 bytes remain for the 8 wanted. The ones make it visible that the destination is
    // cleared to 0 throughout, with no partial raster left in it.
    unsigned char big[8] = { 1, 1, 1, 1, 1, 1, 1, 1 };
    EXPECT_FALSE(Pgm::readDataBinary(again, 8, big));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(big), 8), std::string(8, '\0'));
}

} // namespace
