#include "PgmRead.h"

#include "PgmBuffer.h"
#include "PgmChars.h"
#include "PgmHeaderParse.h"
#include "PgmInput.h"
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

// The raster of a file after its header, at the input's position; the file
// holds the available bytes from there on.
template <class Sample>
bool loadFile(FileInput& in, int64_t available, const header::Header& h, Loaded<Sample>& out,
    ReadError& error)
{
    const bool text = h.encoding == header::Encoding::Text;
    const int64_t count = h.samples();
    const int bytesPerSample = SampleTraits<Sample>::rawBytes(h.maxValue);
    // Every "P2" sample needs a digit and a byte before the next one (the
    // first sample's is the byte after the maximum value), every "P5" sample
    // its bytes: never allocate what the file cannot fill.
    if (available < (text ? 2 : bytesPerSample) * count) {
        error = text
            ? reason::rasterEnds(std::max<int64_t>(available, 0) / 2, count, true)
            : reason::rasterEnds(std::max<int64_t>(available, 0) / bytesPerSample, count, false);
        return false;
    }
    const size_t n = static_cast<size_t>(count);
    Sample* data = buffer::allocate<Sample>(n);
    if (!data) {
        error = noMemoryFor<Sample>(h.width, h.height);
        return false;
    }
    out = { h.width, h.height, h.maxValue, data };

    if (!text) {
        const int64_t got = readRaw(in, data, n, bytesPerSample);
        if (got == count)
            return true;
        error = reason::rasterEnds(std::max<int64_t>(got, 0), count, false);
        return false;
    }
    const TextScan scan = readText(in, data, n);
    if (scan.done && !scan.readError)
        return true;
    error = textFailure<Sample>(scan, h);
    return false;
}

// The raster after the header, from a file or a stream.
template <class Sample>
bool loadRaster(FileInput& in, const header::Header& h, Loaded<Sample>& out, ReadError& error)
{
    // A stream is known as one when it cannot tell its position.
    const int64_t available = bytesLeft(in);
    if (in.isStream())
        return loadStream(in, h, out, error);
    return loadFile(in, available, h, out, error);
}

template <class Sample>
bool load(FileInput& in, const Fields<Sample>& record, const header::Header& h, ReadError& error)
{
    Loaded<Sample> loaded;
    const bool ok = loadRaster(in, h, loaded, error);
    record.take(loaded);
    return ok;
}

// Hands the input to the parser. A failed system call is the reason,
// whatever the parser made of the bytes it did not get.
template <class Parse> bool parseInput(FileInput& in, ReadError& error, Parse parse)
{
    const bool ok = in.isOpen() && parse(in);
    if (in.error()) {
        error = reason::system(in.error());
        return false;
    }
    return ok;
}

// Opens the named file and hands it to the parser.
template <class Parse> bool parseFile(const char* fileName, ReadError& error, Parse parse)
{
    error = ReadError();
    if (!fileName) {
        error = reason::noFileName();
        return false;
    }
    FileInput in(fileName);
    return parseInput(in, error, parse);
}

PgmHeader publicHeader(const header::Header& h)
{
    PgmHeader out;
    out.encoding = h.encoding == header::Encoding::Text ? '2' : '5';
    out.width = h.width;
    out.height = h.height;
    out.maxValue = h.maxValue;
    return out;
}

} // namespace

template <class Sample>
bool readRecord(const char* fileName, const Fields<Sample>& record, ReadError& error)
{
    return parseFile(fileName, error, [&](FileInput& in) {
        header::Header h;
        return header::read(in, maxValuesOf<Sample>(), h, error) && load(in, record, h, error);
    });
}

bool readEither(FileInput& in, const Fields<unsigned char>& narrow, const Fields<uint16_t>& wide,
    PgmHeader& header, ReadError& error)
{
    header = PgmHeader();
    error = ReadError();
    return parseInput(in, error, [&](FileInput& input) {
        header::Header h;
        if (!header::read(input, eitherRecord, h, error))
            return false;
        header = publicHeader(h);
        return needsWideRecord(h.maxValue) ? load(input, wide, h, error)
                                           : load(input, narrow, h, error);
    });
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
    const size_t bytes = count * static_cast<size_t>(bytesPerSample);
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
    char* const raw = reinterpret_cast<char*>(dest);
    size_t got = 0;
    if constexpr (SampleTraits<Sample>::narrow) {
        got = readBytes(sb, raw, count);
    } else if (bytesPerSample == 1) {
        got = readBytes(sb, raw + count, count);
        buffer::widenInPlace(dest, got);
    } else {
        // A block at a time, swapped while the block is in the cache.
        constexpr size_t block = 1 << 20;
        for (size_t done = 0; done < bytes;) {
            const size_t want = std::min(block, bytes - done);
            const size_t taken = readBytes(sb, raw + done, want);
            buffer::swapToHost(dest + done / 2, taken / 2);
            got += taken / 2;
            done += taken;
            if (taken < want)
                break;
        }
    }
    buffer::zeroFill(dest + got, (count - got) * sizeof(Sample));
    return static_cast<int64_t>(got);
}

template bool readRecord(const char*, const Fields<unsigned char>&, ReadError&);
template bool readRecord(const char*, const Fields<uint16_t>&, ReadError&);
template TextScan readText(std::streambuf&, unsigned char*, size_t);
template TextScan readText(std::streambuf&, uint16_t*, size_t);
template ReadError textFailure<unsigned char>(const TextScan&, const header::Header&);
template ReadError textFailure<uint16_t>(const TextScan&, const header::Header&);
template int64_t readRaw(std::streambuf&, unsigned char*, size_t, int);
template int64_t readRaw(std::streambuf&, uint16_t*, size_t, int);

} // namespace reader

bool needsWideRecord(const PgmHeader& header) { return needsWideRecord(header.maxValue); }

bool readHeader(const char* fileName, PgmHeader& out, ReadError& error)
{
    out = PgmHeader();
    header::Header h;
    if (!reader::parseFile(fileName, error,
            [&](FileInput& in) { return header::read(in, eitherRecord, h, error); }))
        return false;
    out = reader::publicHeader(h);
    return true;
}

// The header once, then the record it calls for, from the one open input.
bool readImage(const char* fileName, Pgm& narrow, Pgm16& wide, PgmHeader& header, ReadError& error)
{
    narrow.init();
    wide.init();
    header = PgmHeader();
    if (!fileName) {
        error = reason::noFileName();
        return false;
    }
    FileInput in(fileName);
    return reader::readEither(in,
        { narrow.width, narrow.height, narrow.maxValue, narrow.dataSize, narrow.data },
        { wide.width, wide.height, wide.maxValue, wide.sampleCount, wide.data }, header, error);
}

bool readImage(int fd, Pgm& narrow, Pgm16& wide, PgmHeader& header, ReadError& error)
{
    narrow.init();
    wide.init();
    FileInput in(fd);
    return reader::readEither(in,
        { narrow.width, narrow.height, narrow.maxValue, narrow.dataSize, narrow.data },
        { wide.width, wide.height, wide.maxValue, wide.sampleCount, wide.data }, header, error);
}

} // namespace Image
