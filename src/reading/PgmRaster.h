// What a raster takes of the bytes after the header, for a record's sample
// type: the fewest bytes that can hold it, and how the bytes of a "P5" raster
// land in a buffer and become samples. The one account of it for files,
// streams and blocks alike. Internal to the image library.
#ifndef PGMVIEW_PGMRASTER_H
#define PGMVIEW_PGMRASTER_H

#include "format/PgmSampleTraits.h"
#include "reading/PgmHeaderParse.h"
#include "reading/PgmReason.h"
#include "records/PgmBuffer.h"

#include <cstddef>
#include <cstdint>

namespace Image {
namespace reader {

template <class Sample> struct RasterBytes {
    explicit RasterBytes(const header::Header& h)
        : text(h.encoding == header::Encoding::Text), count(h.samples()),
          bytesEach(text ? 2 : SampleTraits<Sample>::rawBytes(h.maxValue))
    {
    }
    // A "P5" raster of count samples of bytesEach bytes each.
    RasterBytes(int64_t samples, int bytesPerSample)
        : text(false), count(samples), bytesEach(bytesPerSample)
    {
    }

    bool text; // a "P2" raster
    int64_t count; // samples
    // The fewest bytes a sample takes: a "P5" sample's one or two, a "P2"
    // sample's digit and the byte before the next one (the first sample's is
    // the byte after the maximum value).
    int bytesEach;

    // The fewest bytes after the header that hold the raster: nothing is
    // allocated for a raster in fewer.
    int64_t need() const { return count * bytesEach; }
    // "P5": of the available bytes after the header, those that are neither
    // the one that ends the header nor the raster's, which is the last of
    // them: passed over, not part of the image. 0 for "P2", and for a raster
    // of no samples (nothing of the file is taken for it).
    int64_t unusedIn(int64_t available) const
    {
        return text || count == 0 || available <= need() ? 0 : available - need() - 1;
    }
    // Whole samples in the given bytes, as a reason counts them.
    int64_t samplesIn(int64_t bytes) const { return (bytes > 0 ? bytes : 0) / bytesEach; }

    // Whether a file with the available bytes after its header can hold the
    // raster; false with the reason otherwise.
    bool fitsIn(int64_t available, ReadError& error) const
    {
        if (available >= need())
            return true;
        error = reason::rasterEnds(samplesIn(available), count, text);
        return false;
    }

    // "P5": one-byte samples of a wide record, gathered in the upper half of
    // a buffer of their number, then widened.
    bool widens() const { return !text && !SampleTraits<Sample>::narrow && bytesEach == 1; }
    // "P5": where the bytes of n samples are read to, in a buffer of n.
    char* landing(Sample* dest, size_t n) const
    {
        return reinterpret_cast<char*>(dest) + (widens() ? n : 0);
    }
    // "P5": the bytes of n samples, read to landing(dest, n), made samples.
    // Two-byte samples may be made so in pieces.
    void toSamples(Sample* dest, size_t n) const
    {
        if constexpr (!SampleTraits<Sample>::narrow) {
            if (widens())
                buffer::widenInPlace(dest, n);
            else
                buffer::swapToHost(dest, n);
        } else {
            (void)dest;
            (void)n;
        }
    }
};

} // namespace reader
} // namespace Image

#endif
