#include "PgmRead.h"

#include "PgmBuffer.h"
#include "PgmChars.h"
#include "PgmHeaderParse.h"
#include "PgmInput.h"
#include "PgmRaster.h"
#include "PgmReason.h"
#include "PgmScan.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace Image {
namespace reader {

namespace {

// Where the number that ends at a position of the chunk began: its sign or
// first digit. The carried offset is where a number running up to the end of
// the previous chunk began, or -1; offsets count from the start of the scan,
// and the chunk's first byte lies at the consumed offset.
int64_t numberStart(const char* chunk, size_t pos, int64_t consumed, int64_t carried)
{
    size_t i = pos;
    while (i > 0 && chars::isDigit(chunk[i - 1]))
        --i;
    if (i > 0 && (chunk[i - 1] == '+' || chunk[i - 1] == '-'))
        --i;
    return i == 0 && carried >= 0 ? carried : consumed + static_cast<int64_t>(i);
}

// Reads up to the given number of bytes at the stream's position; returns
// the bytes read.
size_t readBytes(std::streambuf& sb, char* dest, size_t n)
{
    try {
        const std::streamsize got = sb.sgetn(dest, static_cast<std::streamsize>(n));
        return got > 0 ? static_cast<size_t>(got) : 0;
    } catch (...) {
        return 0; // a failing read on a file buffer that throws
    }
}

} // namespace

// Bytes from the stream's position to the end of the file, leaving the
// position where it was; -1 when the stream cannot seek.
int64_t bytesLeft(std::streambuf& sb)
{
    const std::streamoff here = sb.pubseekoff(0, std::ios_base::cur, std::ios_base::in);
    if (here < 0)
        return -1;
    const std::streamoff end = sb.pubseekoff(0, std::ios_base::end, std::ios_base::in);
    if (end < 0 || sb.pubseekpos(here, std::ios_base::in) != here)
        return -1;
    return end - here;
}

template <class Sample>
bool loadFile(FileInput& in, int64_t available, const header::Header& h, Loaded<Sample>& out,
    ReadError& error)
{
    const RasterBytes<Sample> raster(h);
    // Never allocate what the file cannot fill.
    if (!raster.fitsIn(available, error))
        return false;
    const size_t n = static_cast<size_t>(raster.count);
    Sample* data = buffer::allocate<Sample>(n);
    if (!data) {
        error = noMemoryFor<Sample>(h.width, h.height);
        return false;
    }
    out = { h.width, h.height, h.maxValue, data };

    if (!raster.text) {
        const int64_t got = readRaw(in, data, n, raster.bytesEach);
        if (got == raster.count)
            return true;
        error = reason::rasterEnds(std::max<int64_t>(got, 0), raster.count, false);
        return false;
    }
    const TextScan scan = readText(in, data, n);
    if (scan.done && !scan.readError)
        return true;
    error = textFailure<Sample>(scan, h);
    return false;
}

template <class Sample> TextScan readText(std::streambuf& sb, Sample* dest, size_t count)
{
    TextScan result;
    const std::streamoff start = sb.pubseekoff(0, std::ios_base::cur, std::ios_base::in);
    // The scanner keeps its state from one chunk to the next, so a number or
    // a comment may be split anywhere.
    scan::AsciiScanner<Sample> scanner(dest, count);
    // A small file needs no more than its own size.
    const int64_t left = bytesLeft(sb);
    const size_t chunkBytes = left >= 0 && left < static_cast<int64_t>(scan::chunkBytes)
        ? static_cast<size_t>(left) + 1
        : scan::chunkBytes;
    std::unique_ptr<char[]> chunk(new (std::nothrow) char[chunkBytes]);
    if (!chunk) {
        scanner.clearRest();
        result.noMemory = true;
        return result;
    }
    int64_t consumed = 0; // bytes of the stream before chunk[0]
    int64_t carried = -1; // where a number at the end of the last chunk began
    size_t held = 0;
    size_t pos = 0;
    bool atEnd = false;
    for (;;) {
        pos = scanner.scan(chunk.get(), held, atEnd);
        if (scanner.status() != scan::Status::More)
            break;
        carried = held ? numberStart(chunk.get(), held, consumed, carried) : carried;
        if (carried == consumed + static_cast<int64_t>(held))
            carried = -1; // no number at the end of the chunk
        consumed += static_cast<int64_t>(held);
        std::streamsize got = 0;
        try {
            // What the input has: a stream's writer may hold it open after
            // the last sample, which must not be waited for.
            got = takeSome(sb, chunk.get(), static_cast<std::streamsize>(chunkBytes));
        } catch (...) {
            result.readError = true; // a failing read on a file buffer that throws
            pos = 0;
            break;
        }
        held = got > 0 ? static_cast<size_t>(got) : 0;
        atEnd = got <= 0;
    }

    result.stop = static_cast<size_t>(consumed) + pos;
    // Leave the stream directly after the last byte the scan needed.
    if (start >= 0)
        sb.pubseekpos(start + static_cast<std::streamoff>(result.stop), std::ios_base::in);
    result.metEnd = scanner.metEnd();
    result.done = scanner.status() == scan::Status::Done;
    result.stored = scanner.stored();
    if (scanner.failure() == scan::Failure::BadByte) {
        result.badAt = static_cast<int64_t>(result.stop);
    } else if (scanner.failure() == scan::Failure::OutOfRange) {
        result.outOfRange = true;
        result.badAt = numberStart(chunk.get(), pos, consumed, carried);
    }
    if (!result.done)
        scanner.clearRest();
    return result;
}

template <class Sample> ReadError textFailure(const TextScan& scan, const header::Header& h)
{
    using T = SampleTraits<Sample>;
    const int64_t count = h.samples();
    const int64_t stored = static_cast<int64_t>(scan.stored);
    if (scan.noMemory)
        return noMemoryFor<Sample>(h.width, h.height);
    if (scan.badAt < 0)
        return reason::rasterEnds(stored, count, false);
    if (scan.outOfRange)
        return reason::sampleRange(
            stored, count, h.end + scan.badAt, T::lowestSample, T::highestSample);
    return reason::badSample(stored, count, h.end + scan.badAt);
}

template <class Sample>
int64_t readRaw(std::streambuf& sb, Sample* dest, size_t count, int bytesPerSample)
{
    if (count == 0)
        return 0;
    const RasterBytes<Sample> raster(static_cast<int64_t>(count), bytesPerSample);
    const size_t bytes = static_cast<size_t>(raster.need());
    // The raster is the last bytes of the file, which must all lie after the
    // header.
    const std::streamoff here = sb.pubseekoff(0, std::ios_base::cur, std::ios_base::in);
    const std::streamoff end = here >= 0
        ? std::streamoff(sb.pubseekoff(0, std::ios_base::end, std::ios_base::in))
        : std::streamoff(-1);
    if (here < 0 || end < 0 || end - here < static_cast<std::streamoff>(bytes)) {
        buffer::zeroFill(dest, count * sizeof(Sample));
        return -1;
    }
    const std::streamoff from = end - static_cast<std::streamoff>(bytes);
    if (sb.pubseekpos(from, std::ios_base::in) != from) {
        buffer::zeroFill(dest, count * sizeof(Sample));
        return 0;
    }
    char* const raw = raster.landing(dest, count);
    size_t got = 0;
    if (raster.bytesEach == 1) {
        got = readBytes(sb, raw, count);
        if (got == count)
            raster.toSamples(dest, count);
        else if (raster.widens())
            buffer::zeroFill(dest, count * sizeof(Sample)); // nothing widened yet
    } else {
        // A block at a time, made samples while the block is in the cache.
        constexpr size_t block = 1 << 20;
        for (size_t done = 0; done < bytes;) {
            const size_t want = std::min(block, bytes - done);
            const size_t taken = readBytes(sb, raw + done, want);
            raster.toSamples(dest + done / 2, taken / 2);
            got += taken / 2;
            done += taken;
            if (taken < want)
                break;
        }
    }
    if (got < count && !(raster.widens()))
        buffer::zeroFill(dest + got, (count - got) * sizeof(Sample));
    return static_cast<int64_t>(got);
}

template TextScan readText(std::streambuf&, unsigned char*, size_t);
template TextScan readText(std::streambuf&, uint16_t*, size_t);
template ReadError textFailure<unsigned char>(const TextScan&, const header::Header&);
template ReadError textFailure<uint16_t>(const TextScan&, const header::Header&);
template int64_t readRaw(std::streambuf&, unsigned char*, size_t, int);
template int64_t readRaw(std::streambuf&, uint16_t*, size_t, int);
template bool loadFile(
    FileInput&, int64_t, const header::Header&, Loaded<unsigned char>&, ReadError&);
template bool loadFile(FileInput&, int64_t, const header::Header&, Loaded<uint16_t>&, ReadError&);

} // namespace reader
} // namespace Image
