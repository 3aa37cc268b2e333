/*
 * Holds the low-level steps that the saving code builds on. A path is split into an open directory
 * and a last part, so later calls work relative to that directory even if its path is renamed.
 * Identity checks then compare device and inode, and the write loops carry on after short writes
 * until the count reaches zero.
 */
#include "saving/SaveFiles.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

namespace Image {
namespace saving {

bool Fd::close()
{
    const int old = fd_;
    // Cleared before the close, so that the destructor cannot close the same number again, even
    // when close reports an error.
    fd_ = -1;
    return ::close(old) == 0;
}

void Fd::reset()
{
    if (fd_ >= 0) {
        KeepErrno keep;
        ::close(fd_);
    }
    fd_ = -1;
}

QuietSignals::QuietSignals()
{
    sigset_t set;
    sigfillset(&set);
    // Blocking a signal that a fault in this thread raises would leave the behaviour undefined.
    for (int own : { SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT })
        sigdelset(&set, own);
    pthread_sigmask(SIG_BLOCK, &set, &old_);
}

QuietSignals::~QuietSignals()
{
    // A signal held back may run its handler as the mask is restored, and that handler may change
    // errno.
    KeepErrno keep;
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
}

bool openEntry(const std::string& path, Entry& entry)
{
    const size_t slash = path.rfind('/');
    entry.name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (entry.name.empty()) {
        // "nodir/" names a directory that is not there: open() refuses an
        // existing one as a directory before a name comes here.
        errno = ENOENT;
        return false;
    }
    // "a/b" gives "a", "b" gives ".", and "/b", with its slash at 0, keeps one character and gives
    // "/".
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash ? slash : 1);
    // O_PATH needs no read permission on the directory itself.
    entry.dir = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    return bool(entry.dir);
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool stillTheFile(const struct stat& now, const struct stat& opened)
{
    if (sameFile(now, opened))
        return true;
    errno = ENOENT;
    return false;
}

bool stillNamed(int dir, const char* name, const struct stat& opened)
{
    struct stat named;
    return ::fstatat(dir, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && stillTheFile(named, opened);
}

std::string descriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

bool descriptorPathsWork() { return ::access("/proc/self/fd", X_OK) == 0; }

bool writeAll(int fd, const void* data, size_t size)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t done = ::write(fd, p, size);
        if (done < 0 && errno == EINTR)
            continue;
        if (done < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A non-blocking descriptor the caller handed over: wait for room.
            pollfd ready = { fd, POLLOUT, 0 };
            // Waits without limit; an interrupted wait just leads to another write.
            if (::poll(&ready, 1, -1) < 0 && errno != EINTR)
                return false;
            continue;
        }
        if (done < 0)
            return false;
        // Without this, a write that takes nothing would repeat forever.
        if (done == 0) {
            errno = EIO;
            return false;
        }
        p += done;
        size -= static_cast<size_t>(done);
    }
    return true;
}

bool writeAllAt(int fd, const void* data, size_t size, off_t at)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t done = ::pwrite(fd, p, size, at);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0) {
            if (done == 0)
                errno = EIO;
            return false;
        }
        p += done;
        at += done;
        size -= static_cast<size_t>(done);
    }
    return true;
}

} // namespace saving
} // namespace Image
