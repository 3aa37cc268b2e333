// Writing "P5" files and printing the record's report.
#include "GtestRuns.h"
#include "Pgm.h"
#include "SaveSupport.h"
#include "saving/SafeSave.h"
#include "saving/SaveFiles.h"
#include "support/Files.h"
#include "support/Process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

using namespace savetest;
using testsupport::readFile;
using testsupport::writeFile;

class SaveTest : public ::testing::Test {
protected:
    // keep.pgm in dir, holding "keep"; its path.
    std::string keptFile() const
    {
        const std::string path = dir.file("keep.pgm");
        writeFile(path, "keep");
        return path;
    }

    testsupport::TempDir dir;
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

// The maximum value goes into the header; the bytes follow as given, also
// those above it. One outside 1 to 255 is refused before anything is written.
TEST_F(SaveTest, WritesTheGivenMaximumValue)
{
    const std::string raster(reinterpret_cast<const char*>(sixPixels), 6);
    for (const int max : { 1, 15, 254, 255 }) {
        const std::string path = dir.file("out.pgm");
        ASSERT_TRUE(Pgm::save(path.c_str(), 2, 3, max, sixPixels)) << max;
        EXPECT_EQ(readFile(path), "P5\n2\n3\n" + std::to_string(max) + "\n" + raster);
    }
    const std::string path = keptFile();
    for (const int max : { 0, -1, 256, 65535 }) {
        errno = 0;
        EXPECT_FALSE(Pgm::save(path.c_str(), 2, 3, max, sixPixels)) << max;
        EXPECT_EQ(errno, EINVAL) << max;
    }
    EXPECT_EQ(readFile(path), "keep");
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

// The lowest and highest sample of each width, through both records' save:
// one byte a sample up to a maximum value of 255 (samples above it written
// as given), two from 256, most significant first.
TEST_F(SaveTest, WritesTheExtremeSamplesOfEachWidth)
{
    struct Case {
        int maxValue;
        std::vector<uint16_t> samples;
        std::string raster;
    };
    const Case cases[] = {
        { 65535, { 0, 255, 256, 65535 }, std::string("\0\0\0\xFF\x01\0\xFF\xFF", 8) },
        { 256, { 0, 255, 256, 65535 }, std::string("\0\0\0\xFF\x01\0\xFF\xFF", 8) },
        { 255, { 0, 255 }, std::string("\0\xFF", 2) },
        { 1, { 0, 255 }, std::string("\0\xFF", 2) },
    };
    const std::string path = dir.file("out.pgm");
    for (const Case& c : cases) {
        SCOPED_TRACE("maximum value " + std::to_string(c.maxValue));
        const int width = static_cast<int>(c.samples.size());
        const std::string file =
            "P5\n" + std::to_string(width) + "\n1\n" + std::to_string(c.maxValue) + "\n" + c.raster;
        ASSERT_TRUE(Image::Pgm16::save(path.c_str(), width, 1, c.maxValue, c.samples.data()));
        EXPECT_EQ(readFile(path), file);
        if (c.maxValue > 255)
            continue;
        const std::vector<unsigned char> bytes(c.samples.begin(), c.samples.end());
        ASSERT_TRUE(Pgm::save(path.c_str(), width, 1, c.maxValue, bytes.data()));
        EXPECT_EQ(readFile(path), file);
    }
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
    const std::string path = keptFile();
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
    const std::string path = keptFile();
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
    const std::string path = keptFile();
    errno = 0;
    EXPECT_FALSE(Image::saving::saveFile(path.c_str(),
        [](int fd) {
            if (!Image::saving::writeAll(fd, "half", 4))
                return false;
            errno = ENOSPC;
            return false;
        },
        {}));
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(readFile(path), "keep");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{ "keep.pgm" });

    errno = 0;
    EXPECT_FALSE(Image::saving::saveFile(path.c_str(), nullptr, {}));
    EXPECT_EQ(errno, EINVAL);
}

TEST_F(SaveTest, FileSizeLimitFailsAndKeepsTheOldFile)
{
    const std::string path = dir.file("target.pgm");
    writeFile(path, "the old image");
    LimitedSave job{ path, 12 };
    EXPECT_EQ(gtestruns::inChild(saveUnderLimit, &job), 0);
    EXPECT_EQ(readFile(path), "the old image");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{ "target.pgm" });

    LimitedSave fresh{ dir.file("fresh.pgm"), 5 };
    EXPECT_EQ(gtestruns::inChild(saveUnderLimit, &fresh), 0);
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
        EXPECT_EQ(gtestruns::inChild(saveUnderLimit, &job), limit < size ? 0 : 1);
        EXPECT_EQ(readFile(path).size(), limit < size ? old.size() : size);
        if (limit < size) {
            EXPECT_EQ(readFile(path), old);
        }
        EXPECT_EQ(dir.entries(), std::vector<std::string>{ "target.pgm" });
    }
}

// Standard output goes to a file while the object lives.
class StdoutTo {
public:
    explicit StdoutTo(const std::string& path)
    {
        std::fflush(stdout);
        saved = dup(1);
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        close(fd);
    }
    ~StdoutTo()
    {
        std::fflush(stdout);
        dup2(saved, 1);
        close(saved);
    }

private:
    int saved;
};

// What one case of the table of targets works in: a fresh directory, and a
// redirection or the reading end of a pipe where the case needs one.
struct Scene {
    testsupport::TempDir dir;
    std::unique_ptr<StdoutTo> redirected;
    testsupport::TempDir aside;
    std::unique_ptr<testsupport::Child> reader;
};

// Copies what comes out of the pipe at path to the file copy, in a child
// process that starts reading once ready() says so, or after 30 s (and first
// closes the pipe's writing end, when the caller holds one).
std::unique_ptr<testsupport::Child> readPipeWhen(const std::function<bool()>& ready,
    const std::string& path, const std::string& copy, int writingEnd = -1)
{
    return std::make_unique<testsupport::Child>([=] {
        if (writingEnd >= 0)
            close(writingEnd);
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!ready() && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        writeFile(copy, readFile(path));
        return 0;
    });
}

// Whether process pid waits in one of the system calls: in open(2) or
// openat(2) a writer waits for a FIFO's reader, in poll(2) for room in a
// non-blocking pipe. True when /proc cannot tell.
bool waitsIn(pid_t pid, std::initializer_list<long> calls)
{
    const std::string call = readFile("/proc/" + std::to_string(pid) + "/syscall");
    if (call.empty())
        return true;
    for (long nr : calls) {
        if (call.rfind(std::to_string(nr) + " ", 0) == 0)
            return true;
    }
    return false;
}

struct Target {
    const char* what;
    std::function<std::string(Scene&)> prepare; // gives the name to save to
    int reason; // 0: saved
    std::function<std::string(Scene&)> landed; // what the destination holds then
    std::vector<std::string> entries;
    std::vector<std::string> links;
};

// Every kind of name save can be given, in one table: where the image lands,
// what the directory holds afterwards, which names stay symbolic links.
TEST(SaveTargets, EveryKindOfTarget)
{
    auto file = [](const char* name) {
        return [name](Scene& t) { return readFile(t.dir.file(name)); };
    };
    auto nothing = [](Scene&) { return std::string(); };
    const Target targets[] = {
        { "a new file", [](Scene& t) { return t.dir.file("new.pgm"); }, 0, file("new.pgm"),
            { "new.pgm" }, {} },
        { "an existing longer file",
            [](Scene& t) {
                writeFile(t.dir.file("old.pgm"), std::string(100, 'o'));
                return t.dir.file("old.pgm");
            },
            0, file("old.pgm"), { "old.pgm" }, {} },
        { "a link to a file",
            [](Scene& t) {
                writeFile(t.dir.file("real.pgm"), "old");
                symlink("real.pgm", t.dir.file("link.pgm").c_str());
                return t.dir.file("link.pgm");
            },
            0, file("real.pgm"), { "link.pgm", "real.pgm" }, { "link.pgm" } },
        { "a link to a link to a file in a subdirectory",
            [](Scene& t) {
                mkdir(t.dir.file("sub").c_str(), 0755);
                writeFile(t.dir.file("sub/real.pgm"), "old");
                symlink("sub/real.pgm", t.dir.file("inner").c_str());
                symlink(t.dir.file("inner").c_str(), t.dir.file("outer").c_str());
                return t.dir.file("outer");
            },
            0, file("sub/real.pgm"), { "inner", "outer", "sub" }, { "inner", "outer" } },
        { "a dangling link",
            [](Scene& t) {
                symlink("made.pgm", t.dir.file("link.pgm").c_str());
                return t.dir.file("link.pgm");
            },
            0, file("made.pgm"), { "link.pgm", "made.pgm" }, { "link.pgm" } },
        { "a dangling link into a missing directory",
            [](Scene& t) {
                symlink("gone/made.pgm", t.dir.file("link.pgm").c_str());
                return t.dir.file("link.pgm");
            },
            ENOENT, nothing, { "link.pgm" }, { "link.pgm" } },
        { "a link to itself",
            [](Scene& t) {
                symlink("loop", t.dir.file("loop").c_str());
                return t.dir.file("loop");
            },
            ELOOP, nothing, { "loop" }, { "loop" } },
        { "a link to a directory",
            [](Scene& t) {
                mkdir(t.dir.file("sub").c_str(), 0755);
                symlink("sub", t.dir.file("link").c_str());
                return t.dir.file("link");
            },
            EISDIR, nothing, { "link", "sub" }, { "link" } },
        { "a device", [](Scene&) { return std::string("/dev/null"); }, 0, nothing, {}, {} },
        { "a pipe whose reader comes later",
            [](Scene& t) {
                const std::string fifo = t.dir.file("fifo");
                mkfifo(fifo.c_str(), 0600);
                const pid_t writer = getpid();
                const auto opening = [writer] { return waitsIn(writer, { SYS_open, SYS_openat }); };
                t.reader = readPipeWhen(opening, fifo, t.aside.file("piped"));
                return fifo;
            },
            0,
            [](Scene& t) {
                EXPECT_TRUE(gtestruns::finish(*t.reader).exited(0));
                return readFile(t.aside.file("piped"));
            },
            { "fifo" }, {} },
        { "a directory", [](Scene& t) { return t.dir.path(); }, EISDIR, nothing, {}, {} },
        { "a name ending in a slash", [](Scene& t) { return t.dir.file("new.pgm/"); }, ENOENT,
            nothing, {}, {} },
        { "a directory's name ending in a slash", [](Scene& t) { return t.dir.path() + "/"; },
            EISDIR, nothing, {}, {} },
        { "standard output",
            [](Scene& t) {
                t.redirected.reset(new StdoutTo(t.dir.file("out")));
                return std::string("/dev/stdout");
            },
            0, [](Scene& t) { return t.redirected.reset(), readFile(t.dir.file("out")); },
            { "out" }, {} },
    };
    for (const Target& target : targets) {
        SCOPED_TRACE(target.what);
        Scene t;
        const std::string name = target.prepare(t);
        errno = 0;
        const bool saved = Pgm::save(name.c_str(), 3, 2, sixPixels);
        const int reason = errno;
        const std::string landed = target.landed(t);
        EXPECT_EQ(saved, target.reason == 0);
        if (target.reason) {
            EXPECT_EQ(reason, target.reason) << std::strerror(reason);
        } else {
            EXPECT_EQ(landed, name == "/dev/null" ? "" : sixPixelImage);
        }
        EXPECT_EQ(t.dir.entries(), target.entries);
        for (const std::string& link : target.links)
            EXPECT_TRUE(isLink(t.dir.file(link))) << link;
    }
}

// A descriptor the process holds, named or handed over itself
// (saveToDescriptor), is written where it stands; a regular file written from
// where the descriptor stood ends where the image ends, while an appending
// descriptor adds to what is there.
TEST_F(SaveTest, HeldDescriptorOnARegularFile)
{
    const std::string old = "an older, longer file that must not show through";
    struct Case {
        const char* what;
        int flags;
        off_t start;
        std::string expected;
    };
    const Case cases[] = {
        { "read-write", O_RDWR, 0, sixPixelImage },
        { "read-write from an offset", O_RDWR, 9, old.substr(0, 9) + sixPixelImage },
        { "write only", O_WRONLY, 0, sixPixelImage },
        { "appending", O_WRONLY | O_APPEND, 0, old + sixPixelImage },
    };
    const std::string path = dir.file("held.pgm");
    for (const Case& c : cases) {
        // An empty prefix: the descriptor itself.
        for (const std::string prefix : { "/dev/fd/", "/proc/self/fd/", "" }) {
            SCOPED_TRACE(std::string(c.what) + ", " + (prefix.empty() ? "descriptor" : prefix));
            writeFile(path, old);
            const int fd = open(path.c_str(), c.flags);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(lseek(fd, c.start, SEEK_SET), c.start);
            EXPECT_TRUE(prefix.empty()
                    ? Pgm::saveToDescriptor(fd, 3, 2, 255, sixPixels)
                    : Pgm::save((prefix + std::to_string(fd)).c_str(), 3, 2, sixPixels));
            EXPECT_GE(fcntl(fd, F_GETFD), 0) << "the descriptor stays open";
            close(fd);
            EXPECT_EQ(readFile(path), c.expected);
            EXPECT_EQ(dir.entries(), std::vector<std::string>{ "held.pgm" });
        }
    }
    // What cannot be written to: a closed descriptor, one open for reading.
    errno = 0;
    EXPECT_FALSE(Pgm::saveToDescriptor(999, 3, 2, 255, sixPixels));
    EXPECT_EQ(errno, EBADF);
    const int reading = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    errno = 0;
    EXPECT_FALSE(Pgm::saveToDescriptor(reading, 3, 2, 255, sixPixels));
    EXPECT_EQ(errno, EBADF);
    close(reading);
    // The wide record writes its two bytes a sample the same way.
    const uint16_t wide[2] = { 0x0102, 0xFFFF };
    const int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    EXPECT_TRUE(Image::Pgm16::saveToDescriptor(fd, 2, 1, 65535, wide));
    close(fd);
    EXPECT_EQ(readFile(path), std::string("P5\n2\n1\n65535\n\x01\x02\xff\xff", 17));
}

// A non-blocking pipe handed over as a descriptor name takes the whole image,
// however slowly it is read.
TEST_F(SaveTest, NonBlockingPipeTakesTheWholeImage)
{
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_EQ(fcntl(ends[1], F_SETFL, O_NONBLOCK), 0);
    const int size = 512; // 256 KiB: more than a pipe holds
    std::vector<unsigned char> pixels(size * size, 7);
    testsupport::TempDir aside;
    // The reader starts once the save waits for room in the pipe.
    const pid_t writer = getpid();
    const auto polling = [writer] { return waitsIn(writer, { SYS_poll, SYS_ppoll }); };
    const auto reader =
        readPipeWhen(polling, "/dev/fd/" + std::to_string(ends[0]), aside.file("got"), ends[1]);
    close(ends[0]);
    EXPECT_TRUE(
        Pgm::save(("/dev/fd/" + std::to_string(ends[1])).c_str(), size, size, pixels.data()));
    close(ends[1]);
    EXPECT_TRUE(gtestruns::finish(*reader).exited(0));
    EXPECT_EQ(readFile(aside.file("got")).size(), 15 + pixels.size());
}

// Starts saves of a 4 MiB image over a small old file in children and sends
// each a signal at a random moment of its save, runs times for each signal.
// Whatever the moment, the target is the old file or the complete new one
// and nothing else is in the directory, but for what no process can guard
// against SIGKILL: a temporary file under its name (the whole new image,
// when killed between linking it in and renaming it over the target; where
// the file has a name while it is filled (named), any part of it).
// The three ways a save reaches the file: a new file, unnamed while it is
// filled; a new file named while it is filled (no O_TMPFILE); and the old
// file rewritten in place (here because it has a second name).
enum class Way { Unnamed, Named, InPlace };

void killSaves(
    const testsupport::TempDir& dir, Way way, std::initializer_list<int> signals, int runs)
{
    const bool named = way == Way::Named;
    const int width = 2048, height = 2048;
    std::vector<unsigned char> pixels(width * height);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<unsigned char>(i * 7 + i / 4099);
    const std::string image = "P5\n2048\n2048\n255\n" + std::string(pixels.begin(), pixels.end());
    const std::string path = dir.file("target.pgm");
    const std::string old = "the old image";

    const std::string other = dir.file("other.pgm");
    auto start = [&] {
        writeFile(path, old);
        if (way == Way::InPlace && !testsupport::exists(other))
            link(path.c_str(), other.c_str());
        return std::make_unique<testsupport::Child>([&] {
            if (named && !refuseUnnamedFiles())
                return 2;
            return Pgm::save(path.c_str(), width, height, pixels.data()) ? 0 : 1;
        });
    };
    // How long a whole save takes here, to spread the signals over it.
    const auto begin = std::chrono::steady_clock::now();
    ASSERT_TRUE(gtestruns::finish(*start()).exited(0));
    const auto took = std::chrono::steady_clock::now() - begin;
    const long whole =
        static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(took).count());
    ASSERT_EQ(readFile(path), image);

    std::mt19937 random(12345);
    std::uniform_int_distribution<long> when(0, whole + whole / 4);
    const std::regex temporary(R"(\.target\.pgm\.saving-([1-9][0-9]*)-(0|[1-9][0-9]*)\.tmp)");
    std::set<pid_t> killed;
    int cut = 0, finished = 0, leftWhole = 0, leftPart = 0, mixed = 0;
    for (int sig : signals) {
        for (int run = 0; run < runs; ++run) {
            SCOPED_TRACE(std::string(strsignal(sig)) + ", run " + std::to_string(run));
            const auto save = start();
            const pid_t pid = save->pid();
            std::this_thread::sleep_for(std::chrono::microseconds(when(random)));
            save->signal(sig);
            const testsupport::Ending& ending = gtestruns::finish(*save);
            ASSERT_TRUE(ending.signalled(sig) || ending.exited(0)) << ending.code;
            const std::string now = readFile(path);
            ++(ending.signalled(sig) ? cut : finished);
            if (ending.signalled(sig))
                killed.insert(pid);
            // In place, SIGKILL can cut the rewrite: a mix of the two.
            if (way == Way::InPlace && sig == SIGKILL && now != old && now != image)
                ++mixed;
            else
                EXPECT_TRUE(now == old || now == image) << now.size() << " bytes";
            for (const std::string& entry : dir.entries()) {
                if (entry == "target.pgm" || (way == Way::InPlace && entry == "other.pgm"))
                    continue;
                // Only SIGKILL can leave a temporary file, named after the
                // target and the killed process: where the file is named
                // while it is filled, any first part of the new image;
                // otherwise (killed between the two calls that link the
                // complete file in and rename it over the target) all of it.
                ASSERT_EQ(sig, SIGKILL) << entry;
                std::smatch parts;
                ASSERT_TRUE(std::regex_match(entry, parts, temporary)) << entry;
                const pid_t owner = std::stoi(parts[1]);
                ASSERT_EQ(killed.count(owner), 1u) << entry;
                const std::string left = readFile(dir.file(entry));
                ASSERT_EQ(image.compare(0, left.size(), left), 0) << entry;
                if (!named) {
                    ASSERT_EQ(left, image) << entry;
                }
                if (owner == pid)
                    ++(left == image ? leftWhole : leftPart);
            }
        }
    }
    // The next save removes whatever they left.
    ASSERT_TRUE(gtestruns::finish(*start()).exited(0));
    const std::vector<std::string> names = way == Way::InPlace
        ? std::vector<std::string>{ "other.pgm", "target.pgm" }
        : std::vector<std::string>{ "target.pgm" };
    EXPECT_EQ(dir.entries(), names);
    std::printf("a whole save: %ld us; %d ended by the signal, %d finished first; %d cut in "
                "place; left behind: %d whole new images, %d parts of one, all removed by the "
                "next save\n",
        whole, cut, finished, mixed, leftWhole, leftPart);
    EXPECT_GT(cut, 0);
}

TEST_F(SaveTest, KilledSavesLeaveTheOldFileOrTheNewOne)
{
    killSaves(dir, Way::Unnamed, { SIGKILL, SIGTERM, SIGINT, SIGHUP }, 30);
}

// Where the new file must have a name while it is filled, a signal that can
// be held off ends the save only once the name is gone again. (SIGKILL can
// leave it there.)
TEST_F(SaveTest, WithoutUnnamedFilesSignalsLeaveNothingBehind)
{
    killSaves(dir, Way::Named, { SIGTERM, SIGINT, SIGHUP, SIGQUIT }, 15);
}

// There SIGKILL can leave the named file, whole or in part, under a name that
// says what it is; the next save removes it.
TEST_F(SaveTest, WithoutUnnamedFilesWhatAKillLeavesGoesAtTheNextSave)
{
    killSaves(dir, Way::Named, { SIGKILL }, 40);
}

// A file rewritten in place is the old file or the new one whenever a signal
// that can be held off comes; SIGKILL, which nothing holds off, can leave a
// mix of the two (as documented).
TEST_F(SaveTest, KilledRewritesInPlaceMixOnlyBySigkill)
{
    killSaves(dir, Way::InPlace, { SIGTERM, SIGINT, SIGHUP, SIGKILL }, 15);
}

int saveWithoutUnnamedFiles(void* arg)
{
    const std::string& path = *static_cast<std::string*>(arg);
    if (!refuseUnnamedFiles())
        return 2;
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit = { 12, 12 };
    if (Pgm::save(path.c_str(), 3, 2, sixPixels) != true || readFile(path) != sixPixelImage)
        return 3;
    // A failed write takes its named file away.
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
        return 2;
    return Pgm::save(path.c_str(), 3, 2, sixPixels) ? 1 : 0;
}

TEST_F(SaveTest, WithoutUnnamedFilesANamedTemporaryServes)
{
    for (std::string path : { dir.file("new.pgm"), dir.file("old.pgm") }) {
        if (path == dir.file("old.pgm"))
            writeFile(path, "the old image");
        EXPECT_EQ(gtestruns::inChild(saveWithoutUnnamedFiles, &path), 0) << path;
        EXPECT_EQ(readFile(path), sixPixelImage);
    }
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{ "new.pgm", "old.pgm" }));
}

// Sets fs.protected_symlinks to 1 while it lives and puts the old value back.
class ProtectedSymlinks {
public:
    ProtectedSymlinks()
    {
        old = readFile(knob);
        active = !old.empty() && set("1");
    }
    ~ProtectedSymlinks()
    {
        if (active)
            set(old);
    }
    bool active = false;

private:
    static bool set(const std::string& value)
    {
        FILE* f = std::fopen(knob, "w");
        if (!f)
            return false;
        const bool ok = std::fputs(value.c_str(), f) >= 0;
        return std::fclose(f) == 0 && ok;
    }
    static constexpr const char* knob = "/proc/sys/fs/protected_symlinks";
    std::string old;
};

// A link planted by another user in a sticky world-writable directory (as in
// /tmp) is followed only where the kernel lets the caller follow it.
TEST(SaveLinks, PlantedLinkInAStickyDirectoryIsNotFollowed)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to give a link to another user";
    ProtectedSymlinks protect;
    if (!protect.active)
        GTEST_SKIP() << "cannot set /proc/sys/fs/protected_symlinks";
    testsupport::TempDir shared, safe;
    ASSERT_EQ(chmod(shared.path().c_str(), 01777), 0);
    const std::string victim = safe.file("victim"), link = shared.file("planted.pgm");
    writeFile(victim, "precious");

    const uid_t nobody = 65534;
    ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
    ASSERT_EQ(lchown(link.c_str(), nobody, nobody), 0);
    errno = 0;
    EXPECT_FALSE(Pgm::save(link.c_str(), 3, 2, sixPixels));
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(readFile(victim), "precious");
    EXPECT_TRUE(isLink(link));

    // Planted to nothing: no file is made where it points.
    const std::string made = safe.file("made.pgm"), dangling = shared.file("dangling.pgm");
    ASSERT_EQ(symlink(made.c_str(), dangling.c_str()), 0);
    ASSERT_EQ(lchown(dangling.c_str(), nobody, nobody), 0);
    errno = 0;
    EXPECT_FALSE(Pgm::save(dangling.c_str(), 3, 2, sixPixels));
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(safe.entries(), std::vector<std::string>{ "victim" });
    EXPECT_EQ(shared.entries(), (std::vector<std::string>{ "dangling.pgm", "planted.pgm" }));

    // The caller's own link there is followed.
    ASSERT_EQ(lchown(link.c_str(), 0, 0), 0);
    EXPECT_TRUE(Pgm::save(link.c_str(), 3, 2, sixPixels));
    EXPECT_EQ(readFile(victim), sixPixelImage);
    EXPECT_TRUE(isLink(link));
}

// A file with several names is written in place: every name shows the new
// image, the names still share one file, and its tail is cut.
TEST_F(SaveTest, HardLinksKeepSharingTheNewData)
{
    const std::string a = dir.file("a.pgm"), b = dir.file("b.pgm");
    writeFile(a, std::string(1000, 'o'));
    ASSERT_EQ(chmod(a.c_str(), 0640), 0);
    ASSERT_EQ(link(a.c_str(), b.c_str()), 0);
    const ino_t inode = statOf(a).st_ino;
    ASSERT_TRUE(Pgm::save(a.c_str(), 3, 2, sixPixels));
    EXPECT_EQ(readFile(a), sixPixelImage);
    EXPECT_EQ(readFile(b), sixPixelImage);
    EXPECT_EQ(statOf(b).st_ino, inode);
    EXPECT_EQ(statOf(a).st_nlink, 2u);
    EXPECT_EQ(statOf(a).st_mode & 07777, 0640u);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{ "a.pgm", "b.pgm" }));

    // A write that fails fails before the shared file is touched.
    const std::string old = "the shared image, long enough";
    writeFile(a, old);
    LimitedSave job{ a, 16 };
    EXPECT_EQ(gtestruns::inChild(saveUnderLimit, &job), 0);
    EXPECT_EQ(readFile(b), old);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{ "a.pgm", "b.pgm" }));
}

// A file replaced by a new one keeps its extended attributes.
TEST_F(SaveTest, ExtendedAttributesSurvive)
{
    const std::string path = dir.file("tagged.pgm");
    writeFile(path, "old");
    const std::string value = "kestrel, 2024";
    if (setxattr(path.c_str(), "user.comment", value.data(), value.size(), 0) != 0)
        GTEST_SKIP() << "no user extended attributes here: " << std::strerror(errno);
    ASSERT_EQ(setxattr(path.c_str(), "user.empty", "", 0, 0), 0);
    const ino_t inode = statOf(path).st_ino;
    ASSERT_TRUE(Pgm::save(path.c_str(), 3, 2, sixPixels));
    EXPECT_NE(statOf(path).st_ino, inode); // a new file, not the old one rewritten
    char got[64];
    const ssize_t n = getxattr(path.c_str(), "user.comment", got, sizeof got);
    ASSERT_GE(n, 0) << std::strerror(errno);
    EXPECT_EQ(std::string(got, static_cast<size_t>(n)), value);
    EXPECT_EQ(getxattr(path.c_str(), "user.empty", got, sizeof got), 0);
    EXPECT_EQ(readFile(path), sixPixelImage);
}

int saveRefusingAttributes(void* arg)
{
    const std::string& path = *static_cast<std::string*>(arg);
    if (!refuseCall(__NR_fsetxattr, 0, 0, ENOTSUP))
        return 2;
    return Pgm::save(path.c_str(), 3, 2, sixPixels) ? 0 : 1;
}

// Where the new file cannot take an attribute of the old one, the old file is
// written in place and so keeps them all.
TEST_F(SaveTest, AnAttributeTheNewFileCannotTakeKeepsTheOldFile)
{
    std::string path = dir.file("tagged.pgm");
    writeFile(path, std::string(100, 'o'));
    if (setxattr(path.c_str(), "user.comment", "kept", 4, 0) != 0)
        GTEST_SKIP() << "no user extended attributes here: " << std::strerror(errno);
    const ino_t inode = statOf(path).st_ino;
    EXPECT_EQ(gtestruns::inChild(saveRefusingAttributes, &path), 0);
    EXPECT_EQ(statOf(path).st_ino, inode);
    EXPECT_EQ(readFile(path), sixPixelImage);
    char got[8];
    EXPECT_EQ(getxattr(path.c_str(), "user.comment", got, sizeof got), 4);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{ "tagged.pgm" });
}

// ACLs set with setfacl (package acl) survive, and a new file made in a
// directory with a default ACL does not gain one the old file lacked.
TEST_F(SaveTest, AccessControlListsSurvive)
{
    const std::string path = dir.file("shared.pgm"), plain = dir.file("plain.pgm");
    writeFile(path, "old");
    writeFile(plain, "old");
    const std::string quoted = "'" + path + "'";
    if (gtestruns::shell("setfacl -m u:65534:rw,g:65534:r " + quoted + " 2>&1").status != 0)
        GTEST_SKIP() << "setfacl (package acl) is missing or the file system has no ACLs";
    ASSERT_EQ(gtestruns::shell("setfacl -d -m u:65534:r '" + dir.path() + "'").status, 0);
    const std::string before = gtestruns::shell("getfacl -c " + quoted).out;
    const mode_t mode = statOf(path).st_mode;
    const std::string plainBefore = gtestruns::shell("getfacl -c '" + plain + "'").out;

    ASSERT_TRUE(Pgm::save(path.c_str(), 3, 2, sixPixels));
    ASSERT_TRUE(Pgm::save(plain.c_str(), 3, 2, sixPixels));
    EXPECT_EQ(gtestruns::shell("getfacl -c " + quoted).out, before);
    EXPECT_EQ(statOf(path).st_mode, mode);
    EXPECT_EQ(gtestruns::shell("getfacl -c '" + plain + "'").out, plainBefore);
    EXPECT_EQ(readFile(path), sixPixelImage);
}

// A file whose owner the caller cannot give a new file is written in place:
// it keeps its owner, group and mode.
TEST_F(SaveTest, AnotherUsersFileKeepsItsOwner)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to make another user's file";
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    std::string path = dir.file("theirs.pgm");
    writeFile(path, std::string(100, 'o'));
    ASSERT_EQ(chown(path.c_str(), 1234, 1234), 0);
    ASSERT_EQ(chmod(path.c_str(), 0666), 0);
    const ino_t inode = statOf(path).st_ino;
    EXPECT_EQ(gtestruns::inChild(saveAsNobody, &path), 0);
    const struct stat st = statOf(path);
    EXPECT_EQ(st.st_ino, inode);
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 1234u);
    EXPECT_EQ(st.st_mode & 07777, 0666u);
    EXPECT_EQ(readFile(path), sixPixelImage);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{ "theirs.pgm" });
}

// What printSelf writes for the record.
std::string printed(const Pgm& p)
{
    ::testing::internal::CaptureStdout();
    p.printSelf();
    return ::testing::internal::GetCapturedStdout();
}

TEST(PrintSelf, ReportsTheFourFields)
{
    testsupport::TempDir dir;
    const std::string path = dir.file("r.pgm");
    writeFile(path, "P5 3 2 99 abcdef");
    Pgm p;
    ASSERT_TRUE(p.read(path.c_str()));
    EXPECT_EQ(printed(p),
        "===== Pgm =====\nWidth: 3 pixels.\nHeight: 2 pixels.\nMax Value: 99\n"
        "Data Size: 6 bytes.\n\n");

    Pgm empty;
    EXPECT_EQ(printed(empty),
        "===== Pgm =====\nWidth: 0 pixels.\nHeight: 0 pixels.\nMax Value: 0\n"
        "Data Size: 0 bytes.\n\n");

    writeFile(path, "P5 0 0 -7 ");
    ASSERT_TRUE(p.read(path.c_str()));
    EXPECT_EQ(printed(p),
        "===== Pgm =====\nWidth: 0 pixels.\nHeight: 0 pixels.\nMax Value: -7\n"
        "Data Size: 0 bytes.\n\n");
}

// Several processes saving to one name at once, each its own image, while
// another reads it: every save succeeds (a name that another save renames
// over between its open and its check is opened again), and every read
// finds one whole image.
TEST(Save, SavesRacingOnOneNameEachSucceed)
{
    const int writers = 4, saves = 300, reads = 2000;
    std::vector<std::string> images;
    std::vector<std::vector<unsigned char>> pixels;
    for (int w = 0; w < writers; ++w) {
        pixels.emplace_back(64 * 64, static_cast<unsigned char>(w + 1));
        images.push_back(
            "P5\n64\n64\n255\n" + std::string(pixels.back().begin(), pixels.back().end()));
    }
    testsupport::TempDir dir;
    const std::string target = dir.file("target.pgm");
    writeFile(target, images[0]);
    std::vector<std::function<int()>> jobs;
    for (int w = 0; w < writers; ++w)
        jobs.push_back([&, w] {
            int failed = 0;
            for (int i = 0; i < saves; ++i) {
                if (!Pgm::save(target.c_str(), 64, 64, pixels[size_t(w)].data())) {
                    std::fprintf(stderr, "save: %s\n", std::strerror(errno));
                    ++failed;
                }
            }
            return std::min(failed, 100);
        });
    jobs.push_back([&] {
        for (int i = 0; i < reads; ++i) {
            const std::string now = readFile(target);
            if (std::find(images.begin(), images.end(), now) == images.end())
                return 100;
        }
        return 0;
    });
    EXPECT_EQ(atOnce(jobs), 0) << "failed saves (100 from the reader: not one whole image), of "
                               << writers * saves;
    EXPECT_EQ(dir.entries(), std::vector<std::string>{ "target.pgm" });
}

} // namespace
