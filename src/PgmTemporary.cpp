#include "PgmTemporary.h"

#include <atomic>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace Image {
namespace detail {

namespace {

// The kernel's name for an open descriptor.
std::string procName(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// A fresh name beside entry.name, for a file on its way to that name.
std::string temporaryName(const std::string& name)
{
    // A long file name leaves no room for a suffix: use a short one then.
    static std::atomic<unsigned> counter{ 0 };
    char suffix[48];
    std::snprintf(
        suffix, sizeof suffix, ".%ld.%u.tmp", static_cast<long>(::getpid()), counter.fetch_add(1));
    return (name.size() > 200 ? std::string(".pgm") : name) + suffix;
}

// Gives a name to a file made with O_TMPFILE.
bool linkUnnamed(int fd, const Entry& at, const std::string& name)
{
    if (::linkat(AT_FDCWD, procName(fd).c_str(), at.dir.get(), name.c_str(), AT_SYMLINK_FOLLOW) ==
        0)
        return true;
    // Without /proc, a process allowed to may link the descriptor itself.
    return errno == ENOENT && ::linkat(fd, "", at.dir.get(), name.c_str(), AT_EMPTY_PATH) == 0;
}

} // namespace

Temporary::~Temporary()
{
    if (!name.empty()) {
        KeepErrno keep;
        ::unlinkat(at.dir.get(), name.c_str(), 0);
    }
}

bool Temporary::create()
{
    // An unnamed file is given its name through /proc/self/fd: without /proc
    // only a process with CAP_DAC_READ_SEARCH could name it.
    if (::access("/proc/self/fd", X_OK) == 0) {
        fd = ::openat(at.dir.get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        if (fd || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
            return bool(fd);
    }
    // A named file may be left behind by any signal while it is filled:
    // hold the signals off from its creation until it is gone.
    quiet.reset(new QuietSignals);
    return takeFreshName([this](const std::string& candidate) {
        fd = ::openat(at.dir.get(), candidate.c_str(),
            O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        return bool(fd);
    });
}

bool Temporary::install(bool replacing)
{
    QuietSignals quietHere;
    if (name.empty()) {
        // A free name takes the file at once; a taken one by rename.
        if (!replacing && linkUnnamed(fd.get(), at, at.name))
            return true;
        if ((!replacing && errno != EEXIST) || !takeFreshName([this](const std::string& candidate) {
                return linkUnnamed(fd.get(), at, candidate);
            }))
            return false;
    }
    const bool renamed = ::renameat(at.dir.get(), name.c_str(), at.dir.get(), at.name.c_str()) == 0;
    if (!renamed) {
        KeepErrno keep;
        ::unlinkat(at.dir.get(), name.c_str(), 0);
    }
    name.clear();
    return renamed;
}

bool Temporary::takeFreshName(const std::function<bool(const std::string&)>& take)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = temporaryName(at.name);
        if (take(candidate)) {
            name = candidate;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

} // namespace detail
} // namespace Image
