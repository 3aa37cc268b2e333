// Reading from inputs that cannot seek (pipes and FIFOs) and from
// descriptors, and Image::readImage, which reads the header once into the
// record it calls for: every read case gives what the same bytes give in a
// file; a stream is judged by its first bytes and kept in memory bounded by
// its image, whatever follows.
#include "Expect.h"
#include "Pgm.h"
#include "ReadCases.h"
#include "support/Files.h"
#include "support/Process.h"
#include "support/Rasters.h"
#include "support/Streams.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Image::Pgm;
using Image::Pgm16;
using Image::PgmHeader;
using Image::ReadError;
using testsupport::Feed;

using namespace readcases;

class StreamCases : public ::testing::TestWithParam<ReadCase> {
protected:
    std::string write(const std::string& name = "case.pgm", const std::string& before = "")
    {
        const std::string path = dir.file(name);
        testsupport::writeFile(path, before + GetParam().bytes);
        return path;
    }
    std::string fifo() const { return dir.file("fifo"); }

    testsupport::TempDir dir;
};

// Both records' read of a FIFO by name: the file's result, record and
// reason, word for word.
TEST_P(StreamCases, FifosGiveTheFilesResults)
{
    const ReadCase& c = GetParam();
    const std::string path = write();
    ReadError fileError;
    Pgm file;
    (void)file.read(path.c_str(), fileError);
    {
        Feed feed(fifo(), c.bytes);
        ReadError error;
        Pgm p;
        EXPECT_EQ(p.read(fifo().c_str(), error), c.result);
        EXPECT_EQ(error.kind(), c.reason) << error.message();
        EXPECT_EQ(error.message(), fileError.message());
        expectAsRead(p, c);
    }
    const Wide want = c.wideResult();
    Pgm16 wideFile;
    (void)wideFile.read(path.c_str(), fileError);
    Feed feed(fifo(), c.bytes);
    ReadError error;
    Pgm16 p;
    EXPECT_EQ(p.read(fifo().c_str(), error), want.result);
    EXPECT_EQ(error.kind(), want.reason) << error.message();
    EXPECT_EQ(error.message(), fileError.message());
    expectAsRead(p, want);
}

// How a case reaches readImage.
enum class Source {
    Name, // the file by name
    Descriptor, // a descriptor of the file at its start
    DescriptorPastJunk, // a descriptor of a file that holds junk first, past it
    Pipe, // the read end of a pipe
    Fifo, // a FIFO by name
};

const char* nameOf(Source s)
{
    switch (s) {
    case Source::Name:
        return "name";
    case Source::Descriptor:
        return "descriptor";
    case Source::DescriptorPastJunk:
        return "descriptor past junk";
    case Source::Pipe:
        return "pipe";
    case Source::Fifo:
        break;
    }
    return "FIFO";
}

// The header once, then the record it calls for: the narrow one for a
// maximum value up to 255, as Pgm::read reads the file but for "P2" samples
// outside 0 to 255, which fail the read (the case's imageResult), the wide
// one above, as Pgm16::read reads it; the other stays empty. The header is
// readHeader's, and the reason the same, word for word, from every source.
// A descriptor that can seek is left where it stood.
TEST_P(StreamCases, ReadImageFillsTheRecordItsHeaderCallsFor)
{
    const ReadCase& c = GetParam();
    const std::string path = write();
    const std::string junk = write("junk.pgm", "JUNK\n");
    PgmHeader fileHeader;
    ReadError headerError;
    const bool headerRead = Image::readHeader(path.c_str(), fileHeader, headerError);
    const bool wideChosen = headerRead && Image::needsWideRecord(fileHeader);
    std::string nameMessage; // the reason by name, the first source
    for (const Source source : { Source::Name, Source::Descriptor, Source::DescriptorPastJunk,
             Source::Pipe, Source::Fifo }) {
        SCOPED_TRACE(nameOf(source));
        Pgm narrow;
        Pgm16 wide;
        PgmHeader header;
        ReadError error;
        bool result = false;
        if (source == Source::Name) {
            result = Image::readImage(path.c_str(), narrow, wide, header, error);
        } else if (source == Source::Pipe) {
            Feed feed(c.bytes);
            result = Image::readImage(feed.readEnd(), narrow, wide, header, error);
        } else if (source == Source::Fifo) {
            Feed feed(fifo(), c.bytes);
            result = Image::readImage(fifo().c_str(), narrow, wide, header, error);
        } else {
            const bool pastJunk = source == Source::DescriptorPastJunk;
            const int fd = ::open((pastJunk ? junk : path).c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            const off_t start = pastJunk ? 5 : 0;
            ASSERT_EQ(::lseek(fd, start, SEEK_SET), start);
            result = Image::readImage(fd, narrow, wide, header, error);
            EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), start);
            ::close(fd);
        }
        if (wideChosen) {
            const Wide want = c.wideResult();
            EXPECT_EQ(result, want.result);
            EXPECT_EQ(error.kind(), want.reason) << error.message();
            expectAsRead(wide, want);
            expectEmpty(narrow);
        } else {
            const ReadCase want = c.imageResult();
            EXPECT_EQ(result, want.result);
            EXPECT_EQ(error.kind(), want.reason) << error.message();
            expectAsRead(narrow, want);
            expectEmpty(wide);
        }
        EXPECT_EQ(error.message().empty(), result) << error.message();
        if (source == Source::Name)
            nameMessage = error.message();
        EXPECT_EQ(error.message(), nameMessage);
        if (c.message) {
            EXPECT_EQ(error.message(), c.message);
        }
        EXPECT_EQ(header.encoding, fileHeader.encoding);
        EXPECT_EQ(header.width, fileHeader.width);
        EXPECT_EQ(header.height, fileHeader.height);
        EXPECT_EQ(header.maxValue, fileHeader.maxValue);
    }
}

// checkImage gives readImage's verdict, header and reason for every case,
// by name, by descriptor and through a pipe, though it reads no "P5" raster
// of a file; a descriptor that can seek is left where it stood.
TEST_P(StreamCases, CheckImageGivesReadImagesVerdict)
{
    const ReadCase& c = GetParam();
    const std::string path = write();
    for (const Source source : { Source::Name, Source::Descriptor, Source::Pipe }) {
        SCOPED_TRACE(nameOf(source));
        Pgm narrow;
        Pgm16 wide;
        PgmHeader readHeader, checkHeader;
        ReadError readError, checkError;
        bool read = false, checked = false;
        if (source == Source::Name) {
            read = Image::readImage(path.c_str(), narrow, wide, readHeader, readError);
            checked = Image::checkImage(path.c_str(), checkHeader, checkError);
        } else if (source == Source::Pipe) {
            Feed readFeed(c.bytes);
            read = Image::readImage(readFeed.readEnd(), narrow, wide, readHeader, readError);
            Feed checkFeed(c.bytes);
            checked = Image::checkImage(checkFeed.readEnd(), checkHeader, checkError);
        } else {
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            read = Image::readImage(fd, narrow, wide, readHeader, readError);
            checked = Image::checkImage(fd, checkHeader, checkError);
            EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 0);
            ::close(fd);
        }
        EXPECT_EQ(checked, read);
        EXPECT_EQ(checkError.kind(), readError.kind());
        EXPECT_EQ(checkError.message(), readError.message());
        if (c.message) {
            EXPECT_EQ(checkError.message(), c.message);
        }
        EXPECT_EQ(checkHeader.encoding, readHeader.encoding);
        EXPECT_EQ(checkHeader.width, readHeader.width);
        EXPECT_EQ(checkHeader.height, readHeader.height);
        EXPECT_EQ(checkHeader.maxValue, readHeader.maxValue);
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, StreamCases, ::testing::ValuesIn(readCases),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

// A "P5" raster is the stream's last samples, as it is the file's: a stream
// of any length behind the header, with the ring the raster is kept in
// smaller and larger than a read, gives the samples the same bytes give in a
// file, through both records and readImage.
struct LongRaw {
    const char* name;
    int width, height, maxValue;
    uint64_t tailBytes; // bytes after the header, the line feed after it included
};

std::ostream& operator<<(std::ostream& os, const LongRaw& r) { return os << r.name; }

const LongRaw longRaws[] = {
    { "Exact", 100, 100, 255, 10000 },
    { "OneMore", 100, 100, 255, 10001 },
    { "ManyTimesOver", 100, 100, 255, 3000000 },
    { "WholeMultiple", 100, 100, 255, 60000 },
    { "OneShort", 100, 100, 255, 9999 },
    { "LargerThanARead", 400, 400, 255, 5000000 },
    { "LargerThanAReadWholeMultiple", 400, 400, 255, 480000 },
    { "LargerThanAReadOneShort", 400, 400, 255, 159999 },
    { "WideTwoBytes", 100, 50, 65535, 3000001 },
    { "WideTwoBytesLargerThanARead", 300, 300, 4095, 2000003 },
    { "WideTwoBytesOneShort", 100, 50, 65535, 9999 },
    { "WideRecordOneByte", 100, 100, 200, 1000003 },
    // Rasters larger than what a stream must show before the buffer is
    // asked for: the first part is taken in, then copied into the buffer.
    { "LargerThanTheStage", 1500, 1000, 255, 4000001 },
    { "LargerThanTheStageWholeMultiple", 1500, 1000, 255, 4500000 },
    { "LargerThanTheStageOneShort", 1500, 1000, 255, 1499999 },
    { "LargerThanTheStageEndsInIt", 1500, 1000, 255, 1000000 },
    { "WideLargerThanTheStage", 1000, 1000, 65535, 5000001 },
    { "Empty", 0, 7, 255, 1000 },
};

class LongRawStreams : public ::testing::TestWithParam<LongRaw> { };

template <class Record> std::vector<uint64_t> samplesOf(const Record& p)
{
    return std::vector<uint64_t>(p.getData(), p.getData() + p.getWidth() * p.getHeight());
}

TEST_P(LongRawStreams, KeepTheLastSamplesAsAFileDoes)
{
    const LongRaw& r = GetParam();
    const std::string head = "P5 " + std::to_string(r.width) + " " + std::to_string(r.height) +
        " " + std::to_string(r.maxValue);
    testsupport::TempDir dir;
    const std::string path = dir.file("long.pgm");
    std::string bytes = head;
    for (uint64_t k = 0; k < r.tailBytes; ++k)
        bytes += static_cast<char>(testsupport::patternByte(k));
    testsupport::writeFile(path, bytes);
    Pgm16 file;
    ReadError fileError;
    const bool fileResult = file.read(path.c_str(), fileError);

    Pgm16 wide;
    ReadError error;
    {
        Feed feed(head, r.tailBytes);
        Pgm narrow;
        PgmHeader header;
        EXPECT_EQ(Image::readImage(feed.readEnd(), narrow, wide, header, error), fileResult);
        if (r.maxValue <= 255) {
            EXPECT_EQ(samplesOf(narrow), samplesOf(file));
            EXPECT_EQ(narrow.getWidth(), file.getWidth());
        }
    }
    EXPECT_EQ(error.message(), fileError.message());
    Feed feed(dir.file("fifo"), head, r.tailBytes);
    EXPECT_EQ(wide.read(dir.file("fifo").c_str(), error), fileResult);
    EXPECT_EQ(error.message(), fileError.message());
    EXPECT_EQ(samplesOf(wide), samplesOf(file));
    EXPECT_EQ(wide.getWidth(), file.getWidth());
    EXPECT_EQ(wide.getMaxValue(), file.getMaxValue());
}

INSTANTIATE_TEST_SUITE_P(Streams, LongRawStreams, ::testing::ValuesIn(longRaws),
    [](const ::testing::TestParamInfo<LongRaw>& info) { return std::string(info.param.name); });

// A "P2" raster from a stream, larger than what the stream must show before
// the buffer is asked for: the same samples, result and reason as the file,
// whole, broken off, with a bad byte late, or too short to hold it.
TEST(Streams, LargePlainRastersGiveTheFilesResults)
{
    const std::vector<uint16_t> samples = testsupport::noise<uint16_t>(1000 * 700, 65536);
    const std::string whole = testsupport::plainPgm(1000, 700, 65535, samples, 1000);
    const std::string cases[] = {
        whole,
        whole.substr(0, whole.size() / 2) + "\n",
        whole.substr(0, whole.size() - 300) + "x" + whole.substr(whole.size() - 299),
        whole.substr(0, 1000000),
    };
    testsupport::TempDir dir;
    for (const std::string& bytes : cases) {
        SCOPED_TRACE(bytes.size());
        testsupport::writeFile(dir.file("plain.pgm"), bytes);
        Pgm16 file, stream;
        ReadError fileError, error;
        const bool fileResult = file.read(dir.file("plain.pgm").c_str(), fileError);
        Feed feed(dir.file("fifo"), bytes);
        EXPECT_EQ(stream.read(dir.file("fifo").c_str(), error), fileResult);
        EXPECT_EQ(error.message(), fileError.message());
        EXPECT_EQ(samplesOf(stream), samplesOf(file));
        EXPECT_EQ(stream.getWidth(), file.getWidth());
    }
}

// A stream that is no PGM file is refused after its first bytes, though its
// writer never stops: the read returns (or the test would never end), and
// the writer got no further than the reader's first read and the pipe's
// buffer.
TEST(Streams, NonPgmStreamIsRefusedAfterItsFirstBytes)
{
    for (const bool zeros : { true, false }) {
        SCOPED_TRACE(zeros ? "zeros" : "bytes 0 to 250");
        Feed feed(
            "", Feed::endless, zeros ? testsupport::zeroTail : testsupport::patternTail, 4096);
        const int capacity = fcntl(feed.readEnd(), F_GETPIPE_SZ);
        ASSERT_GT(capacity, 0);
        Pgm narrow;
        Pgm16 wide;
        PgmHeader header;
        ReadError error;
        EXPECT_FALSE(Image::readImage(feed.readEnd(), narrow, wide, header, error));
        EXPECT_EQ(error.kind(), ReadError::Kind::NotPgm) << error.message();
        feed.closeReadEnd();
        // The reader takes at most one buffer of 16 KiB to see the magic.
        EXPECT_LE(feed.finish(), uint64_t(16 * 1024 + capacity));
    }
}

// A "P2" raster is scanned as it comes: the read ends after the last sample,
// whatever follows, and the writer is stopped by the reader closing its end.
TEST(Streams, PlainRasterEndsAfterItsLastSample)
{
    Feed feed("P2 3 1 255\n1 2 3\n", Feed::endless);
    Pgm narrow;
    Pgm16 wide;
    PgmHeader header;
    ReadError error;
    ASSERT_TRUE(Image::readImage(feed.readEnd(), narrow, wide, header, error)) << error.message();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(narrow.getData()), 3), "\x01\x02\x03");
}

// A whole "P2" image is taken as soon as its last sample has come, while
// the writer still holds the pipe open: the read must not wait for more
// bytes than the stream has handed over. The read runs in a child, which the
// deadline ends should it wait for the writer to close.
TEST(Streams, PlainImageIsTakenWhileTheWriterHoldsThePipe)
{
    for (const std::string image : { "P2 2 2 255\n1 2 3 4\n", "P2 2 2 65535\n1 2 3 4 " }) {
        SCOPED_TRACE(image);
        int pipeFds[2];
        ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
        ASSERT_EQ(::write(pipeFds[1], image.data(), image.size()), ssize_t(image.size()));
        const testsupport::Ending ending = testsupport::inChild([&] {
            Pgm narrow;
            Pgm16 wide;
            PgmHeader header;
            ReadError error;
            if (!Image::readImage(pipeFds[0], narrow, wide, header, error))
                return 1;
            const int last =
                Image::needsWideRecord(header) ? wide.getData()[3] : narrow.getData()[3];
            return header.width == 2 && last == 4 ? 0 : 2;
        });
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        EXPECT_TRUE(ending.exited(0)) << ending.note;
    }
}

// A descriptor that does not block is read as one that does: the reader
// waits for the bytes that have not come yet instead of failing with
// EAGAIN, from a pipe and from a socket.
TEST(Streams, NonBlockingDescriptorsAreReadWhole)
{
    const std::string raw = "P5 1024 1024 255\n";
    const std::string plain = "P2 3 1 255\n1 2 3\n";
    for (const std::string& head : { raw, plain }) {
        SCOPED_TRACE(head);
        const uint64_t tail = head == raw ? 1024 * 1024 : 0;
        Feed feed(head, tail);
        ASSERT_EQ(::fcntl(feed.readEnd(), F_SETFL, O_NONBLOCK), 0);
        Pgm narrow;
        Pgm16 wide;
        PgmHeader header;
        ReadError error;
        ASSERT_TRUE(Image::readImage(feed.readEnd(), narrow, wide, header, error))
            << error.message();
        const unsigned char* data = narrow.getData();
        if (tail)
            EXPECT_EQ(data[tail - 1], testsupport::patternByte(tail - 1));
        else
            EXPECT_EQ(data[2], 3);
    }

    int sockets[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, sockets), 0);
    std::string image = raw + std::string(1024 * 1024, 'x');
    std::thread writer([&] {
        ::fcntl(sockets[1], F_SETFL, 0);
        size_t done = 0;
        while (done < image.size()) {
            const ssize_t put = ::write(sockets[1], image.data() + done, image.size() - done);
            if (put <= 0)
                break;
            done += static_cast<size_t>(put);
        }
        ::close(sockets[1]);
    });
    Pgm narrow;
    Pgm16 wide;
    PgmHeader header;
    ReadError error;
    EXPECT_TRUE(Image::readImage(sockets[0], narrow, wide, header, error)) << error.message();
    writer.join();
    ::close(sockets[0]);
    EXPECT_EQ(narrow.getWidth(), 1024);
}

// A pipe that something has partly read already is read from where it
// stands, and the byte offsets in reasons count from there.
TEST(Streams, PartlyReadPipeIsReadFromWhereItStands)
{
    Feed feed("JUNK\nP2 2 1 255\n1 x\n");
    char junk[5];
    ASSERT_EQ(::read(feed.readEnd(), junk, sizeof junk), 5);
    Pgm narrow;
    Pgm16 wide;
    PgmHeader header;
    ReadError error;
    EXPECT_FALSE(Image::readImage(feed.readEnd(), narrow, wide, header, error));
    EXPECT_EQ(error.message(), "sample 2 of 2 is not a number (byte offset 13)");
    EXPECT_EQ(narrow.getWidth(), 2);
}

// A pipe named by a descriptor name is read as the stream it is, by both
// records' read.
TEST(Streams, PipeByNameIsReadAsAStream)
{
    if (!testsupport::exists("/proc/self/fd"))
        GTEST_SKIP() << "no /proc/self/fd here";
    for (const bool wide : { false, true }) {
        Feed feed("P5 1 1 255 a");
        const std::string name = "/proc/self/fd/" + std::to_string(feed.readEnd());
        ReadError error;
        Pgm p;
        Pgm16 p16;
        EXPECT_TRUE(wide ? p16.read(name.c_str(), error) : p.read(name.c_str(), error))
            << error.message();
        EXPECT_EQ(wide ? p16.getData()[0] : p.getData()[0], 'a');
    }
}

// The library's one rule for a stream: a descriptor that cannot seek.
TEST(Streams, StreamsAreTheDescriptorsThatCannotSeek)
{
    testsupport::TempDir dir;
    const std::string path = dir.file("image.pgm");
    testsupport::writeFile(path, "P5 1 1 255 a");
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    int sockets[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets), 0);
    Feed feed("P5 1 1 255 a");
    const std::pair<int, bool> cases[] = { { file, false }, { null, false },
        { feed.readEnd(), true }, { sockets[0], true }, { -1, false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(Image::isStream(c.first), c.second);
    }
    for (const int fd : { file, null, sockets[0], sockets[1] })
        ::close(fd);
}

// Descriptors that cannot be read give the system's reason.
TEST(Streams, UnreadableDescriptorsGiveTheSystemsReason)
{
    testsupport::TempDir dir;
    const int directory = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(directory, 0);
    const int closed = ::dup(directory);
    ASSERT_GE(closed, 0);
    ::close(closed);
    const std::pair<int, int> cases[] = { { -1, EBADF }, { closed, EBADF }, { directory, EISDIR } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        Pgm narrow;
        Pgm16 wide;
        PgmHeader header;
        ReadError error;
        EXPECT_FALSE(Image::readImage(c.first, narrow, wide, header, error));
        EXPECT_EQ(error.kind(), ReadError::Kind::System);
        EXPECT_EQ(error.systemError(), c.second);
        expectEmpty(narrow);
        expectEmpty(wide);
        EXPECT_EQ(header.width, 0);
    }
    ::close(directory);

    Pgm narrow;
    Pgm16 wide;
    PgmHeader header;
    ReadError error;
    EXPECT_FALSE(Image::readImage(nullptr, narrow, wide, header, error));
    EXPECT_EQ(error.kind(), ReadError::Kind::NoFileName);
}

} // namespace
