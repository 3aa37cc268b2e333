// Writing "P5" files: Image::Pgm::save and the ways a file reaches its target.
//
// The name is opened the way any writer would open it, so the kernel decides
// which symbolic links may be followed; the file is then found again through
// the descriptor. What the name turns out to be decides how it is written:
// - a descriptor the process holds (/dev/stdout, /dev/fd/N): written where
//   it stands, and a regular file cut at the end of what was written;
// - a device, a pipe or a socket: written directly;
// - a regular file, or a name still free: the new content goes into a file
//   with no name in the same directory, which is given the name once it is
//   complete on disk and carries the old file's owner, mode and extended
//   attributes. A file with other hard links, or whose owner or attributes
//   the new file cannot be given, is overwritten in place instead, from a
//   complete copy and after its space is reserved.
#include "PgmSave.h"
#include "Pgm.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace Image {
namespace detail {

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
            if (::poll(&ready, 1, -1) < 0 && errno != EINTR)
                return false;
            continue;
        }
        if (done < 0)
            return false;
        if (done == 0) {
            errno = EIO;
            return false;
        }
        p += done;
        size -= static_cast<size_t>(done);
    }
    return true;
}

namespace {

using Writer = std::function<bool(int fd)>;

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
    bool close()
    {
        const int old = fd;
        fd = -1;
        return ::close(old) == 0;
    }

private:
    void reset()
    {
        if (fd >= 0) {
            KeepErrno keep;
            ::close(fd);
        }
        fd = -1;
    }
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
    QuietSignals()
    {
        sigset_t set;
        sigfillset(&set);
        for (int own : { SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT })
            sigdelset(&set, own);
        pthread_sigmask(SIG_BLOCK, &set, &old);
    }
    ~QuietSignals()
    {
        KeepErrno keep;
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
    }
    QuietSignals(const QuietSignals&) = delete;
    QuietSignals& operator=(const QuietSignals&) = delete;

private:
    sigset_t old;
};

// The kernel's name for an open descriptor.
std::string procName(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// The path by which the kernel reaches the open file fd.
bool pathOf(int fd, std::string& path)
{
    char buf[PATH_MAX];
    const ssize_t n = ::readlink(procName(fd).c_str(), buf, sizeof buf);
    if (n < 0)
        return false;
    if (static_cast<size_t>(n) == sizeof buf) {
        errno = ENAMETOOLONG;
        return false;
    }
    path.assign(buf, static_cast<size_t>(n));
    return true;
}

// A directory, held open, and a name in it.
struct Entry {
    Fd dir;
    std::string name;
};

// Opens the directory part of path; entry.name is the last part.
bool openEntry(const std::string& path, Entry& entry)
{
    const size_t slash = path.rfind('/');
    entry.name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (entry.name.empty()) {
        errno = path.empty() ? ENOENT : EISDIR;
        return false;
    }
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash ? slash : 1);
    entry.dir = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    return bool(entry.dir);
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The directory entry of an open file (opened: its status), found from path,
// a name by which it was opened with no link in its last part, so that the
// directory holds the file itself. ENOENT when that name no longer leads to
// the file.
bool locate(const struct stat& opened, const std::string& path, Entry& entry)
{
    struct stat named;
    if (!openEntry(path, entry) ||
        ::fstatat(entry.dir.get(), entry.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (!sameFile(opened, named)) {
        errno = ENOENT;
        return false;
    }
    return true;
}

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

// The file that receives the new content: it has no name (O_TMPFILE) until it
// is complete, or, where the file system cannot make such a file, a name of
// its own beside the target, under which it never outlives the save.
class Temporary {
public:
    explicit Temporary(const Entry& at) : at(at) { }
    ~Temporary()
    {
        if (!name.empty()) {
            KeepErrno keep;
            ::unlinkat(at.dir.get(), name.c_str(), 0);
        }
    }
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;

    bool create()
    {
        fd = ::openat(at.dir.get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        if (fd || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
            return bool(fd);
        // A named file may be left behind by any signal while it is filled:
        // hold the signals off from its creation until it is gone.
        quiet.reset(new QuietSignals);
        return takeFreshName([this](const std::string& candidate) {
            fd = ::openat(at.dir.get(), candidate.c_str(),
                O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
            return bool(fd);
        });
    }

    int get() const { return fd.get(); }

    // Puts the complete file under the target's name, in place of what is
    // there. Signals wait until the name is settled, so that only SIGKILL at
    // that instant can leave the file under a temporary name.
    bool install(bool replacing)
    {
        QuietSignals quietHere;
        if (name.empty()) {
            // A free name takes the file at once; a taken one by rename.
            if (!replacing && linkUnnamed(fd.get(), at, at.name))
                return true;
            if ((!replacing && errno != EEXIST) ||
                !takeFreshName([this](const std::string& candidate) {
                    return linkUnnamed(fd.get(), at, candidate);
                }))
                return false;
        }
        const bool renamed =
            ::renameat(at.dir.get(), name.c_str(), at.dir.get(), at.name.c_str()) == 0;
        if (!renamed) {
            KeepErrno keep;
            ::unlinkat(at.dir.get(), name.c_str(), 0);
        }
        name.clear();
        return renamed;
    }

private:
    const Entry& at;
    Fd fd;
    std::string name;
    std::unique_ptr<QuietSignals> quiet;

    // Calls take with fresh names beside the target until one is free, and
    // keeps the name it took.
    bool takeFreshName(const std::function<bool(const std::string&)>& take)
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
};

// Fills out by get(buffer, size), a call of the getxattr family: asks for the
// size first, and again when the value grew meanwhile.
bool fetch(std::vector<char>& out, const std::function<ssize_t(char*, size_t)>& get)
{
    for (;;) {
        const ssize_t size = get(nullptr, 0);
        if (size < 0)
            return false;
        out.resize(static_cast<size_t>(size));
        if (size == 0)
            return true;
        const ssize_t got = get(out.data(), out.size());
        if (got >= 0) {
            out.resize(static_cast<size_t>(got));
            return true;
        }
        if (errno != ERANGE)
            return false;
    }
}

bool attributeNames(int fd, std::vector<std::string>& names)
{
    std::vector<char> list; // each name ended by a NUL byte
    if (!fetch(list, [fd](char* buf, size_t size) { return ::flistxattr(fd, buf, size); }))
        return false;
    names.clear();
    for (size_t at = 0; at < list.size(); at += names.back().size() + 1)
        names.emplace_back(&list[at]);
    return true;
}

// Gives to exactly the extended attributes of from, ACLs
// (system.posix_acl_access) among them. A file system without extended
// attributes has none to give.
bool copyAttributes(int from, int to)
{
    std::vector<std::string> names, born;
    if (!attributeNames(from, names))
        return errno == ENOTSUP;
    if (!attributeNames(to, born))
        return false;
    // What the new file was born with and the old one lacks (an ACL from the
    // directory's default ACL, for instance) goes.
    for (const std::string& name : born) {
        if (std::find(names.begin(), names.end(), name) == names.end() &&
            ::fremovexattr(to, name.c_str()) != 0)
            return false;
    }
    std::vector<char> value;
    for (const std::string& name : names) {
        const auto get = [&](char* buf, size_t size) {
            return ::fgetxattr(from, name.c_str(), buf, size);
        };
        if (!fetch(value, get) || ::fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0)
            return false;
    }
    return true;
}

// Gives the new file what the old one has besides its content: owner, group,
// extended attributes and mode (set after the content, since a write clears
// set-user-ID and set-group-ID bits). False when any of them cannot be given.
bool carryOver(int from, const struct stat& old, int to)
{
    struct stat now;
    return ::fchown(to, old.st_uid, old.st_gid) == 0 && copyAttributes(from, to) &&
        ::fchmod(to, old.st_mode & 07777) == 0 && ::fstat(to, &now) == 0 &&
        now.st_mode == old.st_mode && now.st_uid == old.st_uid && now.st_gid == old.st_gid;
}

// Writes the complete content held in staged over the file target itself,
// which keeps its inode and so every name, owner and attribute. The space is
// reserved first, so that a full disk fails before a byte is overwritten;
// then the bytes are copied with signals held off and the old tail is cut.
bool overwrite(int target, int staged)
{
    struct stat st;
    if (::fstat(staged, &st) != 0)
        return false;
    const off_t size = st.st_size;
    if (size > 0 && ::fallocate(target, FALLOC_FL_KEEP_SIZE, 0, size) != 0 && errno != EOPNOTSUPP)
        return false;
    QuietSignals quiet;
    if (::lseek(target, 0, SEEK_SET) != 0)
        return false;
    std::vector<char> buf(std::min<size_t>(static_cast<size_t>(size), size_t(1) << 20));
    for (off_t at = 0; at < size;) {
        const ssize_t got = ::pread(staged, buf.data(), buf.size(), at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            if (got == 0)
                errno = EIO;
            return false;
        }
        if (!writeAll(target, buf.data(), static_cast<size_t>(got)))
            return false;
        at += got;
    }
    return ::ftruncate(target, size) == 0 && ::fsync(target) == 0;
}

// A regular file (old is its status and oldFd a descriptor open for writing
// on it), or a free name when old is null.
bool saveToRegular(const Entry& at, const struct stat* old, int oldFd, const Writer& writeContent)
{
    Temporary next(at);
    if (!next.create() || !writeContent(next.get()))
        return false;
    if (old && (old->st_nlink > 1 || !carryOver(oldFd, *old, next.get())))
        return overwrite(oldFd, next.get());
    return ::fsync(next.get()) == 0 && next.install(old != nullptr);
}

// A name that is a symbolic link to nothing: the new file goes where the
// link leads, and the link stays. Only the kernel knows, under its rules
// for links, where a file created through the name goes: create one empty,
// learn its name through the descriptor, and take it away again at once.
bool saveThroughDanglingLink(const char* fileName, const Writer& writeContent)
{
    Entry at;
    Fd probe;
    struct stat st;
    bool ours = false;
    // Without /proc the file made below could not be found again.
    if (::access("/proc/self/fd", X_OK) != 0)
        return false;
    {
        QuietSignals quiet;
        probe = ::open(fileName, O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0);
        std::string path;
        if (!probe || ::fstat(probe.get(), &st) != 0 || !pathOf(probe.get(), path) ||
            !locate(st, path, at))
            return false;
        // A file that appeared there meanwhile is not ours to remove: it is
        // replaced like any other.
        ours = S_ISREG(st.st_mode) && st.st_size == 0 && (st.st_mode & 07777) == 0 &&
            st.st_uid == ::geteuid() && st.st_nlink == 1;
        if (ours && ::unlinkat(at.dir.get(), at.name.c_str(), 0) != 0)
            return false;
    }
    if (ours)
        return saveToRegular(at, nullptr, -1, writeContent);
    return saveToRegular(at, &st, probe.get(), writeContent);
}

// A descriptor the process holds (standard output in a pipe or under a shell
// redirection) is written where it stands: reopening its name would truncate
// or replace what the descriptor refers to. A regular file written from
// where the descriptor stands (no O_APPEND) ends where the new content ends.
bool saveToHeld(int fd, const Writer& writeContent)
{
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags == -1 || !writeContent(fd))
        return false;
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return false;
    if ((flags & O_APPEND) || !S_ISREG(st.st_mode))
        return true;
    const off_t end = ::lseek(fd, 0, SEEK_CUR);
    return end >= 0 && (st.st_size <= end || ::ftruncate(fd, end) == 0);
}

// A device, a pipe or a socket: there is nothing to keep, write it directly.
bool saveToDevice(Fd& fd, const Writer& writeContent)
{
    return writeContent(fd.get()) && fd.close();
}

// The descriptor that a name such as /dev/stdout, /dev/fd/N or
// /proc/self/fd/N stands for, or -1 for any other name.
int descriptorName(const char* name)
{
    if (!std::strcmp(name, "/dev/stdout"))
        return 1;
    if (!std::strcmp(name, "/dev/stderr"))
        return 2;
    for (const char* prefix : { "/dev/fd/", "/proc/self/fd/" }) {
        const size_t length = std::strlen(prefix);
        if (std::strncmp(name, prefix, length) != 0)
            continue;
        long fd = 0;
        const char* p = name + length;
        for (; *p >= '0' && *p <= '9' && fd <= INT_MAX; ++p)
            fd = fd * 10 + (*p - '0');
        return *p == '\0' && p != name + length && fd <= INT_MAX ? static_cast<int>(fd) : -1;
    }
    return -1;
}

} // namespace

bool saveFile(const char* fileName, const Writer& writeContent)
{
    if (!fileName || !writeContent) {
        errno = EINVAL;
        return false;
    }
    const int held = descriptorName(fileName);
    if (held >= 0)
        return saveToHeld(held, writeContent);

    // Open the name as any writer would: the kernel follows a symbolic link
    // only where its rules allow (fs.protected_symlinks). A FIFO waits here
    // for its reader, as it does for every writer.
    const int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC;
    Fd fd(::open(fileName, flags | O_NOFOLLOW));
    const bool link = !fd && errno == ELOOP;
    if (link)
        fd = ::open(fileName, flags);
    if (!fd && errno == ENOENT && link)
        return saveThroughDanglingLink(fileName, writeContent);
    Entry at;
    if (!fd) {
        if (errno != ENOENT || !openEntry(fileName, at))
            return false;
        return saveToRegular(at, nullptr, -1, writeContent);
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0)
        return false;
    if (!S_ISREG(st.st_mode))
        return saveToDevice(fd, writeContent);
    std::string path = fileName;
    if ((link && !pathOf(fd.get(), path)) || !locate(st, path, at))
        return false;
    return saveToRegular(at, &st, fd.get(), writeContent);
}

std::string rawHeader(int width, int height, int maxValue)
{
    return "P5\n" + std::to_string(width) + "\n" + std::to_string(height) + "\n" +
        std::to_string(maxValue) + "\n";
}

bool sampleCount(int width, int height, size_t& count)
{
    const int64_t product = int64_t(width) * height;
    if (width < 0 || height < 0 || product > INT_MAX)
        return false;
    count = static_cast<size_t>(product);
    return true;
}

} // namespace detail

bool Pgm::save(const char* fileName, int width, int height, const unsigned char* data)
{
    return save(fileName, width, height, 255, data);
}

bool Pgm::save(const char* fileName, int width, int height, int maxValue, const unsigned char* data)
{
    size_t n = 0;
    if (!fileName || !data || !detail::sampleCount(width, height, n) || maxValue < 1 ||
        maxValue > 255) {
        errno = EINVAL;
        return false;
    }
    const std::string header = detail::rawHeader(width, height, maxValue);
    return detail::saveFile(fileName, [&](int fd) {
        return detail::writeAll(fd, header.data(), header.size()) && detail::writeAll(fd, data, n);
    });
}

} // namespace Image
