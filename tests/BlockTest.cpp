// The raster in blocks (Image::RasterReader) and the save that takes its
// samples block by block (Image::saveFrom): for every read case, the blocks
// hold what readImage stores and fail with its reason, from a file and from
// a pipe, whatever the size of a block; a save from blocks writes what the
// whole-record save writes, and one whose source fails leaves its target.
#include "Pgm.h"
#include "ReadCases.h"
#include "support/Files.h"
#include "support/Streams.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

using Image::Pgm;
using Image::Pgm16;
using Image::PgmHeader;
using Image::RasterReader;
using Image::ReadError;
using testsupport::Feed;

using namespace readcases;

// Every sample of the raster in blocks of the given size, as 16-bit values;
// false when the read failed (error then says why).
bool readInBlocks(
    RasterReader& reader, const PgmHeader& h, size_t block, std::vector<uint16_t>& samples)
{
    std::vector<unsigned char> narrow(block);
    std::vector<uint16_t> wide(block);
    size_t got = 0;
    do {
        if (Image::needsWideRecord(h)) {
            got = reader.read(wide.data(), block);
            samples.insert(samples.end(), wide.begin(), wide.begin() + got);
        } else {
            got = reader.read(narrow.data(), block);
            samples.insert(samples.end(), narrow.begin(), narrow.begin() + got);
        }
    } while (got > 0 && reader.remaining() > 0 && !reader.failed());
    return !reader.failed() && reader.remaining() == 0;
}

class BlockCases : public ::testing::TestWithParam<ReadCase> { };

TEST_P(BlockCases, BlocksHoldWhatReadImageStores)
{
    const ReadCase& c = GetParam();
    testsupport::TempDir dir;
    const std::string path = dir.file("case.pgm");
    testsupport::writeFile(path, c.bytes);
    Pgm narrow;
    Pgm16 wide;
    PgmHeader wholeHeader;
    ReadError wholeError;
    const bool whole = Image::readImage(path.c_str(), narrow, wide, wholeHeader, wholeError);
    std::vector<uint16_t> want;
    if (whole && Image::needsWideRecord(wholeHeader))
        want.assign(wide.getData(), wide.getData() + wide.getSampleCount());
    else if (whole)
        want.assign(narrow.getData(), narrow.getData() + narrow.getDataSize());

    for (const bool pipe : { false, true }) {
        for (const size_t block : { size_t(1), size_t(3), size_t(1) << 20 }) {
            SCOPED_TRACE(
                std::string(pipe ? "pipe" : "file") + ", blocks of " + std::to_string(block));
            Feed feed(c.bytes);
            RasterReader reader;
            PgmHeader header;
            ReadError error;
            std::vector<uint16_t> samples;
            const bool opened = pipe ? reader.open(feed.readEnd(), header, error)
                                     : reader.open(path.c_str(), header, error);
            const bool read = opened && readInBlocks(reader, header, block, samples);
            const ReadError& why = opened ? reader.error() : error;
            EXPECT_EQ(read, whole);
            EXPECT_EQ(why.kind(), wholeError.kind());
            EXPECT_EQ(why.message(), wholeError.message());
            if (c.message) {
                EXPECT_EQ(why.message(), c.message);
            }
            if (whole) {
                EXPECT_EQ(samples, want);
                EXPECT_EQ(header.maxValue, wholeHeader.maxValue);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Blocks, BlockCases, ::testing::ValuesIn(readCases),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

// A "P5" raster is the file's last width x height samples: bytes between the
// header (with the one byte that ends it) and those samples are not part of
// the image. Every read says how many, the same from a name, a descriptor
// and a pipe, and 0 where none is passed over or the read fails.
TEST(RasterPlaces, EveryReadSaysHowManyBytesAreNotPartOfTheImage)
{
    using namespace std::string_literals;
    struct Case {
        std::string bytes;
        int64_t unused;
        std::string notice;
    };
    const Case cases[] = {
        { "P5\n3 2\n255\nabcdef\n", 1,
            "1 byte between the header and the raster is not part of the image" },
        { "P5 2 1 255\nJUNKxy", 4,
            "4 bytes between the header and the raster are not part of the image" },
        { "P5 1 1 255\nAP5 1 1 255\nB", 12,
            "12 bytes between the header and the raster are not part of the image" },
        { "P5 1 1 1023\n\n\x00\x01"s, 1,
            "1 byte between the header and the raster is not part of the image" },
        { "P5 2 1 255\nxy", 0, "" },
        { "P5\n3 2\n255\nabcde", 0, "" }, // the raster takes the byte after the header
        { "P5 0 5 255\n\n\n", 0, "" }, // no raster
        { "P2 2 1 255\n1 2\n\n\n\n", 0, "" }, { "P5 3 2 255\nab", 0, "" }, // does not read
    };
    testsupport::TempDir dir;
    const std::string path = dir.file("case.pgm");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        testsupport::writeFile(path, c.bytes);
        std::vector<std::pair<std::string, Image::RasterPlace>> places;
        for (const bool keep : { false, true }) {
            Image::ReadOptions options;
            options.keepBuffers = keep;
            Pgm narrow;
            Pgm16 wide;
            PgmHeader header;
            ReadError error;
            Image::RasterPlace place;
            place.unusedBytes = -1;
            (void)Image::readImage(path.c_str(), narrow, wide, header, error, options, &place);
            places.push_back({ "readImage by name", place });
            place.unusedBytes = -1;
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            (void)Image::readImage(
                Image::Source::descriptor(fd), narrow, wide, header, error, options, &place);
            ::close(fd);
            places.push_back({ "readImage from a descriptor", place });
            Feed feed(c.bytes);
            place.unusedBytes = -1;
            (void)Image::readImage(Image::Source::descriptor(feed.readEnd()), narrow, wide, header,
                error, options, &place);
            places.push_back({ "readImage from a pipe", place });
        }
        PgmHeader header;
        ReadError error;
        Image::RasterPlace place;
        place.unusedBytes = -1;
        (void)Image::checkImage(path.c_str(), header, error, &place);
        places.push_back({ "checkImage by name", place });
        Feed checked(c.bytes);
        place.unusedBytes = -1;
        (void)Image::checkImage(
            Image::Source::descriptor(checked.readEnd()), header, error, &place);
        places.push_back({ "checkImage from a pipe", place });
        RasterReader reader;
        (void)reader.open(path.c_str(), header, error);
        places.push_back({ "RasterReader by name", reader.place() });
        Feed blocks(c.bytes);
        (void)reader.open(blocks.readEnd(), header, error);
        places.push_back({ "RasterReader from a pipe", reader.place() });
        for (const auto& [how, found] : places) {
            EXPECT_EQ(found.unusedBytes, c.unused) << how;
            EXPECT_EQ(found.notice(), c.notice) << how;
        }
    }
}

// A read into the other sample width than the image's fails, with a reason
// that names the image's width, so that a loop that reads until the end or
// a failure ends; the reader stays failed.
TEST(Blocks, ReadOfTheOtherWidthFailsAndSaysWhichTheImageHas)
{
    testsupport::TempDir dir;
    struct Case {
        const char* bytes;
        bool wide;
        const char* message;
    };
    const Case cases[] = {
        { "P5 2 1 255\nab", false,
            "an 8-bit image (maximum value 255): its samples are read into unsigned char, not "
            "uint16_t" },
        { "P2 2 1 1000\n1 2\n", true,
            "a 16-bit image (maximum value 1000): its samples are read into uint16_t, not "
            "unsigned char" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        const std::string path = dir.file("image.pgm");
        testsupport::writeFile(path, c.bytes);
        RasterReader reader;
        PgmHeader header;
        ReadError error;
        ASSERT_TRUE(reader.open(path.c_str(), header, error)) << error.message();
        unsigned char narrow[2] = { 9, 9 };
        uint16_t wide[2] = { 9, 9 };
        size_t calls = 0;
        while (reader.remaining() > 0 && !reader.failed() && calls < 10) {
            EXPECT_EQ(c.wide ? reader.read(narrow, 2) : reader.read(wide, 2), 0u);
            ++calls;
        }
        EXPECT_EQ(calls, 1u);
        EXPECT_TRUE(reader.failed());
        EXPECT_EQ(reader.error().kind(), ReadError::Kind::SampleWidth);
        EXPECT_EQ(reader.error().message(), c.message);
        EXPECT_EQ(c.wide ? reader.read(wide, 2) : reader.read(narrow, 2), 0u);
        EXPECT_EQ(reader.remaining(), 2);
        EXPECT_EQ(narrow[0] + wide[0], 18);
    }
}

// The source of a save in blocks: samples k = 0, 1, ... as k * 7 modulo the
// modulus, failing (errno EIO) once failAt samples have been asked for.
struct Counting {
    uint64_t next = 0;
    uint32_t modulus;
    uint64_t failAt = UINT64_MAX;

    template <class Sample> static bool fill(void* context, Sample* dest, size_t count)
    {
        auto& self = *static_cast<Counting*>(context);
        if (self.next + count > self.failAt) {
            errno = EIO;
            return false;
        }
        for (size_t i = 0; i < count; ++i)
            dest[i] = static_cast<Sample>((self.next++ * 7) % self.modulus);
        return true;
    }
};

// A save from blocks writes the bytes of the save of the whole record, with
// blocks of the save's own size and a part one; a source that fails in a
// later block fails the save and leaves the old file, and nothing else.
TEST(Blocks, SaveFromBlocksWritesWhatTheRecordsSaveWrites)
{
    testsupport::TempDir dir;
    const int width = 1500, height = 1000; // more than one block
    for (const int maxValue : { 255, 1000, 65535 }) {
        SCOPED_TRACE(maxValue);
        const bool narrow = maxValue <= 255;
        std::vector<unsigned char> bytes(size_t(width) * height);
        std::vector<uint16_t> samples(bytes.size());
        for (size_t k = 0; k < samples.size(); ++k)
            samples[k] = static_cast<uint16_t>((k * 7) % uint32_t(maxValue + 1));
        for (size_t k = 0; k < bytes.size(); ++k)
            bytes[k] = static_cast<unsigned char>(samples[k]);
        const std::string whole = dir.file("whole.pgm"), blocks = dir.file("blocks.pgm");
        ASSERT_TRUE(narrow ? Pgm::save(whole.c_str(), width, height, maxValue, bytes.data())
                           : Pgm16::save(whole.c_str(), width, height, maxValue, samples.data()));
        Counting counting{ 0, uint32_t(maxValue + 1) };
        Image::SampleSource source;
        source.narrow = narrow ? Counting::fill<unsigned char> : nullptr;
        source.wide = narrow ? nullptr : Counting::fill<uint16_t>;
        source.context = &counting;
        ASSERT_TRUE(Image::saveFrom(blocks.c_str(), width, height, maxValue, source));
        EXPECT_EQ(testsupport::readFile(blocks), testsupport::readFile(whole));

        testsupport::writeFile(blocks, "old");
        counting = Counting{ 0, uint32_t(maxValue + 1), uint64_t(1) << 20 };
        errno = 0;
        EXPECT_FALSE(Image::saveFrom(blocks.c_str(), width, height, maxValue, source));
        EXPECT_EQ(errno, EIO);
        EXPECT_EQ(testsupport::readFile(blocks), "old");
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{ "blocks.pgm", "whole.pgm" }));
    }
    // One source, of one sample type, is asked for; a one-byte file takes no
    // sample above 255.
    Image::SampleSource none;
    errno = 0;
    EXPECT_FALSE(Image::saveFrom(dir.file("x.pgm").c_str(), 1, 1, 255, none));
    EXPECT_EQ(errno, EINVAL);
    Counting big{ 300, 65536 };
    Image::SampleSource wide;
    wide.wide = Counting::fill<uint16_t>;
    wide.context = &big;
    errno = 0;
    EXPECT_FALSE(Image::saveFrom(dir.file("x.pgm").c_str(), 1, 1, 255, wide));
    EXPECT_EQ(errno, EINVAL);
    EXPECT_FALSE(testsupport::exists(dir.file("x.pgm")));
}

} // namespace
