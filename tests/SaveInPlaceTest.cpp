// Saving over a file that a new file cannot replace, which is rewritten in
// place: full disks where no space can be reserved, saves at the same time,
// directories that take no new file.
#include "Pgm.h"
#include "SaveSupport.h"
#include "TestFiles.h"
#include "support/Files.h"
#include "support/Mounts.h"
#include "support/Process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <linux/btrfs.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace savetest;
using testsupport::readFile;
using testsupport::writeFile;

// An image of width x height whose samples spell out seed, so that two
// images of one size differ at every byte and a mix of them shows.
struct Picture {
    Picture(int width, int height, unsigned seed) : width(width), height(height)
    {
        pixels.resize(size_t(width) * size_t(height));
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<unsigned char>(seed + i % 251);
        file = "P5\n" + std::to_string(width) + "\n" + std::to_string(height) + "\n255\n" +
            std::string(pixels.begin(), pixels.end());
    }
    bool save(const std::string& path) const
    {
        return Pgm::save(path.c_str(), width, height, pixels.data());
    }
    int width, height;
    std::vector<unsigned char> pixels;
    std::string file;
};

// Bytes free for the caller on the file system of path.
long long freeBytes(const std::string& path)
{
    struct statvfs fs = {};
    EXPECT_EQ(statvfs(path.c_str(), &fs), 0) << path;
    return static_cast<long long>(fs.f_bavail) * static_cast<long long>(fs.f_frsize);
}

// A file whose bytes are all in a hole: no block holds them.
void writeSparse(const std::string& path, off_t size)
{
    writeFile(path, "");
    ASSERT_EQ(truncate(path.c_str(), size), 0);
}

// Runs body in a child with mounts of its own, with a fresh file system made
// by mkfs on an image of the given size mounted in dir, and the mount point's
// name; a note when that cannot be done.
std::string onLoopFileSystem(const testsupport::TempDir& dir, const std::vector<std::string>& mkfs,
    size_t bytes, const std::function<void(const std::string& mount)>& body)
{
    const std::string mount = dir.file("mount");
    if (mkdir(mount.c_str(), 0755) != 0)
        return "cannot make a mount point";
    return testfiles::inPrivateMounts([&](std::string& note) {
        note = testsupport::mountLoopFileSystem(mkfs, dir.file("fs.img"), bytes, mount);
        if (note.empty())
            body(mount);
    });
}

// The same with a 4 MiB ext2 file system, which cannot reserve space (no
// fallocate).
std::string onExt2(
    const testsupport::TempDir& dir, const std::function<void(const std::string& mount)>& body)
{
    return onLoopFileSystem(dir, { "mkfs.ext2", "-q", "-F", "-m", "0" }, 4 << 20, body);
}

// On ext2, which cannot reserve space (no fallocate), a file with two names
// is rewritten in place while the disk has room for the staged copy but not
// for the rewrite as well: the save fails before a byte of the old file
// changes, and frees what it took. Where no room is needed (the image is
// smaller than a file that holds all its blocks), the same disk takes it.
TEST(SaveInPlace, AFullDiskWithoutReservationsKeepsTheOldFile)
{
    struct Case {
        const char* what;
        off_t oldSize;
        bool sparse; // the old bytes are a hole, which the rewrite must fill
        bool fits;
    };
    const Picture image(1000, 1000, 7); // 1 MB
    const off_t size = static_cast<off_t>(image.file.size());
    const Case cases[] = {
        { "a small file grows to 1 MB", 15, false, false },
        { "a sparse file of 1 MB", size + 4096, true, false },
        { "a file of 1.5 MB shrinks", size + size / 2, false, true },
    };
    testsupport::TempDir dir;
    const std::string note = onExt2(dir, [&](const std::string& mount) {
        const std::string target = mount + "/target.pgm", other = mount + "/other.pgm";
        const std::string filler = mount + "/filler";
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            std::string old;
            if (c.sparse) {
                writeSparse(target, c.oldSize);
            } else {
                for (off_t i = 0; i < c.oldSize; ++i)
                    old += static_cast<char>('a' + i % 26);
                writeFile(target, old);
            }
            old = readFile(target);
            ASSERT_EQ(link(target.c_str(), other.c_str()), 0);
            // Room for the staged copy and a third of it again.
            const long long before = freeBytes(mount);
            ASSERT_GT(before, size * 2);
            writeFile(filler, std::string(static_cast<size_t>(before - size * 4 / 3), 'f'));
            const long long room = freeBytes(mount);
            errno = 0;
            EXPECT_EQ(image.save(target), c.fits);
            if (c.fits) {
                EXPECT_TRUE(readFile(other) == image.file);
            } else {
                EXPECT_EQ(errno, ENOSPC) << std::strerror(errno);
                EXPECT_TRUE(readFile(other) == old);
                EXPECT_EQ(statOf(target).st_size, c.oldSize);
                // What the save took is free again, but for the blocks that
                // now hold the zeros of a hole.
                if (!c.sparse) {
                    EXPECT_GE(freeBytes(mount), room);
                }
            }
            EXPECT_EQ(statOf(target).st_nlink, 2u);
            EXPECT_EQ(statOf(target).st_ino, statOf(other).st_ino);
            // With the room, the same save succeeds.
            ASSERT_EQ(unlink(filler.c_str()), 0);
            EXPECT_TRUE(image.save(target));
            EXPECT_TRUE(readFile(other) == image.file);
            ASSERT_EQ(unlink(target.c_str()), 0);
            ASSERT_EQ(unlink(other.c_str()), 0);
        }
        EXPECT_EQ(testsupport::entries(mount), std::vector<std::string>{ "lost+found" });
    });
    if (!note.empty())
        GTEST_SKIP() << note;
}

// Takes all but room bytes of the free space of the file system at mount,
// in a file named filler, at once (fallocate); the room left.
long long fillUpTo(const std::string& mount, long long room)
{
    const int fd = open((mount + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(fd, 0);
    syncfs(fd); // so that the free space counts what was written
    EXPECT_EQ(fallocate(fd, 0, 0, freeBytes(mount) - room), 0) << std::strerror(errno);
    syncfs(fd);
    close(fd);
    return freeBytes(mount);
}

// A subvolume named name in the btrfs at mount.
void makeSubvolume(const std::string& mount, const std::string& name)
{
    const int at = open(mount.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(at, 0);
    btrfs_ioctl_vol_args args = {};
    name.copy(args.name, sizeof args.name - 1);
    EXPECT_EQ(ioctl(at, BTRFS_IOC_SUBVOL_CREATE, &args), 0) << std::strerror(errno);
    close(at);
}

// A snapshot named name of the subvolume at from, beside it in mount.
void snapshot(const std::string& mount, const std::string& from, const std::string& name)
{
    const int at = open(mount.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int source = open(from.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(at, 0);
    ASSERT_GE(source, 0);
    btrfs_ioctl_vol_args_v2 args = {};
    args.fd = source;
    name.copy(args.name, sizeof args.name - 1);
    EXPECT_EQ(ioctl(at, BTRFS_IOC_SNAP_CREATE_V2, &args), 0) << std::strerror(errno);
    close(source);
    close(at);
}

// Writes content to a new file at path, without copy-on-write (chattr +C,
// which takes only on an empty file) when noCow.
void writeNew(const std::string& path, const std::string& content, bool noCow)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path;
    int flags = 0;
    if (noCow) {
        ASSERT_EQ(ioctl(fd, FS_IOC_GETFLAGS, &flags), 0);
        flags |= FS_NOCOW_FL;
        ASSERT_EQ(ioctl(fd, FS_IOC_SETFLAGS, &flags), 0) << std::strerror(errno);
    }
    EXPECT_EQ(write(fd, content.data(), content.size()), ssize_t(content.size()));
    close(fd);
}

// On btrfs, which writes every overwritten block anew (copy-on-write), no
// reservation covers the rewrite of a file with two names: without free
// space for the bytes to overwrite, the save is refused before one changes;
// with it, the save succeeds. A file without copy-on-write (chattr +C) is
// overwritten where it lies and needs no room, unless a snapshot shares its
// extents: then each is copied on its first overwrite as well.
TEST(SaveInPlace, AFullCopyOnWriteDiskKeepsTheOldFile)
{
    struct Case {
        const char* what;
        bool noCow, snapshot;
        bool needsRoom;
    };
    const Case cases[] = {
        { "a file written anew", false, false, true },
        { "a file without copy-on-write", true, false, false },
        { "a file without copy-on-write that a snapshot shares", true, true, true },
    };
    const Picture image(2000, 2000, 5), old(2000, 2000, 11); // 4 MB each
    const long long size = static_cast<long long>(image.file.size());
    testsupport::TempDir dir;
    const std::string note = onLoopFileSystem(
        dir, { "mkfs.btrfs", "-q", "-f" }, 200 << 20, [&](const std::string& mount) {
            for (size_t i = 0; i < std::size(cases); ++i) {
                const Case& c = cases[i];
                SCOPED_TRACE(c.what);
                const std::string sv = mount + "/sv" + std::to_string(i);
                makeSubvolume(mount, "sv" + std::to_string(i));
                const std::string target = sv + "/target.pgm", other = sv + "/other.pgm";
                writeNew(target, old.file, c.noCow);
                ASSERT_EQ(link(target.c_str(), other.c_str()), 0);
                if (c.snapshot)
                    snapshot(mount, sv, "snapshot" + std::to_string(i));
                // Room for the staged copy and a third of it again.
                fillUpTo(mount, size * 4 / 3);
                errno = 0;
                EXPECT_EQ(image.save(target), !c.needsRoom) << std::strerror(errno);
                if (c.needsRoom) {
                    EXPECT_EQ(errno, ENOSPC) << std::strerror(errno);
                    EXPECT_TRUE(readFile(other) == old.file);
                } else {
                    EXPECT_TRUE(readFile(other) == image.file);
                }
                // Room for both: the check refuses nothing that fits.
                ASSERT_EQ(unlink((mount + "/filler").c_str()), 0);
                fillUpTo(mount, size * 5 / 2);
                EXPECT_TRUE(image.save(target)) << std::strerror(errno);
                EXPECT_TRUE(readFile(other) == image.file);
                ASSERT_EQ(unlink((mount + "/filler").c_str()), 0);
            }
        });
    if (!note.empty())
        GTEST_SKIP() << note;
}

struct BigSave {
    const Picture& picture;
    std::string path;
};

// In a child: as nobody when root, saves the picture. Exits 0 when it was
// saved, else 100 + errno.
int saveBigUnprivileged(void* arg)
{
    const BigSave& job = *static_cast<BigSave*>(arg);
    if (geteuid() == 0 && !becomeNobody())
        return 2;
    return job.picture.save(job.path) ? 0 : 100 + errno;
}

// The same on ext2 for a file in a directory that takes no new file, which
// is staged in memory: a disk without room for the image fails the save and
// leaves the old file as it was.
TEST(SaveInPlace, AFullDiskKeepsAFileInADirectoryThatTakesNoNewFile)
{
    const auto dir = sharedDir();
    if (!dir)
        GTEST_SKIP() << "no directory for temporary files that every user can reach";
    const Picture image(1000, 1000, 9); // 1 MB
    const std::string note = onExt2(*dir, [&](const std::string& mount) {
        const std::string ro = mount + "/ro", target = ro + "/target.pgm";
        ASSERT_EQ(mkdir(ro.c_str(), 0755), 0);
        const std::string old = "P5 2 2 255\nABCD";
        writeFile(target, old);
        ASSERT_EQ(chmod(target.c_str(), 0666), 0);
        ASSERT_EQ(chmod(ro.c_str(), 0555), 0);
        const long long before = freeBytes(mount);
        const long long size = static_cast<long long>(image.file.size());
        writeFile(mount + "/filler", std::string(static_cast<size_t>(before - size / 2), 'f'));
        const long long room = freeBytes(mount);
        BigSave job{ image, target };
        EXPECT_EQ(testfiles::inChild(saveBigUnprivileged, &job), 100 + ENOSPC);
        EXPECT_EQ(readFile(target), old);
        EXPECT_EQ(freeBytes(mount), room);
        EXPECT_EQ(testsupport::entries(ro), std::vector<std::string>{ "target.pgm" });
        ASSERT_EQ(unlink((mount + "/filler").c_str()), 0);
        EXPECT_EQ(testfiles::inChild(saveBigUnprivileged, &job), 0);
        EXPECT_TRUE(readFile(target) == image.file);
    });
    if (!note.empty())
        GTEST_SKIP() << note;
}

// Several saves at once of different images to one file with two names,
// which each rewrites in place: every save succeeds, and the file is one of
// the images, whole, under both names.
TEST(SaveInPlace, SavesAtTheSameTimeEachLeaveOneWholeImage)
{
    const int rounds = 30;
    const std::vector<Picture> pictures = { Picture(1024, 1024, 1), Picture(1024, 1024, 2),
        Picture(1024, 768, 3), Picture(1024, 1280, 4) };
    testsupport::TempDir dir;
    const std::string target = dir.file("target.pgm"), other = dir.file("other.pgm");
    std::vector<std::function<int()>> jobs;
    for (const Picture& picture : pictures)
        jobs.push_back([&] { return picture.save(target) ? 0 : 1; });
    int mixed = 0;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        writeFile(target, "the old image");
        unlink(other.c_str());
        ASSERT_EQ(link(target.c_str(), other.c_str()), 0);
        EXPECT_EQ(atOnce(jobs), 0);
        const std::string now = readFile(other);
        if (std::none_of(
                pictures.begin(), pictures.end(), [&](const Picture& p) { return p.file == now; }))
            ++mixed;
        EXPECT_EQ(statOf(target).st_ino, statOf(other).st_ino);
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{ "other.pgm", "target.pgm" }));
    }
    EXPECT_EQ(mixed, 0) << "of " << rounds << " rounds of " << pictures.size() << " saves at once";
}

// Whether /proc/locks shows a process holding a lock on the inode, or, with
// waiting, one waiting for it.
bool lockSeen(ino_t inode, bool waiting)
{
    std::istringstream locks(readFile("/proc/locks"));
    const std::string suffix = ":" + std::to_string(inode);
    for (std::string line; std::getline(locks, line);) {
        std::istringstream words(line);
        std::vector<std::string> w{ std::istream_iterator<std::string>(words), {} };
        // "1: -> FLOCK ADVISORY WRITE PID MAJOR:MINOR:INODE START END"
        if (waiting ? w.size() < 7 || w[1] != "->" : w.size() < 6 || w[1] == "->")
            continue;
        const std::string& file = w[waiting ? 6 : 5];
        if (w[waiting ? 2 : 1] == "FLOCK" && file.size() > suffix.size() &&
            file.compare(file.size() - suffix.size(), suffix.size(), suffix) == 0)
            return true;
    }
    return false;
}

// The lock is the file's flock, which other programs (flock(1)) take too: a
// rewrite waits while another process holds it, and goes on when it is
// released.
TEST(SaveInPlace, ARewriteWaitsForTheFilesLock)
{
    testsupport::TempDir dir;
    const std::string target = dir.file("target.pgm"), other = dir.file("other.pgm");
    writeFile(target, "the old image");
    ASSERT_EQ(link(target.c_str(), other.c_str()), 0);
    const int held = open(target.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    const ino_t inode = statOf(target).st_ino;
    if (!lockSeen(inode, false))
        GTEST_SKIP() << "/proc/locks does not show the lock";
    testsupport::Child saver([&] { return Pgm::save(target.c_str(), 3, 2, sixPixels) ? 0 : 1; });
    ASSERT_TRUE(saver.started());
    // Until the save is seen waiting (or a generous time is over).
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool waiting = false;
    while (!(waiting = lockSeen(inode, true)) && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(waiting);
    EXPECT_EQ(readFile(other), "the old image");
    ASSERT_EQ(flock(held, LOCK_UN), 0);
    close(held);
    EXPECT_TRUE(testfiles::finish(saver).exited(0));
    EXPECT_EQ(readFile(other), sixPixelImage);
}

// What a caller's notice saw: whether it was called, and the lock it lets
// go of when called (-1: none).
struct Notice {
    int calls = 0;
    int heldLock = -1;
};

void onWaiting(void* context)
{
    Notice& notice = *static_cast<Notice*>(context);
    ++notice.calls;
    if (notice.heldLock >= 0)
        flock(notice.heldLock, LOCK_UN);
}

// A save through SaveOptions says, before it waits for the lock of a file it
// rewrites in place, that it is about to wait: the caller's own lock on the
// file, held through another descriptor, would make it wait for itself, and
// the notice can let it go. Without another holder the save does not wait
// and says nothing.
TEST(SaveInPlace, ASaveSaysBeforeItWaitsForTheLock)
{
    struct Case {
        const char* what;
        int lock; // 0: none
        int calls;
    };
    const Case cases[] = {
        { "no other holder", 0, 0 },
        { "the caller's own exclusive lock", LOCK_EX, 1 },
        { "the caller's own shared lock, as a reader takes", LOCK_SH, 1 },
    };
    testsupport::TempDir dir;
    const std::string target = dir.file("target.pgm"), other = dir.file("other.pgm");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(target, "the old image");
        unlink(other.c_str());
        ASSERT_EQ(link(target.c_str(), other.c_str()), 0);
        const int held = open(target.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(held, 0);
        Notice notice;
        if (c.lock) {
            ASSERT_EQ(flock(held, c.lock), 0);
            notice.heldLock = held;
        }
        Image::SaveOptions options;
        options.beforeWaiting = onWaiting;
        options.context = &notice;
        EXPECT_TRUE(Pgm::save(target.c_str(), 3, 2, 255, sixPixels, options));
        EXPECT_EQ(notice.calls, c.calls);
        EXPECT_EQ(readFile(other), sixPixelImage);
        close(held);
    }
}

struct Unprivileged {
    std::string path;
    rlim_t limit; // RLIM_INFINITY: none
};

// In a child: as nobody when root (root may write in any directory), with
// a file-size limit, saves the 3 x 2 image. Exits 0 when it was saved, else
// 100 + errno.
int saveUnprivileged(void* arg)
{
    const Unprivileged& job = *static_cast<Unprivileged*>(arg);
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit = { job.limit, job.limit };
    if ((geteuid() == 0 && !becomeNobody()) || setrlimit(RLIMIT_FSIZE, &limit) != 0)
        return 2;
    return Pgm::save(job.path.c_str(), 3, 2, sixPixels) ? 0 : 100 + errno;
}

// A directory that takes no new file (read-only for the caller): a file in
// it that the caller may write is rewritten in place, as a shell's ">" would
// write it, with what a failure leaves as anywhere else; a file the caller
// may not write, or a new name, is refused.
TEST(SaveInPlace, AWritableFileInADirectoryThatTakesNoNewFile)
{
    const auto dir = sharedDir();
    if (!dir)
        GTEST_SKIP() << "no directory for temporary files that every user can reach";
    const std::string ro = dir->file("ro");
    ASSERT_EQ(mkdir(ro.c_str(), 0755), 0);
    const std::string old(100, 'o');
    struct Case {
        const char* what;
        const char* name;
        rlim_t limit;
        int result; // 0 or 100 + errno
        std::string after;
    };
    const Case cases[] = {
        { "beyond a file-size limit", "open.pgm", 12, 100 + EFBIG, old },
        { "a writable file", "open.pgm", RLIM_INFINITY, 0, sixPixelImage },
        { "a read-only file", "closed.pgm", RLIM_INFINITY, 100 + EACCES, old },
        { "a new name", "new.pgm", RLIM_INFINITY, 100 + EACCES, "" },
    };
    writeFile(ro + "/open.pgm", old);
    writeFile(ro + "/closed.pgm", old);
    ASSERT_EQ(chmod((ro + "/open.pgm").c_str(), 0666), 0);
    ASSERT_EQ(chmod((ro + "/closed.pgm").c_str(), 0444), 0);
    const ino_t inode = statOf(ro + "/open.pgm").st_ino;
    ASSERT_EQ(chmod(ro.c_str(), 0555), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Unprivileged job{ ro + "/" + c.name, c.limit };
        EXPECT_EQ(testfiles::inChild(saveUnprivileged, &job), c.result);
        EXPECT_EQ(readFile(job.path), c.after);
        EXPECT_EQ(testsupport::entries(ro), (std::vector<std::string>{ "closed.pgm", "open.pgm" }));
    }
    EXPECT_EQ(statOf(ro + "/open.pgm").st_ino, inode);
    EXPECT_EQ(statOf(ro + "/open.pgm").st_mode & 07777, 0666u);
    ASSERT_EQ(chmod(ro.c_str(), 0755), 0);
}

} // namespace
