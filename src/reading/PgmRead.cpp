#include "reading/PgmRead.h"

#include "format/PgmChars.h"
#include "reading/PgmHeaderParse.h"
#include "reading/PgmInput.h"
#include "reading/PgmRaster.h"
#include "reading/PgmReadAhead.h"
#include "reading/PgmReason.h"
#include "reading/PgmScan.h"
#include "records/PgmBuffer.h"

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
// and the chunk's first byte lies at the consumed offset. Only digits from
// the chunk's start on go on with that number: a sign there starts one.
int64_t numberStart(const char* chunk, size_t pos, int64_t consumed, int64_t carried)
{
    size_t i = pos;
    while (i > 0 && chars::isDigit(chunk[i - 1]))
        --i;
    if (i == 0 && carried >= 0)
        return carried;
    if (i > 0 && (chunk[i - 1] == '+' || chunk[i - 1] == '-'))
        --i;
    return consumed + static_cast<int64_t>(i);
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

template <class Sample> Sample* obtain(size_t n, Spare<Sample>* spare)
{
    Sample* const kept = spare ? spare->take(n) : nullptr;
    return kept ? kept : buffer::allocate<Sample>(n);
}

template <class Sample>
bool startRaster(
    const header::Header& h, size_t n, Loaded<Sample>& out, ReadError& error, Spare<Sample>* spare)
{
    Sample* data = obtain(n, spare);
    if (!data) {
        error = noMemoryFor<Sample>(h.width, h.height);
        return false;
    }
    out = { h.width, h.height, h.maxValue, data };
    return true;
}

template <class Sample>
bool loadFile(FileInput& in, int64_t available, const header::Header& h, TextRule rule,
    Loaded<Sample>& out, ReadError& error, Spare<Sample>* spare)
{
    const RasterBytes<Sample> raster(h);
    // Never allocate what the file cannot fill.
    if (!raster.fitsIn(available, error))
        return false;
    const size_t n = static_cast<size_t>(raster.count);
    if (!startRaster(h, n, out, error, spare))
        return false;
    Sample* const data = out.data;

    if (!raster.text) {
        const int64_t got = readRaw(in, data, n, raster.bytesEach);
        if (got == raster.count) {
            out.unused = raster.unusedIn(available);
            return true;
        }
        error = reason::rasterEnds(std::max<int64_t>(got, 0), raster.count, false);
        return false;
    }
    const TextScan scan = readText(in, data, n, rule);
    if (scan.done && !scan.readError)
        return true;
    error = textFailure<Sample>(scan, h);
    return false;
}

template <class Sample>
TextBlocks<Sample>::TextBlocks(std::streambuf& sb, size_t count, TextRule rule)
    : sb_(sb), count_(count), rule_(rule), chunkBytes_(scan::chunkBytes)
{
    result_.rule = rule;
    // A small file needs no more than its own size.
    const int64_t left = bytesLeft(sb);
    if (left >= 0 && left < static_cast<int64_t>(scan::chunkBytes))
        chunkBytes_ = static_cast<size_t>(left) + 1;
    // A stream's raster has at least about two bytes a sample.
    const int64_t ahead = left >= 0 ? left : 2 * static_cast<int64_t>(count);
    const int64_t from = left >= 0 ? readAheadFrom : readAheadStreamsFrom;
    if (auto* chunks = dynamic_cast<ChunkInput*>(&sb); chunks && ahead >= from) {
        ahead_.reset(new (std::nothrow)
                ReadAhead(*chunks, std::min(chunkBytes_, aheadChunkBytes), left < 0));
        if (ahead_ && ahead_->started())
            return;
        ahead_.reset(); // no thread or no memory for it: read as it comes
    }
    chunk_.reset(new (std::nothrow) char[chunkBytes_]);
    cur_ = chunk_.get();
}

template <class Sample> TextBlocks<Sample>::~TextBlocks() = default;

template <class Sample> size_t TextBlocks<Sample>::next(Sample* dest, size_t n)
{
    // The first block is scanned even for no samples: it passes over what
    // stands before the first sample.
    if (ended_ || (started_ && n == 0))
        return 0;
    n = std::min(n, count_ - stored_);
    scan::AsciiScanner<Sample> scanner(dest, n, started_, rule_);
    started_ = true;
    if (!cur_ && !ahead_) {
        result_.noMemory = true;
        end(scanner);
        return 0;
    }
    for (;;) {
        pos_ += scanner.scan(cur_ + pos_, held_ - pos_, atEnd_);
        if (scanner.status() != scan::Status::More)
            break;
        carried_ = held_ ? numberStart(cur_, held_, consumed_, carried_) : carried_;
        if (carried_ == consumed_ + static_cast<int64_t>(held_))
            carried_ = -1; // no number at the end of the chunk
        consumed_ += static_cast<int64_t>(held_);
        held_ = pos_ = 0;
        std::streamsize got = 0;
        if (ahead_) {
            const ReadAhead::Chunk chunk = ahead_->next();
            if (chunk.threw) {
                result_.readError = true;
                end(scanner);
                return scanner.stored();
            }
            cur_ = chunk.bytes;
            got = static_cast<std::streamsize>(chunk.size);
        } else {
            try {
                // What the input has: a stream's writer may hold it open
                // after the last sample, which must not be waited for.
                got = takeSome(sb_, chunk_.get(), static_cast<std::streamsize>(chunkBytes_));
            } catch (...) {
                result_.readError = true; // a failing read on a file buffer that throws
                end(scanner);
                return scanner.stored();
            }
        }
        held_ = got > 0 ? static_cast<size_t>(got) : 0;
        atEnd_ = got <= 0;
    }
    stored_ += scanner.stored();
    if (scanner.status() != scan::Status::Done || stored_ == count_)
        end(scanner);
    return scanner.stored();
}

template <class Sample>
template <class Scanner>
void TextBlocks<Sample>::end(const Scanner& scanner)
{
    ended_ = true;
    if (result_.readError)
        stored_ += scanner.stored();
    result_.stop = static_cast<size_t>(consumed_) + pos_;
    result_.metEnd = scanner.metEnd();
    result_.done = scanner.status() == scan::Status::Done && stored_ == count_ &&
        !result_.noMemory && !result_.readError;
    result_.stored = stored_;
    if (scanner.failure() == scan::Failure::BadByte) {
        result_.badAt = static_cast<int64_t>(result_.stop);
    } else if (scanner.failure() == scan::Failure::OutOfRange) {
        result_.outOfRange = true;
        result_.badAt = numberStart(cur_, pos_, consumed_, carried_);
    }
    // The input is the caller's again.
    ahead_.reset();
    cur_ = nullptr;
}

template <class Sample>
TextScan readText(std::streambuf& sb, Sample* dest, size_t count, TextRule rule)
{
    const std::streamoff start = sb.pubseekoff(0, std::ios_base::cur, std::ios_base::in);
    TextBlocks<Sample> blocks(sb, count, rule);
    blocks.next(dest, count);
    const TextScan& result = blocks.result();
    // Leave the stream directly after the last byte the scan needed.
    if (start >= 0)
        sb.pubseekpos(start + static_cast<std::streamoff>(result.stop), std::ios_base::in);
    if (!result.done)
        buffer::zeroFill(dest + result.stored, (count - result.stored) * sizeof(Sample));
    return result;
}

template <class Sample> ReadError textFailure(const TextScan& scan, const header::Header& h)
{
    const SampleRange range = textRange<Sample>(scan.rule);
    const int64_t count = h.samples();
    const int64_t stored = static_cast<int64_t>(scan.stored);
    if (scan.noMemory)
        return noMemoryFor<Sample>(h.width, h.height);
    if (scan.badAt < 0)
        return reason::rasterEnds(stored, count, false);
    if (scan.outOfRange)
        return reason::sampleRange(stored, count, h.end + scan.badAt, range.lowest, range.highest);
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

template class TextBlocks<unsigned char>;
template class TextBlocks<uint16_t>;
template TextScan readText(std::streambuf&, unsigned char*, size_t, TextRule);
template TextScan readText(std::streambuf&, uint16_t*, size_t, TextRule);
template ReadError textFailure<unsigned char>(const TextScan&, const header::Header&);
template ReadError textFailure<uint16_t>(const TextScan&, const header::Header&);
template int64_t readRaw(std::streambuf&, unsigned char*, size_t, int);
template int64_t readRaw(std::streambuf&, uint16_t*, size_t, int);
template unsigned char* obtain(size_t, Spare<unsigned char>*);
template uint16_t* obtain(size_t, Spare<uint16_t>*);
template bool startRaster(
    const header::Header&, size_t, Loaded<unsigned char>&, ReadError&, Spare<unsigned char>*);
template bool startRaster(
    const header::Header&, size_t, Loaded<uint16_t>&, ReadError&, Spare<uint16_t>*);
template bool loadFile(FileInput&, int64_t, const header::Header&, TextRule, Loaded<unsigned char>&,
    ReadError&, Spare<unsigned char>*);
template bool loadFile(FileInput&, int64_t, const header::Header&, TextRule, Loaded<uint16_t>&,
    ReadError&, Spare<uint16_t>*);

} // namespace reader
} // namespace Image
