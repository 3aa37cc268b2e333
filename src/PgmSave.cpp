// Writing "P5" files: Image::Pgm::save and the ways it reaches its target.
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

namespace {

bool writeAll(int fd, const unsigned char* p, size_t n)
{
    while (n > 0) {
        const ssize_t done = ::write(fd, p, n);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        p += done;
        n -= static_cast<size_t>(done);
    }
    return true;
}

bool writeImage(int fd, const std::string& header, const unsigned char* pixels, size_t n)
{
    return writeAll(fd, reinterpret_cast<const unsigned char*>(header.data()), header.size()) &&
        writeAll(fd, pixels, n);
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

} // namespace

bool Pgm::save(const char* fileName, int width, int height, const unsigned char* data)
{
    if (!fileName || !data)
        return false;
    const int64_t pixels = int64_t(width) * height;
    if (width < 0 || height < 0 || pixels > INT_MAX)
        return false;
    const size_t n = static_cast<size_t>(pixels);
    const std::string header =
        "P5\n" + std::to_string(width) + "\n" + std::to_string(height) + "\n255\n";

    // A descriptor the process holds (standard output in a pipe or under a
    // shell redirection) is written where it stands: reopening its name
    // would truncate or replace what the descriptor refers to.
    const int held = descriptorName(fileName);
    if (held >= 0)
        return ::fcntl(held, F_GETFL) != -1 && writeImage(held, header, data, n);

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

    if (exists && !S_ISREG(st.st_mode)) {
        // A device or a pipe: there is nothing to keep, write it directly.
        const int fd = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd < 0)
            return false;
        const bool written = writeImage(fd, header, data, n);
        return ::close(fd) == 0 && written;
    }

    // A regular file is replaced only once its successor is complete on disk.
    if (exists && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
        return false;
    std::string temporary;
    const int fd = createTemporary(target, temporary);
    if (fd < 0)
        return false;
    bool ok = true;
    if (exists) {
        // Keep the old file's mode, and its owner where the caller may.
        ok = ::fchmod(fd, st.st_mode & 07777) == 0 &&
            (::fchown(fd, st.st_uid, st.st_gid) == 0 || errno == EPERM);
    }
    ok = ok && writeImage(fd, header, data, n) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok)
        ::unlink(temporary.c_str());
    return ok;
}

} // namespace Image
