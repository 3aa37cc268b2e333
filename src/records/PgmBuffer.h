// The pixel buffer of a read: allocated so that filling it is cheap, cleared
// without touching pages that nothing reached, and raw "P5" bytes turned into
// samples in place. Internal to the image library.
#ifndef PGMVIEW_PGMBUFFER_H
#define PGMVIEW_PGMBUFFER_H

#include <cstddef>
#include <cstdint>

#include <sys/mman.h>

namespace Image {
namespace buffer {

// Asks for 2 MiB pages for the n bytes at p, where the kernel allows them:
// filling a large fresh buffer is otherwise dominated by 4 KiB page faults.
// Inline, so that the tools' own large buffers (pgmconv's rescaled copy) take
// it too.
inline void adviseHugePages(void* p, size_t n)
{
#ifdef MADV_HUGEPAGE
    const uintptr_t huge = uintptr_t(2) << 20;
    if (n < 4 * huge)
        return;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + huge - 1) & ~(huge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + n) & ~(huge - 1);
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)p;
    (void)n;
#endif
}

// A buffer of the given number of samples for a record, released with
// delete[]; null when there is no memory for it. Its contents are undefined.
template <class Sample> Sample* allocate(size_t n);

// Sets a range of bytes to 0. Whole pages of a large range are given back to
// the kernel instead of written (they read as 0 from then on), so that pages
// that no sample reached are never committed. The range must be memory of the
// process's own heap or anonymous mappings, as a buffer from allocate is.
void zeroFill(void* p, size_t n);

// Two-byte samples, most significant first, to host order in place.
void swapToHost(uint16_t* samples, size_t count);

// One-byte samples held in the upper half of the buffer (from the byte at
// the sample count on) to the whole buffer, in place.
void widenInPlace(uint16_t* samples, size_t count);

} // namespace buffer
} // namespace Image

#endif
