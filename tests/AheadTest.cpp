// The "P2" scan with its input read ahead on a thread (reader::ReadAhead).
// This program runs the reader's tests of files, descriptors, pipes and
// blocks (ReadTest, StreamTest, BlockTest, KeepBuffersTest) with every "P2"
// raster read ahead, however small: the whole table of read cases must give
// the results, reasons and byte offsets that the scan in one thread gives.
// The tests here check that the thread is taken, and that large rasters
// that break off, and reads that fail, end as they do without it.
#include "Pgm.h"
#include "reading/PgmInput.h"
#include "reading/PgmRead.h"
#include "reading/PgmReadAhead.h"
#include "support/Files.h"
#include "support/Rasters.h"
#include "support/Streams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ios>
#include <limits>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

using Image::Pgm;
using Image::Pgm16;
using Image::PgmHeader;
using Image::ReadError;
using Image::reader::readAheadFrom;
using Image::reader::readAheadsStarted;
using Image::reader::readAheadStreamsFrom;

constexpr int64_t never = std::numeric_limits<int64_t>::max();

// Every "P2" raster of this program is read ahead, from files and streams.
class EveryRasterAhead : public ::testing::Environment {
public:
    void SetUp() override { readAheadFrom = readAheadStreamsFrom = 0; }
};
::testing::Environment* const everyRasterAhead =
    ::testing::AddGlobalTestEnvironment(new EveryRasterAhead);

// Sets both thresholds, and puts them back as the program has them when the
// test ends.
class Threshold {
public:
    explicit Threshold(int64_t bytes) : files_(readAheadFrom), streams_(readAheadStreamsFrom)
    {
        readAheadFrom = readAheadStreamsFrom = bytes;
    }
    ~Threshold()
    {
        readAheadFrom = files_;
        readAheadStreamsFrom = streams_;
    }
    Threshold(const Threshold&) = delete;
    Threshold& operator=(const Threshold&) = delete;

private:
    int64_t files_, streams_;
};

enum class Source { Name, Descriptor, Pipe };

const char* nameOf(Source s)
{
    return s == Source::Name ? "name" : s == Source::Descriptor ? "descriptor" : "pipe";
}

// readImage of the bytes from the source; the reason's message and the
// samples of the record the header calls for.
struct Outcome {
    bool result = false;
    std::string message;
    std::vector<uint16_t> samples;
    int64_t threads = 0; // reading threads started for it
};

Outcome readFrom(Source source, const std::string& path, const std::string& bytes)
{
    const int64_t before = readAheadsStarted();
    Pgm narrow;
    Pgm16 wide;
    PgmHeader header;
    ReadError error;
    Outcome out;
    if (source == Source::Name) {
        out.result = Image::readImage(path.c_str(), narrow, wide, header, error);
    } else if (source == Source::Descriptor) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        out.result = Image::readImage(fd, narrow, wide, header, error);
        ::close(fd);
    } else {
        testsupport::Feed feed(bytes);
        out.result = Image::readImage(feed.readEnd(), narrow, wide, header, error);
    }
    out.message = error.message();
    if (narrow.getData())
        out.samples.assign(narrow.getData(), narrow.getData() + narrow.getDataSize());
    if (wide.getData())
        out.samples.assign(wide.getData(), wide.getData() + wide.getSampleCount());
    out.threads = readAheadsStarted() - before;
    return out;
}

// A small raster takes the thread too here, from every source, and reads as
// it does without.
TEST(ReadAhead, SmallRastersAreReadAheadFromEverySource)
{
    testsupport::TempDir dir;
    const std::string bytes = "P2 2 2 255\n# four\n1 2\n3 4\n";
    testsupport::writeFile(dir.file("small.pgm"), bytes);
    for (const Source source : { Source::Name, Source::Descriptor, Source::Pipe }) {
        SCOPED_TRACE(nameOf(source));
        const Outcome ahead = readFrom(source, dir.file("small.pgm"), bytes);
        EXPECT_TRUE(ahead.result) << ahead.message;
        EXPECT_EQ(ahead.samples, (std::vector<uint16_t>{ 1, 2, 3, 4 }));
        EXPECT_EQ(ahead.threads, 1);
    }
}

// Rasters of several MiB, whole and broken off mid-raster (cut short, a bad
// byte, a sample out of range), read ahead as files are by default (streams
// too, here) and read in one thread: the same result, reason (with its byte offset) and
// samples, by name, descriptor and pipe.
TEST(ReadAhead, LargeRastersEndAsTheyDoInOneThread)
{
    testsupport::TempDir dir;
    const int width = 2000, height = 1500;
    for (const int maxValue : { 255, 65535 }) {
        SCOPED_TRACE(maxValue);
        const std::vector<uint16_t> samples =
            testsupport::noise<uint16_t>(size_t(width) * height, uint32_t(maxValue) + 1);
        const std::string whole = testsupport::plainPgm(width, height, maxValue, samples, 17);
        ASSERT_GT(int64_t(whole.size()), int64_t(8) << 20); // half of it still reads ahead
        const size_t middle = whole.find(' ', whole.size() / 2) + 1;
        // Late enough that a file of it is not refused unread as too short.
        const size_t late = whole.find(' ', whole.size() * 3 / 4) + 1;
        const std::string cases[] = {
            whole,
            whole.substr(0, late),
            whole.substr(0, middle) + "x" + whole.substr(middle),
            // Out of range, across the end of a read of 256 KiB.
            whole.substr(0, Image::reader::aheadChunkBytes * 9 - 2) + "99999999" +
                whole.substr(Image::reader::aheadChunkBytes * 9 - 2),
        };
        for (const std::string& bytes : cases) {
            SCOPED_TRACE(bytes.size());
            const std::string path = dir.file("large.pgm");
            testsupport::writeFile(path, bytes);
            for (const Source source : { Source::Name, Source::Descriptor, Source::Pipe }) {
                SCOPED_TRACE(nameOf(source));
                Outcome alone, ahead;
                {
                    const Threshold today(never);
                    alone = readFrom(source, path, bytes);
                }
                {
                    const Threshold asFiles(int64_t(4) << 20);
                    ahead = readFrom(source, path, bytes);
                }
                EXPECT_EQ(alone.threads, 0);
                EXPECT_EQ(ahead.threads, 1);
                EXPECT_EQ(ahead.result, alone.result);
                EXPECT_EQ(ahead.message, alone.message);
                EXPECT_TRUE(ahead.samples == alone.samples);
            }
        }
    }
}

// An input that hands out its bytes a piece at a time and fails after a
// given number of them: it throws, as a stream buffer may, or it gives no
// more, as FileInput does after a failed read(2).
class Failing : public Image::ChunkInput {
public:
    Failing(std::string bytes, size_t piece, size_t failAt, bool throws)
        : bytes_(std::move(bytes)), piece_(piece), failAt_(failAt), throws_(throws)
    {
    }
    std::streamsize takeSome(char* s, std::streamsize n) override
    {
        if (at_ >= failAt_) {
            if (throws_)
                throw std::ios_base::failure("read failed");
            return 0;
        }
        const size_t give =
            std::min({ static_cast<size_t>(n), piece_, failAt_ - at_, bytes_.size() - at_ });
        std::memcpy(s, bytes_.data() + at_, give);
        at_ += give;
        return static_cast<std::streamsize>(give);
    }

private:
    std::string bytes_;
    size_t piece_;
    size_t failAt_;
    bool throws_;
    size_t at_ = 0;
};

// A read that fails mid-raster ends the scan where it ends in one thread:
// the same samples stored, the same flags and offsets.
TEST(ReadAhead, FailedReadEndsTheScanAsInOneThread)
{
    const size_t count = 300000;
    const std::vector<uint16_t> samples = testsupport::noise<uint16_t>(count, 65536);
    std::string raster;
    for (const uint16_t s : samples)
        raster += std::to_string(s) + " ";
    for (const bool throws : { true, false }) {
        for (const size_t failAt : { size_t(0), size_t(1), raster.size() / 3, raster.size() - 1 }) {
            SCOPED_TRACE(std::string(throws ? "throws" : "ends") + " at " + std::to_string(failAt));
            Image::reader::TextScan scans[2];
            std::vector<uint16_t> stored[2];
            int64_t threads[2];
            for (const int ahead : { 0, 1 }) {
                const Threshold threshold(ahead ? 0 : never);
                const int64_t before = readAheadsStarted();
                Failing in(raster, 70001, failAt, throws);
                stored[ahead].assign(count, 7);
                scans[ahead] = Image::reader::readText(
                    in, stored[ahead].data(), count, Image::TextRule::HeldOnly);
                threads[ahead] = readAheadsStarted() - before;
            }
            EXPECT_EQ(threads[0], 0);
            EXPECT_EQ(threads[1], 1);
            const Image::reader::TextScan &alone = scans[0], &ahead = scans[1];
            EXPECT_EQ(ahead.done, alone.done);
            EXPECT_EQ(ahead.readError, throws);
            EXPECT_EQ(ahead.readError, alone.readError);
            EXPECT_EQ(ahead.metEnd, alone.metEnd);
            EXPECT_EQ(ahead.stored, alone.stored);
            EXPECT_EQ(ahead.badAt, alone.badAt);
            EXPECT_EQ(ahead.stop, alone.stop);
            EXPECT_TRUE(stored[1] == stored[0]);
        }
    }
}

} // namespace
