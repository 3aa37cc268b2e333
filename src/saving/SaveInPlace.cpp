// The in-place rewrite: the complete new content, staged in a file of its
// own, is copied over the old file, which so keeps its inode and with it
// every name, owner and attribute.
//
// A failed rewrite must leave the old bytes as they were, so nothing is
// overwritten before every block that the new content needs is known to be
// on disk. Where the file system can reserve space (fallocate) it is
// reserved. Where it cannot (ext2, NFS before 4.2), the room is made without
// changing what the file reads: the old bytes that stay within the new
// content are written back as they are, which gives a block to every hole
// among them, and the new bytes past the old end are written there; both are
// synced. A failure up to then puts the old size back. Only then is the
// head overwritten and the file cut to its new length.
//
// A copy-on-write file system (btrfs, bcachefs, ZFS) writes every
// overwritten block anew, so that no reservation covers the rewrite: there
// the free space must hold the bytes to be overwritten, or the rewrite is
// refused before it starts. That is checked, not reserved: a disk that
// another process fills at the same moment can still cut the rewrite.
//
// Rewrites of one file by several processes at once would mix their bytes,
// so each holds an exclusive lock (flock) on the file from before it reads
// the old size until the new content is synced.
#include "saving/SaveInPlace.h"
#include "saving/SaveFiles.h"

#include <cerrno>

#include <algorithm>
#include <functional>
#include <vector>

#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace Image {
namespace saving {

namespace {

// An exclusive flock(2) on an open file while the object lives. Asks for it
// without waiting first; when another descriptor holds a lock on the file,
// calls beforeWaiting (if given) and then waits for the holder to let go,
// with signals open, so that a wait can be ended. A file system that has no
// such locks makes no wait.
class FileLock {
public:
    FileLock(int fd, const std::function<void()>& beforeWaiting) : fd_(fd)
    {
        int how = LOCK_EX | LOCK_NB;
        while (::flock(fd_, how) != 0) {
            if (errno == EINTR)
                continue;
            if (errno == EWOULDBLOCK && how != LOCK_EX) {
                if (beforeWaiting)
                    beforeWaiting();
                how = LOCK_EX;
                continue;
            }
            held_ = false;
            if (errno != ENOLCK && errno != EOPNOTSUPP && errno != ENOSYS && errno != EINVAL)
                failed_ = true;
            return;
        }
    }
    ~FileLock()
    {
        if (held_) {
            KeepErrno keep;
            ::flock(fd_, LOCK_UN);
        }
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    // Whether the lock could not be had (errno says why); a file system
    // without locks is no failure.
    bool failed() const { return failed_; }

private:
    int fd_;
    bool held_ = true;
    bool failed_ = false;
};

// Copies the bytes [from, to) of source to the same place in target.
bool copyRange(int source, int target, off_t from, off_t to, std::vector<char>& buf)
{
    for (off_t at = from; at < to;) {
        const size_t want = static_cast<size_t>(std::min<off_t>(off_t(buf.size()), to - at));
        const ssize_t got = ::pread(source, buf.data(), want, at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            // The staged file ended before its size: it was cut meanwhile.
            if (got == 0)
                errno = EIO;
            return false;
        }
        if (!writeAllAt(target, buf.data(), static_cast<size_t>(got), at))
            return false;
        at += got;
    }
    return true;
}

// The size and times of the file before the rewrite, put back after a
// failure: what the rewrite added past the old end goes, and so does any
// block reserved there.
class OldSize {
public:
    OldSize(int fd, const struct stat& old) : fd_(fd), old_(old) { }
    void restore() const
    {
        KeepErrno keep;
        const timespec times[2] = { { 0, UTIME_OMIT }, old_.st_mtim };
        if (::ftruncate(fd_, old_.st_size) == 0)
            ::futimens(fd_, times);
    }

private:
    int fd_;
    const struct stat& old_;
};

// Whether FIEMAP shows that no extent among the first bytes of fd is shared
// with another file or a snapshot. False where it cannot tell.
bool noSharedExtents(int fd, off_t bytes)
{
    constexpr unsigned batch = 64;
    std::vector<char> buf(sizeof(fiemap) + batch * sizeof(fiemap_extent));
    for (off_t at = 0; at < bytes;) {
        std::fill(buf.begin(), buf.end(), 0);
        fiemap& map = *reinterpret_cast<fiemap*>(buf.data());
        map.fm_start = static_cast<__u64>(at);
        map.fm_length = static_cast<__u64>(bytes - at);
        map.fm_flags = FIEMAP_FLAG_SYNC;
        map.fm_extent_count = batch;
        if (::ioctl(fd, FS_IOC_FIEMAP, &map) != 0)
            return false;
        if (map.fm_mapped_extents == 0)
            return true; // only holes are left, which the reservation covered
        for (unsigned i = 0; i < map.fm_mapped_extents; ++i) {
            const fiemap_extent& extent = map.fm_extents[i];
            if (extent.fe_flags & FIEMAP_EXTENT_SHARED)
                return false;
            if (extent.fe_flags & FIEMAP_EXTENT_LAST)
                return true;
            at = static_cast<off_t>(extent.fe_logical + extent.fe_length);
        }
    }
    return true;
}

// Whether the file system of fd has room to write bytes of fd anew, where it
// writes every overwritten block anew; ENOSPC when it has not. The file
// system is synced first, so that its free space counts the staged copy's
// blocks (and no longer those of files removed meanwhile). A btrfs file
// without copy-on-write (chattr +C) is overwritten where it lies, but an
// extent it shares with a snapshot or a reflinked copy is copied on its
// first overwrite all the same, and fallocate reserves nothing over
// existing extents: such a file is checked too, unless FIEMAP shows that
// none of its extents is shared.
bool roomToOverwrite(int fd, off_t bytes)
{
    constexpr unsigned long bcachefs = 0xca451a4e, zfs = 0x2fc12fc1;
    struct statfs fs;
    if (bytes == 0 || ::fstatfs(fd, &fs) != 0)
        return true;
    const unsigned long type = static_cast<unsigned long>(fs.f_type);
    int flags = 0;
    if ((type != BTRFS_SUPER_MAGIC && type != bcachefs && type != zfs) ||
        (type == BTRFS_SUPER_MAGIC && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
            (flags & FS_NOCOW_FL) && noSharedExtents(fd, bytes)))
        return true;
    if (::syncfs(fd) != 0 || ::fstatfs(fd, &fs) != 0)
        return false;
    // The free space must hold the bytes to overwrite and a MiB more, for
    // the metadata the file system writes beside them.
    if (static_cast<unsigned long long>(fs.f_bavail) * fs.f_bsize >=
        static_cast<unsigned long long>(bytes) + (1u << 20))
        return true;
    errno = ENOSPC;
    return false;
}

// The old file opened again for reading, through its directory entry; EACCES
// when the caller may not read it, ENOENT when another file has taken the
// name meanwhile.
bool openToRead(const Entry& at, const struct stat& old, Fd& reader)
{
    reader = ::openat(
        at.dir.get(), at.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat st;
    return reader && ::fstat(reader.get(), &st) == 0 && stillTheFile(st, old);
}

// Makes sure that writing the first newSize bytes of target cannot run out
// of space, without changing what the file reads. headEnd is set to where
// the bytes still to be copied from staged end: the tail past the old end
// may already be in place.
bool makeRoom(const Entry& at, int target, const struct stat& old, int staged, off_t newSize,
    std::vector<char>& buf, off_t& headEnd)
{
    headEnd = newSize;
    if (newSize == 0)
        return true;
    const off_t kept = std::min(old.st_size, newSize);
    if (::fallocate(target, FALLOC_FL_KEEP_SIZE, 0, newSize) == 0)
        return roomToOverwrite(target, kept);
    if (errno != EOPNOTSUPP && errno != ENOSYS)
        return false;
    // Without fallocate: the old bytes that stay are written back as they
    // are (a file the caller cannot read is refused here), then the new
    // tail past the old end.
    Fd reader;
    if (kept > 0 &&
        (!openToRead(at, old, reader) || !copyRange(reader.get(), target, 0, kept, buf)))
        return false;
    if (newSize > old.st_size) {
        if (!copyRange(staged, target, old.st_size, newSize, buf))
            return false;
        headEnd = old.st_size;
    }
    return ::fsync(target) == 0 && roomToOverwrite(target, kept);
}

} // namespace

bool overwrite(const Entry& at, int target, int staged, const std::function<void()>& beforeWaiting)
{
    const FileLock lock(target, beforeWaiting);
    struct stat old, next;
    if (lock.failed() || ::fstat(target, &old) != 0 || ::fstat(staged, &next) != 0)
        return false;
    QuietSignals quiet;
    std::vector<char> buf(std::min<size_t>(
        static_cast<size_t>(std::max(old.st_size, next.st_size)), size_t(1) << 20));
    const OldSize oldSize(target, old);
    off_t headEnd = 0;
    if (!makeRoom(at, target, old, staged, next.st_size, buf, headEnd)) {
        oldSize.restore();
        return false;
    }
    return copyRange(staged, target, 0, headEnd, buf) && ::ftruncate(target, next.st_size) == 0 &&
        ::fsync(target) == 0;
}

} // namespace saving
} // namespace Image
