// Writing "P5" files: Image::Pgm::save and the ways a file reaches its target.
#include "PgmSave.h"
#include "Pgm.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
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

// Closes fd and keeps errno as it was: for clean-up after a failure.
void closeQuietly(int fd)
{
    const int saved = errno;
    ::close(fd);
    errno = saved;
}

// Creates a new file beside target, named after it, for writing. Its mode is
// 0666 less the umask, as for any newly created file.
int createTemporary(const std::string& target, std::string& name)
{
    // A long file name leaves no room for a suffix: use a short one then.
    const size_t slash = target.rfind('/');
    const size_t dirLength = slash == std::string::npos ? 0 : slash + 1;
    const std::string stem =
        target.size() - dirLength > 200 ? target.substr(0, dirLength) + ".pgm" : target;
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[48];
        std::snprintf(suffix, sizeof suffix, ".%ld.%u.tmp", static_cast<long>(getpid()), counter++);
        name = stem + suffix;
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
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

// A descriptor the process holds (standard output in a pipe or under a shell
// redirection) is written where it stands: reopening its name would truncate
// or replace what the descriptor refers to.
bool saveToHeld(int fd, const Writer& writeContent)
{
    return ::fcntl(fd, F_GETFL) != -1 && writeContent(fd);
}

// A device or a pipe: there is nothing to keep, write it directly.
bool saveToDevice(const std::string& target, const Writer& writeContent)
{
    const int fd = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
        return false;
    if (!writeContent(fd)) {
        closeQuietly(fd);
        return false;
    }
    return ::close(fd) == 0;
}

// A regular file is replaced only once its successor is complete on disk.
bool saveToRegular(const std::string& target, const struct stat* old, const Writer& writeContent)
{
    if (old && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
        return false;
    std::string temporary;
    const int fd = createTemporary(target, temporary);
    if (fd < 0)
        return false;
    bool ok = true;
    if (old) {
        // Keep the old file's mode, and its owner where the caller may.
        ok = ::fchmod(fd, old->st_mode & 07777) == 0 &&
            (::fchown(fd, old->st_uid, old->st_gid) == 0 || errno == EPERM);
    }
    ok = ok && writeContent(fd) && ::fsync(fd) == 0;
    if (ok)
        ok = ::close(fd) == 0;
    else
        closeQuietly(fd);
    ok = ok && ::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) {
        const int saved = errno;
        ::unlink(temporary.c_str());
        errno = saved;
    }
    return ok;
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

    // Write through a symbolic link to the file it names.
    std::string target = fileName;
    struct stat st;
    if (::lstat(fileName, &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* resolved = ::realpath(fileName, nullptr)) {
            target = resolved;
            std::free(resolved);
        }
    }
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (!exists && errno != ENOENT)
        return false;
    if (exists && !S_ISREG(st.st_mode))
        return saveToDevice(target, writeContent);
    return saveToRegular(target, exists ? &st : nullptr, writeContent);
}

} // namespace detail

bool Pgm::save(const char* fileName, int width, int height, const unsigned char* data)
{
    const int64_t pixels = int64_t(width) * height;
    if (!fileName || !data || width < 0 || height < 0 || pixels > INT_MAX) {
        errno = EINVAL;
        return false;
    }
    const size_t n = static_cast<size_t>(pixels);
    const std::string header =
        "P5\n" + std::to_string(width) + "\n" + std::to_string(height) + "\n255\n";
    return detail::saveFile(fileName, [&](int fd) {
        return detail::writeAll(fd, header.data(), header.size()) && detail::writeAll(fd, data, n);
    });
}

} // namespace Image
