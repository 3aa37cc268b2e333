// What a raster takes of the bytes after the header, for a record's sample
// type: the fewest bytes that can hold it (its encoding's size rule,
// format/Encodings.h), and how the bytes of a raw raster land in a buffer
// and become samples. The one account of it for files, streams and blocks
// alike. Internal to the image library.
#ifndef PGMVIEW_PGMRASTER_H
#define PGMVIEW_PGMRASTER_H

#include "format/Encodings.h"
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
        : text(h.encoding->text()), serial(h.encoding->serial()), count(h.samples()),
          bytesEach(h.encoding->sampleBits(h.maxValue) / 8),
          needed(h.encoding->rasterBytes(h.layout())), encoding(h.encoding), layout(h.layout())
    {
    }
    // A raw raster of count samples of bytesEach bytes each.
    RasterBytes(int64_t samples, int bytesPerSample)
        : text(false), serial(false), count(samples), bytesEach(bytesPerSample),
          needed(samples * bytesPerSample)
    {
    }

    bool text; // a text raster
    bool serial; // read in order from the header's end (SerialBlocks)
    int64_t count; // samples
    // The fewest bytes a sample takes (the encoding's sample width): a raw
    // sample's own, a text sample's fewest.
    int bytesEach;
    // The fewest bytes after the header that hold the raster (the
    // encoding's size rule): nothing is allocated for a raster in fewer.
    int64_t needed;
    const format::Encoding* encoding = nullptr;
    format::Layout layout = {};

    int64_t need() const { return needed; }
    // Raw: of the available bytes after the header, those that are neither
    // the one that ends the header nor the raster's, which is the last of
    // them: passed over, not part of the image. 0 for text, for a raster read
    // in order from the header's end, and for a raster of no samples (nothing of the file is taken
    // for it).
    int64_t unusedIn(int64_t available) const
    {
        return text || serial || count == 0 || available <= need() ? 0 : available - need() - 1;
    }
    // Whole samples in the given bytes, as a reason counts them.
    int64_t samplesIn(int64_t bytes) const
    {
        return encoding ? encoding->samplesIn(layout, bytes) : (bytes > 0 ? bytes : 0) / bytesEach;
    }

    // Whether a file with the available bytes after its header can hold the
    // raster; false with the reason otherwise.
    bool fitsIn(int64_t available, ReadError& error) const
    {
        if (available >= need())
            return true;
        error = reason::rasterEnds(samplesIn(available), count, text);
        return false;
    }

    // Raw: one-byte samples of a wide record, gathered in the upper half of
    // a buffer of their number, then widened.
    bool widens() const
    {
        return !text && !serial && !SampleTraits<Sample>::narrow && bytesEach == 1;
    }
    // Raw: where the bytes of n samples are read to, in a buffer of n.
    char* landing(Sample* dest, size_t n) const
    {
        return reinterpret_cast<char*>(dest) + (widens() ? n : 0);
    }
    // Raw: the bytes of n samples, read to landing(dest, n), made samples
    // (most significant byte first). Two-byte samples may be made so in
    // pieces.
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
