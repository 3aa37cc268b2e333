#include "saving/SaveTemporary.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Image {
namespace saving {

namespace {

// The 64-bit FNV-1a hash of text, as 16 hexadecimal digits.
std::string hashOf(const std::string& text)
{
    uint64_t hash = 0xcbf29ce484222325u;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3u;
    }
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
    return digits;
}

// Temporary files are named after their target and the process that makes
// them, so that what a save killed by SIGKILL leaves says what it is and
// whose it was: ".NAME.saving-PID-N.tmp". A NAME longer than 200 bytes is
// cut to its first 200, followed by "~" and the hash of the whole name, so
// that targets that share those 200 bytes keep their temporaries apart and
// the rest still fits within 255 bytes.
std::string temporaryPrefix(const std::string& target)
{
    constexpr size_t kept = 200;
    const std::string stem =
        target.size() <= kept ? target : target.substr(0, kept) + "~" + hashOf(target);
    return "." + stem + ".saving-";
}

// A fresh name for a file on its way to target.
std::string temporaryName(const std::string& target)
{
    static std::atomic<unsigned> counter{ 0 };
    return temporaryPrefix(target) + std::to_string(::getpid()) + "-" +
        std::to_string(counter.fetch_add(1)) + ".tmp";
}

// Reads a run of decimal digits at p, at most max, without a leading zero.
bool digits(const char*& p, long long max, long long& value)
{
    if (*p < '0' || *p > '9' || (*p == '0' && p[1] >= '0' && p[1] <= '9'))
        return false;
    for (value = 0; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        if (value > max)
            return false;
    }
    return true;
}

// Whether name is exactly a temporary name with prefix; pid is its process.
bool isTemporary(const char* name, const std::string& prefix, pid_t& pid)
{
    if (std::strncmp(name, prefix.c_str(), prefix.size()) != 0)
        return false;
    const char* p = name + prefix.size();
    long long number = 0, n = 0;
    if (!digits(p, INT_MAX, number) || number == 0 || *p++ != '-' || !digits(p, UINT_MAX, n) ||
        std::strcmp(p, ".tmp") != 0)
        return false;
    pid = static_cast<pid_t>(number);
    return true;
}

// Removes the file name in dir if it is a temporary file left by a save that
// ended: a regular file with no other name, owned by the caller, whose
// process has ended (kill finds none) and which no process holds locked.
void removeIfLeft(int dir, const char* name, pid_t pid)
{
    if (::kill(pid, 0) == 0 || errno != ESRCH)
        return;
    Fd file(::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st;
    if (!file || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != ::geteuid() || st.st_nlink != 1 || ::flock(file.get(), LOCK_EX | LOCK_NB) != 0)
        return;
    if (stillNamed(dir, name, st))
        ::unlinkat(dir, name, 0);
}

// Gives a name to a file made with O_TMPFILE.
bool linkUnnamed(int fd, const Entry& at, const std::string& name)
{
    if (::linkat(AT_FDCWD, descriptorPath(fd).c_str(), at.dir.get(), name.c_str(),
            AT_SYMLINK_FOLLOW) == 0)
        return true;
    // Without /proc, a process allowed to may link the descriptor itself.
    return errno == ENOENT && ::linkat(fd, "", at.dir.get(), name.c_str(), AT_EMPTY_PATH) == 0;
}

} // namespace

void removeLeftTemporaries(const Entry& at)
{
    KeepErrno keep;
    const int listing = ::openat(at.dir.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listing < 0 ? nullptr : ::fdopendir(listing);
    if (!dir) {
        if (listing >= 0)
            ::close(listing);
        return;
    }
    const std::string prefix = temporaryPrefix(at.name);
    pid_t pid = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (isTemporary(entry->d_name, prefix, pid))
            removeIfLeft(::dirfd(dir), entry->d_name, pid);
    }
    ::closedir(dir);
}

Temporary::~Temporary()
{
    if (!name_.empty()) {
        KeepErrno keep;
        ::unlinkat(at_.dir.get(), name_.c_str(), 0);
    }
}

bool Temporary::create()
{
    // An unnamed file is given its name through /proc/self/fd: without /proc
    // only a process with CAP_DAC_READ_SEARCH could name it.
    if (descriptorPathsWork()) {
        fd_ = ::openat(at_.dir.get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        if (fd_ || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
            return fd_ && lock();
    }
    // A named file may be left behind by any signal while it is filled:
    // hold the signals off from its creation until it is gone.
    quiet_.reset(new QuietSignals);
    return takeFreshName([this](const std::string& candidate) {
        fd_ = ::openat(at_.dir.get(), candidate.c_str(),
            O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        return bool(fd_);
    }) &&
        lock();
}

bool Temporary::lock()
{
    // Held while the file lives, so that no save takes it for one left by a
    // save that ended (removeLeftTemporaries); a file system without locks
    // has none to hold.
    ::flock(fd_.get(), LOCK_EX | LOCK_NB);
    return true;
}

bool Temporary::install(bool replacing)
{
    QuietSignals quietHere;
    if (name_.empty()) {
        // The file is linked in under the target's name at once where that
        // name is free; otherwise under a fresh name, which is then renamed
        // over the target.
        if (!replacing && linkUnnamed(fd_.get(), at_, at_.name))
            return true;
        if ((!replacing && errno != EEXIST) || !takeFreshName([this](const std::string& candidate) {
                return linkUnnamed(fd_.get(), at_, candidate);
            }))
            return false;
    }
    const bool renamed =
        ::renameat(at_.dir.get(), name_.c_str(), at_.dir.get(), at_.name.c_str()) == 0;
    if (!renamed) {
        KeepErrno keep;
        ::unlinkat(at_.dir.get(), name_.c_str(), 0);
    }
    name_.clear();
    return renamed;
}

bool Temporary::takeFreshName(const std::function<bool(const std::string&)>& take)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = temporaryName(at_.name);
        if (take(candidate)) {
            name_ = candidate;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

} // namespace saving
} // namespace Image
