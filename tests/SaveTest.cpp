// Writing "P5" files and printing the record's report.
#include "Pgm.h"
#include "PgmSave.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Image::Pgm;
using testfiles::readFile;
using testfiles::writeFile;

const unsigned char sixPixels[6] = { 0, 1, 0x0A, 0x80, 0xFE, 0xFF };

class SaveTest : public ::testing::Test {
protected:
    testfiles::TempDir dir;
};

TEST_F(SaveTest, WritesTheExactBytes)
{
    const std::string path = dir.file("out.pgm");
    ASSERT_TRUE(Pgm::save(path.c_str(), 3, 2, sixPixels));
    const std::string expected =
        std::string("P5\n3\n2\n255\n") + std::string(reinterpret_cast<const char*>(sixPixels), 6);
    EXPECT_EQ(readFile(path), expected);
    EXPECT_EQ(expected.size(), 17u);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{ "out.pgm" });
}

TEST_F(SaveTest, RoundTripsThroughRead)
{
    const std::string source = dir.file("in.pgm");
    writeFile(source, "P2 3 2 15\n0 5 10\n15 7 1\n");
    Pgm image;
    ASSERT_TRUE(image.read(source.c_str()));
    const std::string path = dir.file("out.pgm");
    ASSERT_TRUE(Pgm::save(path.c_str(), image.getWidth(), image.getHeight(), image.getData()));
    Pgm back;
    ASSERT_TRUE(back.read(path.c_str()));
    EXPECT_EQ(back.getWidth(), 3);
    EXPECT_EQ(back.getHeight(), 2);
    EXPECT_EQ(back.getMaxValue(), 255);
    EXPECT_EQ(back.getDataSize(), 6);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(back.getData()), 6),
        std::string("\x00\x05\x0A\x0F\x07\x01", 6));
}

TEST_F(SaveTest, ZeroSizedImageIsTheHeaderAlone)
{
    const std::string path = dir.file("empty.pgm");
    ASSERT_TRUE(Pgm::save(path.c_str(), 0, 4, sixPixels));
    EXPECT_EQ(readFile(path), "P5\n0\n4\n255\n");
}

TEST_F(SaveTest, ReplacesALongerFileKeepingItsMode)
{
    const std::string path = dir.file("old.pgm");
    writeFile(path, std::string(1000, 'x'));
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    ASSERT_TRUE(Pgm::save(path.c_str(), 1, 1, sixPixels));
    EXPECT_EQ(readFile(path), std::string("P5\n1\n1\n255\n\0", 12));
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{ "old.pgm" });
}

TEST_F(SaveTest, WritesThroughASymbolicLink)
{
    const std::string real = dir.file("real.pgm");
    const std::string link = dir.file("link.pgm");
    writeFile(real, "old");
    ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
    ASSERT_TRUE(Pgm::save(link.c_str(), 1, 1, sixPixels + 2));
    EXPECT_EQ(readFile(real), "P5\n1\n1\n255\n\n");
    struct stat st;
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST_F(SaveTest, WritesToADevice) { EXPECT_TRUE(Pgm::save("/dev/null", 3, 2, sixPixels)); }

TEST_F(SaveTest, RefusesBadArgumentsWithoutTouchingAFile)
{
    const std::string path = dir.file("keep.pgm");
    writeFile(path, "keep");
    EXPECT_FALSE(Pgm::save(nullptr, 1, 1, sixPixels));
    EXPECT_FALSE(Pgm::save(path.c_str(), 0, 0, nullptr));
    EXPECT_FALSE(Pgm::save(path.c_str(), -1, 1, sixPixels));
    EXPECT_FALSE(Pgm::save(path.c_str(), 1, -1, sixPixels));
    EXPECT_FALSE(Pgm::save(path.c_str(), 65536, 32768, sixPixels));
    EXPECT_EQ(readFile(path), "keep");
    EXPECT_FALSE(Pgm::save(dir.file("fresh.pgm").c_str(), 1, 1, nullptr));
    EXPECT_FALSE(Pgm::save(dir.file("no/such/dir.pgm").c_str(), 1, 1, sixPixels));
    EXPECT_FALSE(Pgm::save(dir.path().c_str(), 1, 1, sixPixels)); // a directory
    EXPECT_EQ(dir.entries(), std::vector<std::string>{ "keep.pgm" });
}

// Every failure leaves errno at its reason; refused arguments give EINVAL.
TEST_F(SaveTest, FailuresLeaveTheReasonInErrno)
{
    const std::string path = dir.file("keep.pgm");
    writeFile(path, "keep");
    struct Case {
        const char* what;
        const char* name;
        int width;
        const unsigned char* data;
        int reason;
    };
    const std::string missing = dir.file("no/such/dir.pgm");
    const Case cases[] = {
        { "null name", nullptr, 1, sixPixels, EINVAL },
        { "null pixels", path.c_str(), 1, nullptr, EINVAL },
        { "negative width", path.c_str(), -1, sixPixels, EINVAL },
        { "missing directory", missing.c_str(), 1, sixPixels, ENOENT },
        { "a directory", dir.path().c_str(), 1, sixPixels, EISDIR },
        { "a closed descriptor", "/dev/fd/999", 1, sixPixels, EBADF },
    };
    for (const Case& c : cases) {
        errno = 0;
        EXPECT_FALSE(Pgm::save(c.name, c.width, 1, c.data)) << c.what;
        EXPECT_EQ(errno, c.reason) << c.what << ": " << std::strerror(errno);
    }
    errno = 0;
    EXPECT_FALSE(Pgm::save(path.c_str(), 65536, 32768, sixPixels));
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(readFile(path), "keep");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{ "keep.pgm" });
}

// The writer's own failure reaches the caller, errno and all, and the old
// file stays.
TEST_F(SaveTest, AWriterThatFailsKeepsTheOldFile)
{
    const std::string path = dir.file("keep.pgm");
    writeFile(path, "keep");
    errno = 0;
    EXPECT_FALSE(Image::detail::saveFile(path.c_str(), [](int fd) {
        if (!Image::detail::writeAll(fd, "half", 4))
            return false;
        errno = ENOSPC;
        return false;
    }));
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(readFile(path), "keep");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{ "keep.pgm" });

    errno = 0;
    EXPECT_FALSE(Image::detail::saveFile(path.c_str(), nullptr));
    EXPECT_EQ(errno, EINVAL);
}

struct LimitedSave {
    std::string path;
    rlim_t limit;
};

// In a child: ignore SIGXFSZ, cap the file size, save 3 x 2 pixels. Exits 0
// when save said false.
int saveUnderLimit(void* arg)
{
    const LimitedSave& job = *static_cast<LimitedSave*>(arg);
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit = { job.limit, job.limit };
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
        return 2;
    return Pgm::save(job.path.c_str(), 3, 2, sixPixels) ? 1 : 0;
}

TEST_F(SaveTest, FileSizeLimitFailsAndKeepsTheOldFile)
{
    const std::string path = dir.file("target.pgm");
    writeFile(path, "the old image");
    LimitedSave job{ path, 12 };
    EXPECT_EQ(testfiles::inChild(saveUnderLimit, &job), 0);
    EXPECT_EQ(readFile(path), "the old image");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{ "target.pgm" });

    LimitedSave fresh{ dir.file("fresh.pgm"), 5 };
    EXPECT_EQ(testfiles::inChild(saveUnderLimit, &fresh), 0);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{ "target.pgm" });
}

// A write cut short at every byte of the new file: save says false every
// time and the old file keeps its bytes; with room for the whole file it
// succeeds.
TEST_F(SaveTest, FileSizeLimitAtEveryByteOfTheOutput)
{
    const std::string path = dir.file("target.pgm");
    const std::string old = "an older, longer image that must survive";
    const rlim_t size = 17; // the 3 x 2 image
    for (rlim_t limit = 0; limit <= size; ++limit) {
        SCOPED_TRACE("limit " + std::to_string(limit));
        writeFile(path, old);
        LimitedSave job{ path, limit };
        EXPECT_EQ(testfiles::inChild(saveUnderLimit, &job), limit < size ? 0 : 1);
        EXPECT_EQ(readFile(path).size(), limit < size ? old.size() : size);
        if (limit < size) {
            EXPECT_EQ(readFile(path), old);
        }
        EXPECT_EQ(dir.entries(), std::vector<std::string>{ "target.pgm" });
    }
}

TEST(PrintSelf, ReportsTheFourFields)
{
    testfiles::TempDir dir;
    const std::string path = dir.file("r.pgm");
    writeFile(path, "P5 3 2 99 abcdef");
    Pgm p;
    ASSERT_TRUE(p.read(path.c_str()));
    ::testing::internal::CaptureStdout();
    p.printSelf();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
        "===== Pgm =====\nWidth: 3 pixels.\nHeight: 2 pixels.\nMax Value: 99\n"
        "Data Size: 6 bytes.\n\n");

    Pgm empty;
    ::testing::internal::CaptureStdout();
    empty.printSelf();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
        "===== Pgm =====\nWidth: 0 pixels.\nHeight: 0 pixels.\nMax Value: 0\n"
        "Data Size: 0 bytes.\n\n");

    writeFile(path, "P5 0 0 -7 ");
    ASSERT_TRUE(p.read(path.c_str()));
    ::testing::internal::CaptureStdout();
    p.printSelf();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
        "===== Pgm =====\nWidth: 0 pixels.\nHeight: 0 pixels.\nMax Value: -7\n"
        "Data Size: 0 bytes.\n\n");
}

} // namespace
