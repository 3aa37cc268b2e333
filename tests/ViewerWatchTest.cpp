// The viewer's watch of its image file (src/viewer/ViewerWatch.*): each way a file
// changes is seen once, through inotify and through the stat fallback alike;
// what is no change stays quiet; streams and non-files are refused.
#include "viewer/ViewerWatch.h"

#include "support/Files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using testsupport::TempDir;
using testsupport::writeFile;
using viewer::Watch;

// The file's times set an hour into the past, so that any later write or
// touch gives it another modification time, however coarse the clock.
void backdate(const std::string& path)
{
    struct timespec times[2];
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= 3600;
    times[1] = times[0];
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Whether poll() reports a change within a deadline. inotify's events are
// queued before the call that caused them returns, and a stat shows the
// change at once, so the first poll answers, or for modifications without a
// completed write the second (the first finds them going on); the deadline
// is for safety.
bool changeSeen(Watch& watch)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!watch.poll()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

void rewriteInPlace(const std::string& path, const std::string& bytes)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
    close(fd);
}

struct Change {
    const char* name;
    std::function<void(const TempDir&, const std::string&)> make;
};

const Change changes[] = {
    { "replaced by a rename",
        [](const TempDir& dir, const std::string& path) {
            writeFile(dir.file("new.pgm"), "P5 1 1 255 b");
            backdate(dir.file("new.pgm"));
            ASSERT_EQ(rename(dir.file("new.pgm").c_str(), path.c_str()), 0);
        } },
    { "rewritten in place, same size",
        [](const TempDir&, const std::string& path) { rewriteInPlace(path, "P5 1 1 255 z"); } },
    { "truncated",
        [](const TempDir&, const std::string& path) { ASSERT_EQ(truncate(path.c_str(), 0), 0); } },
    { "touched",
        [](const TempDir&, const std::string& path) {
            ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), nullptr, 0), 0);
        } },
    { "removed and made again",
        [](const TempDir&, const std::string& path) {
            // A longer file: the new one may get the old one's inode number.
            ASSERT_EQ(unlink(path.c_str()), 0);
            writeFile(path, "P5 1 1 255 ab");
            backdate(path);
        } },
};

class WatchTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        path = dir.file("image.pgm");
        writeFile(path, "P5 1 1 255 a");
        backdate(path);
    }
    bool inotify() const { return GetParam(); }
    TempDir dir;
    std::string path;
};

TEST_P(WatchTest, EachChangeIsSeenOnce)
{
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        writeFile(path, "P5 1 1 255 a");
        backdate(path);
        Watch watch(inotify());
        ASSERT_TRUE(watch.start(path)) << watch.reason();
        EXPECT_EQ(watch.notified(), inotify());
        EXPECT_FALSE(watch.poll()) << "before the change";
        c.make(dir, path);
        EXPECT_TRUE(changeSeen(watch));
        EXPECT_FALSE(watch.poll()) << "seen twice";
    }
}

// What leaves the file as it was reports nothing: reading it, a change of
// its mode, another file in its directory, a file gone for a while.
TEST_P(WatchTest, NoChangeIsReportedForAnUnchangedFile)
{
    Watch watch(inotify());
    ASSERT_TRUE(watch.start(path)) << watch.reason();
    EXPECT_FALSE(watch.poll());
    EXPECT_EQ(testsupport::readFile(path), "P5 1 1 255 a");
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    writeFile(dir.file("other.pgm"), "P5 1 1 255 b");
    ASSERT_EQ(rename(dir.file("other.pgm").c_str(), dir.file("moved.pgm").c_str()), 0);
    EXPECT_FALSE(watch.poll());
    EXPECT_FALSE(watch.poll());
    // Gone: no change until a file is back under the name.
    ASSERT_EQ(rename(path.c_str(), dir.file("away.pgm").c_str()), 0);
    EXPECT_FALSE(watch.poll());
    // The same file back under its name is the same file.
    ASSERT_EQ(rename(dir.file("away.pgm").c_str(), path.c_str()), 0);
    EXPECT_FALSE(watch.poll());
    // A stopped watch says nothing.
    watch.stop();
    ASSERT_EQ(truncate(path.c_str(), 1), 0);
    EXPECT_FALSE(watch.poll());
}

INSTANTIATE_TEST_SUITE_P(Viewer, WatchTest, ::testing::Values(true, false),
    [](const ::testing::TestParamInfo<bool>& info) {
        return std::string(info.param ? "Inotify" : "Stat");
    });

// A write heard on the name is a change even when it leaves size and time as
// they were (a rewrite within one tick of the clock); only inotify hears it.
TEST(ViewerWatch, WriteThatKeepsSizeAndTimeIsHeard)
{
    TempDir dir;
    const std::string path = dir.file("image.pgm");
    writeFile(path, "P5 1 1 255 a");
    backdate(path);
    struct stat before;
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    Watch watch;
    ASSERT_TRUE(watch.start(path)) << watch.reason();
    ASSERT_TRUE(watch.notified());
    rewriteInPlace(path, "P5 1 1 255 q");
    const struct timespec times[2] = { before.st_atim, before.st_mtim };
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    EXPECT_TRUE(changeSeen(watch));
    EXPECT_FALSE(watch.poll());
}

// A symbolic link is watched by stat (its target's directory is another);
// the watch of a directory that moves away goes on by stat.
TEST(ViewerWatch, LinksAndMovedDirectoriesFallBackToStat)
{
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0700), 0);
    const std::string target = dir.file("sub/image.pgm");
    writeFile(target, "P5 1 1 255 a");
    backdate(target);
    ASSERT_EQ(symlink("sub/image.pgm", dir.file("link.pgm").c_str()), 0);
    Watch link;
    ASSERT_TRUE(link.start(dir.file("link.pgm"))) << link.reason();
    EXPECT_FALSE(link.notified());
    EXPECT_FALSE(link.poll());
    ASSERT_EQ(truncate(target.c_str(), 3), 0);
    EXPECT_TRUE(changeSeen(link));

    Watch moved;
    ASSERT_TRUE(moved.start(target)) << moved.reason();
    ASSERT_TRUE(moved.notified());
    ASSERT_EQ(rename(dir.file("sub").c_str(), dir.file("gone").c_str()), 0);
    EXPECT_FALSE(moved.poll()) << "no file under the name";
    EXPECT_FALSE(moved.notified());
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0700), 0);
    writeFile(target, "P5 1 1 255 new");
    EXPECT_TRUE(changeSeen(moved));
}

TEST(ViewerWatch, StreamsAndNonFilesAreRefused)
{
    TempDir dir;
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    struct Case {
        std::string name;
        const char* reason;
    };
    for (const Case& c :
        { Case{ dir.file("fifo"), "cannot watch: a pipe or other stream is read only once" },
            Case{ dir.path(), "cannot watch: not a regular file" },
            Case{ "/dev/null", "cannot watch: not a regular file" },
            Case{ dir.file("missing.pgm"), "cannot watch: No such file or directory" } }) {
        for (const bool inotify : { true, false }) {
            SCOPED_TRACE(c.name + (inotify ? " with inotify" : " by stat"));
            Watch watch(inotify);
            EXPECT_FALSE(watch.start(c.name));
            EXPECT_EQ(watch.reason(), c.reason);
            EXPECT_FALSE(watch.watching());
            EXPECT_FALSE(watch.poll());
        }
    }
}

// What the name hears decides when a change is taken up: a write closed or a
// file renamed over the name at once, modifications alone once a poll (or
// the waiter's settling wait) finds that they have stopped; a modification
// after a completed write makes the file settling again, a touch after it
// does not; another name in the directory is heard as nothing. A failed read
// is tried again, and the poll that asks for it tells whether the file
// changed since.
TEST(ViewerWatch, CompletedWritesAreTakenUpAtOnceModificationsOnceTheyStop)
{
    using Heard = Watch::Heard;
    TempDir dir;
    const std::string path = dir.file("image.pgm");
    const std::string other = dir.file("other.pgm");
    struct Case {
        const char* name;
        std::function<void()> make;
        Heard heard;
        // What the poll after it says.
        bool changed;
    };
    // A writer that keeps the file open for a while.
    int held = -1;
    const Case cases[] = {
        { "a neighbour made, written, renamed and removed",
            [&] {
                writeFile(other, "P5 1 1 255 b");
                ASSERT_EQ(rename(other.c_str(), dir.file("moved.pgm").c_str()), 0);
                ASSERT_EQ(unlink(dir.file("moved.pgm").c_str()), 0);
            },
            Heard::Nothing, false },
        { "written and closed", [&] { rewriteInPlace(path, "P5 1 1 255 z"); }, Heard::Complete,
            true },
        { "renamed over",
            [&] {
                writeFile(other, "P5 1 1 255 b");
                ASSERT_EQ(rename(other.c_str(), path.c_str()), 0);
            },
            Heard::Complete, true },
        { "truncated", [&] { ASSERT_EQ(truncate(path.c_str(), 3), 0); }, Heard::Settling, true },
        { "written and still open",
            [&] {
                held = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
                ASSERT_GE(held, 0);
                ASSERT_EQ(write(held, "more", 4), 4);
            },
            Heard::Settling, true },
        // The change was taken up already.
        { "closed after writing", [&] { close(held); }, Heard::Complete, false },
        { "written again after a completed write",
            [&] {
                rewriteInPlace(path, "P5 1 1 255 y");
                ASSERT_EQ(truncate(path.c_str(), 2), 0);
            },
            Heard::Settling, true },
        { "touched after a completed write",
            [&] {
                rewriteInPlace(path, "P5 1 1 255 x");
                ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), nullptr, 0), 0);
            },
            Heard::Complete, true },
        { "touched", [&] { backdate(path); }, Heard::Settling, true },
        { "removed and made again",
            [&] {
                ASSERT_EQ(unlink(path.c_str()), 0);
                writeFile(path, "P5 1 1 255 ab");
            },
            Heard::Complete, true },
        { "removed and linked again",
            [&] {
                writeFile(other, "P5 1 1 255 abc");
                ASSERT_EQ(unlink(path.c_str()), 0);
                ASSERT_EQ(link(other.c_str(), path.c_str()), 0);
                ASSERT_EQ(unlink(other.c_str()), 0);
            },
            Heard::Settling, true },
    };
    writeFile(path, "P5 1 1 255 a");
    backdate(path);
    Watch watch;
    ASSERT_TRUE(watch.start(path)) << watch.reason();
    ASSERT_TRUE(watch.notified());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        // inotify's events are queued before the call that caused them
        // returns. Heard by this call, modifications are not new to the poll.
        EXPECT_EQ(watch.listen(), c.heard);
        EXPECT_EQ(watch.poll(), c.changed);
        EXPECT_FALSE(watch.triedAgain());
        EXPECT_EQ(watch.listen(), Heard::Nothing);
        EXPECT_FALSE(watch.poll()) << "seen twice";
    }

    // Heard by the poll itself, modifications wait for the next.
    ASSERT_EQ(truncate(path.c_str(), 1), 0);
    EXPECT_FALSE(watch.poll());
    EXPECT_TRUE(watch.poll());
    // The waiter's settling wait ends it sooner.
    ASSERT_EQ(truncate(path.c_str(), 2), 0);
    EXPECT_EQ(watch.listen(), Heard::Settling);
    watch.settle();
    EXPECT_EQ(watch.listen(), Heard::Complete);
    EXPECT_TRUE(watch.poll());

    // A read that failed is tried again: the next poll says so once the
    // settling wait has passed, and tells that the file is as it was then.
    rewriteInPlace(path, "P5 1 1 255 q");
    EXPECT_TRUE(watch.poll());
    watch.tryAgain();
    EXPECT_EQ(watch.listen(), Heard::Settling);
    EXPECT_TRUE(watch.poll());
    EXPECT_TRUE(watch.triedAgain());
    EXPECT_FALSE(watch.poll());
    // Changed meanwhile, it is another file to read.
    watch.tryAgain();
    ASSERT_EQ(truncate(path.c_str(), 0), 0);
    EXPECT_FALSE(watch.poll()) << "modifications going on";
    EXPECT_TRUE(watch.poll());
    EXPECT_FALSE(watch.triedAgain());
}

// The waiter reads the events as they come and wakes the loop only for a
// change of the file: at once for a completed write, after the settling wait
// for modifications alone; once, and not again until the loop has resumed
// it. A busy neighbour wakes nothing: the first wake after it is for the
// file, and the poll it calls for takes the change up.
TEST(ViewerWatch, WaiterWakesForTheFileOncePerChangeUntilResumed)
{
    TempDir dir;
    const std::string path = dir.file("image.pgm");
    writeFile(path, "P5 1 1 255 a");
    backdate(path);
    int woken[2];
    ASSERT_EQ(pipe2(woken, O_CLOEXEC), 0);
    // Each wake writes a byte to woken; the test waits for it with a deadline.
    const auto wake = [](void* fd) {
        const char byte = 'w';
        (void)!write(*static_cast<int*>(fd), &byte, 1);
    };
    const auto wokenWithin = [&](int ms) {
        pollfd p = { woken[0], POLLIN, 0 };
        if (::poll(&p, 1, ms) != 1)
            return false;
        char byte;
        return read(woken[0], &byte, 1) == 1;
    };
    {
        Watch watch;
        ASSERT_TRUE(watch.start(path)) << watch.reason();
        viewer::Waiter waiter;
        ASSERT_TRUE(waiter.start(watch, wake, &woken[1]));
        EXPECT_FALSE(waiter.pending());
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(round);
            for (int i = 0; i < 200; ++i)
                writeFile(dir.file("neighbour.log"), std::to_string(i));
            const auto changed = std::chrono::steady_clock::now();
            const bool settling = round == 1;
            if (settling) {
                ASSERT_EQ(truncate(path.c_str(), round + 1), 0);
            } else {
                rewriteInPlace(path, "P5 1 1 255 " + std::to_string(round));
            }
            ASSERT_TRUE(wokenWithin(30000));
            if (settling) {
                EXPECT_GE(std::chrono::steady_clock::now() - changed,
                    std::chrono::milliseconds(viewer::Waiter::settleQuiet));
            }
            EXPECT_TRUE(waiter.pending());
            EXPECT_FALSE(waiter.pending());
            // Changed again, but not resumed yet: no second wake. (A wake
            // would come at once; a short look suffices to catch it.)
            rewriteInPlace(path, "P5 1 1 255 again");
            EXPECT_FALSE(wokenWithin(50));
            EXPECT_TRUE(watch.poll());
            waiter.resume();
        }
        // stop() at destruction ends the waiting thread.
    }
    for (const int fd : { woken[0], woken[1] })
        close(fd);
}

} // namespace
