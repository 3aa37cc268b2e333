// The pieces every way of saving a file shares: descriptors closed on every
// path, errno kept across clean-up, signals held off while a file is between
// two states, and a name held as its directory and its last part. Internal
// to the library.
#ifndef PGMVIEW_PGMFILES_H
#define PGMVIEW_PGMFILES_H

#include <cerrno>
#include <string>

#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace Image {
namespace detail {

// Puts errno back as it was when the object was made: for clean-up after a
// failure, so that the caller sees the failure's reason.
class KeepErrno {
public:
    ~KeepErrno() { errno = saved; }

private:
    int saved = errno;
};

// An open descriptor, closed when it goes (errno kept).
class Fd {
public:
    explicit Fd(int fd = -1) : fd(fd) { }
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd& operator=(int other)
    {
        reset();
        fd = other;
        return *this;
    }
    int get() const { return fd; }
    explicit operator bool() const { return fd >= 0; }
    // Closes it now, with the result of close.
    bool close();

private:
    void reset();
    int fd;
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
    sigset_t old;
};

// A directory, held open, and a name in it.
struct Entry {
    Fd dir;
    std::string name;
};

// Opens the directory part of path; entry.name is the last part.
bool openEntry(const std::string& path, Entry& entry);

bool sameFile(const struct stat& a, const struct stat& b);

// pwrite(2) until all is written, EINTR retried; false with errno on failure.
bool writeAllAt(int fd, const void* data, size_t size, off_t at);

} // namespace detail
} // namespace Image

#endif
