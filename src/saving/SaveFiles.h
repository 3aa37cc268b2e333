// The pieces every way of saving a file shares, whatever the file holds:
// descriptors closed on every path, errno kept across clean-up, signals held
// off while a file is between two states, a name held as its directory and
// its last part, the check that a name still holds the file opened through
// it, the kernel's names for open descriptors, and the write loops. Internal
// to the library.
#ifndef PGMVIEW_SAVEFILES_H
#define PGMVIEW_SAVEFILES_H

#include <cerrno>
#include <cstddef>
#include <string>

#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace Image {
namespace saving {

// Puts errno back as it was when the object was made: for clean-up after a
// failure, so that the caller sees the failure's reason.
class KeepErrno {
public:
    ~KeepErrno() { errno = saved_; }

private:
    int saved_ = errno;
};

// An open descriptor, closed when it goes (errno kept).
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) { }
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd& operator=(int other)
    {
        reset();
        fd_ = other;
        return *this;
    }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Closes it now, with the result of close.
    bool close();

private:
    void reset();
    int fd_;
};

// Holds back, in this thread, every signal that can end the process from
// outside (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ, ...) while a file is
// between two names or half overwritten. A signal sent meanwhile takes effect
// as soon as the step is over; only SIGKILL can cut it. Signals raised by the
// code itself (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT)
// stay open. No disposition is changed.
class QuietSignals {
public:
    QuietSignals();
    ~QuietSignals();
    QuietSignals(const QuietSignals&) = delete;
    QuietSignals& operator=(const QuietSignals&) = delete;

private:
    sigset_t old_;
};

// A directory, held open, and a name in it.
struct Entry {
    Fd dir;
    std::string name;
};

// Opens the directory part of path; entry.name is the last part.
bool openEntry(const std::string& path, Entry& entry);

bool sameFile(const struct stat& a, const struct stat& b);

// Whether now, the status of a name or of a descriptor opened through it, is
// that of the file opened before (whose status is opened). False with ENOENT
// when another file has taken the name meanwhile.
bool stillTheFile(const struct stat& now, const struct stat& opened);

// Whether name in the directory dir (not followed if it is a symbolic link)
// still holds the file whose status is opened. False with ENOENT when the
// name is gone or another file has taken it, with errno when it cannot be
// looked at.
bool stillNamed(int dir, const char* name, const struct stat& opened);

// The kernel's name for the open descriptor fd: "/proc/self/fd/FD".
std::string descriptorPath(int fd);

// Whether those names can be used: /proc is mounted and its directory of
// this process's descriptors can be searched.
bool descriptorPathsWork();

// write(2) until all is written, EINTR retried, and on a non-blocking
// descriptor a wait for room; false with errno on failure.
bool writeAll(int fd, const void* data, size_t size);

// pwrite(2) until all is written, EINTR retried; false with errno on failure.
bool writeAllAt(int fd, const void* data, size_t size, off_t at);

} // namespace saving
} // namespace Image

#endif
