/*
 * Turns the bytes after an image header into samples, in order, a block at a time.
 * SerialBlocks::next either reads raw samples straight into the caller's buffer or refills a chunk
 * and lets decode choose the loop for its layout. The place in the chunk and a half-taken comment,
 * byte or tuple are kept in members, so a read or a block may end anywhere and the next goes on
 * from there. When reading ends, end() settles the result, from which the failure functions make
 * an error. loadSerialFile joins these steps for a whole file.
 */
#include "reading/PgmSerial.h"

#include "format/PgmChars.h"
#include "reading/PgmInput.h"
#include "reading/PgmRaster.h"
#include "reading/PgmReason.h"
#include "reading/PgmStream.h"
#include "records/PgmBuffer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

namespace Image {
namespace reader {

namespace {

// Bytes read at a time, which stay in the cache while they are made
// samples: the raster's own where it is smaller.
constexpr size_t serialChunk = 256 * 1024;
// Two-byte samples read straight into the image at a time, then swapped.
constexpr size_t directBlock = 512 * 1024;

// The eight PBM samples of a byte of "P4" bits: 1 (white) for a 0 bit.
struct BitTable {
    std::array<std::array<unsigned char, 8>, 256> rows;
    constexpr BitTable() : rows()
    {
        // Bit 7 is the leftmost pixel, so it goes to entry 0: the byte 0xA0 (10100000) gives 0 1 0
        // 1 1 1 1 1.
        for (int b = 0; b < 256; ++b)
            for (int i = 0; i < 8; ++i)
                rows[b][i] = static_cast<unsigned char>(((b >> (7 - i)) & 1) ? 0 : 1);
    }
};
constexpr BitTable bitTable;

// The first sample of each of m tuples of the given bytes, most significant
// byte first.
template <int sampleBytes, int tupleBytes, class Sample>
void firstSamples(Sample* dest, const unsigned char* p, size_t m)
{
    // The bytes of a tuple after its first sample are stepped over unread. With two-byte samples,
    // 0x12 0x34 gives 0x1234, which is 4660.
    for (size_t i = 0; i < m; ++i) {
        const unsigned char* t = p + i * tupleBytes;
        if constexpr (sampleBytes == 1)
            dest[i] = t[0];
        else
            dest[i] = static_cast<Sample>(t[0] << 8 | t[1]);
    }
}

} // namespace

// Keeps a reference to the stream buffer, which must outlive the reader. The initialiser of need_
// reads form_, so form_ has to stay declared before it in the class.
template <class Sample>
SerialBlocks<Sample>::SerialBlocks(std::streambuf& sb, const header::Header& h)
    : sb_(sb), form_(h.encoding->raster), count_(static_cast<size_t>(h.samples())),
      need_(form_ == format::RasterForm::BitText ? 0 : h.encoding->rasterBytes(h.layout())),
      chunkBytes_(serialChunk)
{
    if (form_ == format::RasterForm::Bits) {
        lead_ = count_ > 0 ? 1 : 0;
        width_ = h.width;
    } else if (form_ == format::RasterForm::Tuples) {
        sampleBytes_ = format::rawBytes(*h.encoding, h.maxValue);
        tupleBytes_ = sampleBytes_ * h.depth;
    }
    // A small raster, or a small file, needs no more than its own size.
    if (need_ > 0 && need_ < static_cast<int64_t>(chunkBytes_))
        chunkBytes_ = static_cast<size_t>(need_);
    const int64_t left = bytesLeft(sb);
    // The extra byte keeps the chunk from being empty when nothing is left. It cannot make the
    // chunk larger than it was, since left is below the old size here.
    if (left >= 0 && left < static_cast<int64_t>(chunkBytes_))
        chunkBytes_ = static_cast<size_t>(left) + 1;
    // A failed allocation is not reported here: the null chunk is found by the first call of next,
    // which ends the read with noMemory.
    if (count_ > 0)
        chunk_.reset(new (std::nothrow) char[chunkBytes_]);
}

// A raster whose bytes are its samples as they stand (one-byte samples, a
// pixel each) or swapped in place: read straight into the samples.
template <class Sample> bool SerialBlocks<Sample>::direct() const
{
    // With an alpha in the tuple, tupleBytes_ is twice sampleBytes_, and the samples are not side
    // by side as the caller wants them, so they go through the chunk.
    return form_ == format::RasterForm::Tuples && tupleBytes_ == sampleBytes_ &&
        (SampleTraits<Sample>::narrow ? sampleBytes_ == 1 : sampleBytes_ == 2);
}

// A block may be smaller than what the chunk holds; the rest stays there for the next call. After
// the read has ended, further calls return 0 and leave the result as it is.
template <class Sample> size_t SerialBlocks<Sample>::next(Sample* dest, size_t n)
{
    if (ended_)
        return 0;
    n = std::min(n, count_ - stored_);
    // An empty raster counts as done without touching the input, and needs no chunk.
    if (count_ == 0) {
        end(false);
        return 0;
    }
    if (!chunk_) {
        result_.noMemory = true;
        end(true);
        return 0;
    }
    size_t out = 0;
    try {
        while (out < n) {
            // Bytes already held are used up before more are read, as a refill overwrites the
            // chunk.
            if (pos_ < held_) {
                out += decode(dest + out, n - out);
                if (result_.badAt >= 0) {
                    stored_ += out;
                    end(true);
                    return out;
                }
                continue;
            }
            if (atEnd_)
                break;
            // While reading goes on, consumed is the offset of the chunk's first byte from the
            // header's end; the part used of the current chunk is added in end().
            result_.consumed += static_cast<int64_t>(held_);
            held_ = pos_ = 0;
            const int64_t rest = need_ - result_.consumed;
            if (direct() && inTuple_ == 0) {
                // Whole samples, straight to where they go; two-byte ones a
                // block at a time, swapped while the block is in the cache.
                const size_t bytes = SampleTraits<Sample>::narrow
                    ? n - out
                    : std::min(n - out, directBlock) * sizeof(Sample);
                const std::streamsize got = sb_.sgetn(
                    reinterpret_cast<char*>(dest + out), static_cast<std::streamsize>(bytes));
                const size_t taken = got > 0 ? static_cast<size_t>(got) : 0;
                // Only whole samples count: 7 bytes got out of 8 make 3 samples, with one byte
                // over. That byte lies in dest beyond the samples reported.
                const size_t samples = taken / sizeof(Sample);
                if constexpr (!SampleTraits<Sample>::narrow)
                    buffer::swapToHost(dest + out, samples);
                result_.consumed += static_cast<int64_t>(samples * sizeof(Sample));
                out += samples;
                if (taken < bytes) {
                    // A last odd byte is the start of a sample that never ends.
                    atEnd_ = true;
                    result_.consumed += static_cast<int64_t>(taken - samples * sizeof(Sample));
                    break;
                }
                continue;
            }
            std::streamsize got = 0;
            // A raw raster has a known length, so no more than its rest is asked for. A short read
            // here is not yet the end: the loop decodes what came and asks again, and a read that
            // brings nothing sets atEnd_.
            if (need_ > 0) {
                const size_t want = static_cast<size_t>(std::min<int64_t>(rest, chunkBytes_));
                got = want > 0 ? sb_.sgetn(chunk_.get(), static_cast<std::streamsize>(want)) : 0;
            } else {
                got = takeSome(sb_, chunk_.get(), static_cast<std::streamsize>(chunkBytes_));
            }
            held_ = got > 0 ? static_cast<size_t>(got) : 0;
            atEnd_ = got <= 0;
        }
    } catch (...) {
        // Samples decoded before the throw still count as stored.
        result_.readError = true; // a failing read on a file buffer that throws
        stored_ += out;
        end(true);
        return out;
    }
    stored_ += out;
    // The call that stores the last sample also ends the read, so ended() is true at once. A full
    // block with samples still to come leaves it open.
    if (stored_ == count_)
        end(false);
    else if (out < n) {
        result_.metEnd = true;
        end(true);
    }
    return out;
}

template <class Sample> void SerialBlocks<Sample>::end(bool failed)
{
    ended_ = true;
    result_.stored = stored_;
    result_.done = !failed && stored_ == count_;
    // Adds pos_, not held_, so bytes read into the chunk but not used are left out. After a bad
    // byte the count stops just before it.
    if (result_.badAt < 0)
        result_.consumed += static_cast<int64_t>(pos_);
    else
        result_.consumed = result_.badAt;
}

template <class Sample> size_t SerialBlocks<Sample>::decode(Sample* dest, size_t n)
{
    switch (form_) {
    case format::RasterForm::BitText:
        return decodeDigits(dest, n);
    case format::RasterForm::Bits:
        return decodeBits(dest, n);
    default:
        return decodeTuples(dest, n);
    }
}

template <class Sample> size_t SerialBlocks<Sample>::decodeDigits(Sample* dest, size_t n)
{
    const char* const chunk = chunk_.get();
    size_t out = 0;
    size_t pos = pos_;
    // Stops at the n-th sample, so whatever follows the last digit of the raster is not examined.
    // Digits need no space between them: "0110" is four samples.
    while (out < n && pos < held_) {
        const char c = chunk[pos];
        // The flag is a member because a comment may run on into the next chunk; digits inside it
        // are skipped.
        if (inComment_) {
            inComment_ = c != '\n' && c != '\r';
        } else if (c == '0' || c == '1') {
            dest[out++] = static_cast<Sample>(c == '0');
        } else if (c == '#') {
            inComment_ = true;
        } else if (!chars::isWhite(c)) {
            // With 262144 bytes consumed before this chunk and the bad byte at position 5, the
            // offset is 262149.
            result_.badAt = result_.consumed + static_cast<int64_t>(pos);
            break;
        }
        ++pos;
    }
    pos_ = pos;
    return out;
}

template <class Sample> size_t SerialBlocks<Sample>::decodeBits(Sample* dest, size_t n)
{
    const unsigned char* const chunk = reinterpret_cast<const unsigned char*>(chunk_.get());
    size_t out = 0;
    size_t pos = pos_;
    if (lead_ > 0 && pos < held_) {
        ++pos; // the byte that ends the header
        lead_ = 0;
    }
    while (out < n && pos < held_) {
        // Eight pixels at once need a byte boundary, eight columns left in the row and room for
        // eight in the block. For a width of 20, two bytes go this way and the last four pixels
        // one by one below. At least one byte is taken each time, so the loop moves on.
        if (bit_ == 0 && column_ + 8 <= width_ && n - out >= 8) {
            // The whole bytes of the row that the chunk and the block hold.
            const int64_t inRow = (width_ - column_) / 8;
            const size_t m = std::min({ static_cast<size_t>(inRow), held_ - pos, (n - out) / 8 });
            for (size_t i = 0; i < m; ++i) {
                const auto& row = bitTable.rows[chunk[pos + i]];
                if constexpr (SampleTraits<Sample>::narrow)
                    std::memcpy(dest + out + 8 * i, row.data(), 8);
                else
                    std::copy(row.begin(), row.end(), dest + out + 8 * i);
            }
            out += 8 * m;
            pos += m;
            column_ += static_cast<int64_t>(8 * m);
            if (column_ == width_)
                column_ = 0;
            continue;
        }
        // The byte is left in place until its last pixel is out: a block that ends after 5 of its
        // pixels keeps bit_ at 5, and the next call reads the same byte again.
        const unsigned char byte = chunk[pos];
        dest[out++] = bitTable.rows[byte][bit_];
        ++bit_;
        // Rows start on a new byte, so the unused low bits of a row's last byte are dropped: four
        // of them for a width of 20.
        if (++column_ == width_) {
            column_ = 0;
            bit_ = 0;
            ++pos;
        } else if (bit_ == 8) {
            bit_ = 0;
            ++pos;
        }
    }
    pos_ = pos;
    return out;
}

template <class Sample> size_t SerialBlocks<Sample>::decodeTuples(Sample* dest, size_t n)
{
    const unsigned char* const chunk = reinterpret_cast<const unsigned char*>(chunk_.get());
    size_t out = 0;
    size_t pos = pos_;
    const size_t tuple = static_cast<size_t>(tupleBytes_);
    while (out < n && pos < held_) {
        // Holding 10 bytes of 4-byte tuples, this takes two tuples and leaves 2 bytes for the slow
        // path, which carries them over to the next chunk.
        if (inTuple_ == 0 && held_ - pos >= tuple) {
            // Whole tuples.
            const size_t m = std::min(n - out, (held_ - pos) / tuple);
            const unsigned char* p = chunk + pos;
            Sample* d = dest + out;
            // Each layout a loop of its own, with the strides known.
            if (sampleBytes_ == 1 && tuple == 1)
                firstSamples<1, 1>(d, p, m);
            else if (sampleBytes_ == 1)
                firstSamples<1, 2>(d, p, m);
            else if (tuple == 2)
                firstSamples<2, 2>(d, p, m);
            else
                firstSamples<2, 4>(d, p, m);
            out += m;
            pos += m * tuple;
            continue;
        }
        // A tuple split between two reads, a byte at a time.
        if (inTuple_ < sampleBytes_)
            value_ = value_ << 8 | chunk[pos];
        ++pos;
        // Bytes after the first sample are counted but not put into value_. A tuple the input cuts
        // short never gets here, so it is not stored.
        if (++inTuple_ == tupleBytes_) {
            dest[out++] = static_cast<Sample>(value_);
            value_ = 0;
            inTuple_ = 0;
        }
    }
    pos_ = pos;
    return out;
}

// The order matters: lack of memory and a bad byte have reasons of their own, and whatever else
// stopped the read is reported as the raster ending after the stored samples.
ReadError serialFailure(const SerialScan& scan, const header::Header& h, int bytesInMemory)
{
    const int64_t count = h.samples();
    const int64_t stored = static_cast<int64_t>(scan.stored);
    if (scan.noMemory)
        return reason::noMemory(h.width, h.height, bytesInMemory);
    // badAt counts from the header's end, so h.end is added to give the place in the whole input:
    // 9 and 5 make 14.
    if (scan.badAt >= 0)
        return reason::badBit(stored, count, h.end + scan.badAt);
    return reason::rasterEnds(stored, count, false);
}

ReadError serialStreamFailure(FileInput& in, const SerialScan& scan, const header::Header& h,
    int bytesInMemory, bool& refused)
{
    ReadError error;
    // Asked first, so that a stream too short for its raster gets that reason even if a bad byte
    // was met earlier.
    if (fallsShort(in, scan.metEnd, h, bytesInMemory, error, refused))
        return error;
    return serialFailure(scan, h, bytesInMemory);
}

template <class Sample>
bool loadSerialFile(FileInput& in, int64_t available, const header::Header& h, Loaded<Sample>& out,
    ReadError& error, Spare<Sample>* spare)
{
    const RasterBytes<Sample> raster(h);
    // Never allocate what the file cannot fill.
    if (!raster.fitsIn(available, error))
        return false;
    const size_t n = static_cast<size_t>(raster.count);
    if (!startRaster(h, n, out, error, spare))
        return false;
    Sample* const data = out.data;
    SerialBlocks<Sample> blocks(in, h);
    // One call asks for the whole raster, so anything short of done is a failure.
    const size_t got = blocks.next(data, n);
    if (blocks.result().done)
        return true;
    // The buffer may hold old contents or a stray odd byte past the last sample, so all of it
    // after the samples read is cleared.
    buffer::zeroFill(data + got, (n - got) * sizeof(Sample));
    error = serialFailure(blocks.result(), h, SampleTraits<Sample>::bytesInMemory);
    return false;
}

// The template bodies are in this source file, so other sources link to these instances; another
// sample type would need its own lines here.
template class SerialBlocks<unsigned char>;
template class SerialBlocks<uint16_t>;
template bool loadSerialFile(FileInput&, int64_t, const header::Header&, Loaded<unsigned char>&,
    ReadError&, Spare<unsigned char>*);
template bool loadSerialFile(
    FileInput&, int64_t, const header::Header&, Loaded<uint16_t>&, ReadError&, Spare<uint16_t>*);

} // namespace reader
} // namespace Image
