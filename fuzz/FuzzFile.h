// Hands fuzz input to Image::Pgm::read, which takes a file name: the bytes go
// into an in-memory file, named through /proc/self/fd; its descriptor serves
// Image::readImage.
#ifndef PGMVIEW_FUZZFILE_H
#define PGMVIEW_FUZZFILE_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

namespace fuzzfile {

inline void check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

// The descriptor of the in-memory file, at its start.
inline int memoryFile()
{
    static int fd = memfd_create("pgm-input", MFD_CLOEXEC);
    return fd;
}

// The name of an in-memory file holding exactly the given bytes.
inline const char* holding(const uint8_t* data, size_t size)
{
    const int fd = memoryFile();
    static std::string name = "/proc/self/fd/" + std::to_string(fd);
    check(fd >= 0 && ftruncate(fd, 0) == 0, "in-memory file");
    size_t done = 0;
    while (done < size) {
        const ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        check(n > 0, "writing the in-memory file");
        done += static_cast<size_t>(n);
    }
    return name.c_str();
}

} // namespace fuzzfile

#endif
