#include "records/PgmBuffer.h"

#include <cstring>
#include <new>

#include <sys/mman.h>
#include <unistd.h>

// Memory given back to the kernel reads as 0, which valgrind cannot know:
// it is told, where its header is at hand. Outside valgrind this costs a few
// instructions.
#if defined(__has_include)
#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#define PGMVIEW_DEFINED(p, n) VALGRIND_MAKE_MEM_DEFINED(p, n)
#endif
#endif
#ifndef PGMVIEW_DEFINED
#define PGMVIEW_DEFINED(p, n) ((void)(p), (void)(n))
#endif

namespace Image {
namespace buffer {

namespace {

// Below this many bytes, writing zeros costs less than a system call.
constexpr size_t writtenBelow = 64 * 1024;

} // namespace

template <class Sample> Sample* allocate(size_t n)
{
    Sample* data = new (std::nothrow) Sample[n];
    if (data)
        adviseHugePages(data, n * sizeof(Sample));
    return data;
}

template unsigned char* allocate(size_t);
template uint16_t* allocate(size_t);

void zeroFill(void* p, size_t n)
{
    char* const begin = static_cast<char*>(p);
    if (n < writtenBelow) {
        std::memset(begin, 0, n);
        return;
    }
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    char* const first =
        reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(begin) + page - 1) & ~(page - 1));
    char* const last =
        reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(begin) + n) & ~(page - 1));
    if (last <= first) {
        std::memset(begin, 0, n);
        return;
    }
    std::memset(begin, 0, static_cast<size_t>(first - begin));
    std::memset(last, 0, static_cast<size_t>(begin + n - last));
    const size_t whole = static_cast<size_t>(last - first);
    // Private anonymous pages given back read as 0 (locked pages refuse).
    if (madvise(first, whole, MADV_DONTNEED) == 0)
        PGMVIEW_DEFINED(first, whole);
    else
        std::memset(first, 0, whole);
}

constexpr bool bigEndianHost = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;

// Eight at a time in a vector register.
void swapToHost(uint16_t* samples, size_t count)
{
    if (bigEndianHost)
        return;
    typedef uint16_t Lanes __attribute__((vector_size(16)));
    constexpr size_t lanes = sizeof(Lanes) / sizeof(uint16_t);
    size_t i = 0;
    for (; i + lanes <= count; i += lanes) {
        Lanes v;
        std::memcpy(&v, samples + i, sizeof v);
        v = (v << 8) | (v >> 8);
        std::memcpy(samples + i, &v, sizeof v);
    }
    for (; i < count; ++i)
        samples[i] = static_cast<uint16_t>(samples[i] << 8 | samples[i] >> 8);
}

// Working from the front, sample i lands on bytes 2i and 2i + 1, which hold
// nothing still to be read.
void widenInPlace(uint16_t* samples, size_t count)
{
    const unsigned char* narrow = reinterpret_cast<const unsigned char*>(samples) + count;
    for (size_t i = 0; i < count; ++i)
        samples[i] = narrow[i];
}

} // namespace buffer
} // namespace Image
