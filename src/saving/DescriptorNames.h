// The names a save writes to as the descriptor they stand for, where the
// descriptor stands: /dev/stdout, /dev/stderr, /dev/fd/N and /proc/self/fd/N.
// Header-only, so that the tools, which see only the library's public
// interface when linked, tell such targets as the library does.
#ifndef PGMVIEW_DESCRIPTORNAMES_H
#define PGMVIEW_DESCRIPTORNAMES_H

#include <climits>
#include <cstring>

namespace Image {
namespace saving {

// The descriptor that such a name stands for, or -1 for any other name.
inline int descriptorName(const char* name)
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

} // namespace saving
} // namespace Image

#endif
