/*
 * Closes descriptors, blocks signals for a scope, splits a path into an open directory and a name,
 * and writes whole buffers at an offset. Destructors do the undoing and keep errno, so a function
 * that returns false still reports its first failure.
 */
#include "PgmFiles.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace Image {
namespace detail {

bool Fd::close()
{
    const int old = fd;
    // Cleared before the close, so that the destructor cannot close the number again, even when
    // close fails.
    fd = -1;
    return ::close(old) == 0;
}

void Fd::reset()
{
    if (fd >= 0) {
        KeepErrno keep;
        ::close(fd);
    }
    fd = -1;
}

QuietSignals::QuietSignals()
{
    sigset_t set;
    sigfillset(&set);
    for (int own : { SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT })
        sigdelset(&set, own);
    pthread_sigmask(SIG_BLOCK, &set, &old);
}

QuietSignals::~QuietSignals()
{
    KeepErrno keep;
    // Restoring the saved mask, rather than unblocking, keeps signals blocked that were blocked
    // before, so scopes can nest.
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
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
    // "a" gives ".", "/a" gives "/" and "d/a" gives "d".
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash ? slash : 1);
    entry.dir = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    return bool(entry.dir);
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    // Inode numbers are unique only within one device.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool writeAllAt(int fd, const void* data, size_t size, off_t at)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t done = ::pwrite(fd, p, size, at);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0) {
            // A return of 0 sets no errno, so a reason is supplied.
            if (done == 0)
                errno = EIO;
            return false;
        }
        // After 4 of 10 bytes, the next call writes 6 at offset + 4.
        p += done;
        at += done;
        size -= static_cast<size_t>(done);
    }
    return true;
}

} // namespace detail
} // namespace Image
