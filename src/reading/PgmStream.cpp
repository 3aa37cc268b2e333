// Rasters from inputs that cannot seek (pipes, FIFOs, sockets, terminals),
// read as they come, in memory bounded by the image: the "P5" raster is the
// stream's last samples, kept in the record's own buffer used as a ring of
// the raster's size; a "P2" raster is scanned as its chunks arrive, and PBM
// and PAM rasters are read in order as they come. Every
// result is the one the same bytes give in a file, where the file's size
// decides before anything is allocated: a stream is first taken in, up to
// 1 MiB or a 64th of what its raster needs, into memory that grows as it
// fills, and the image's buffer is asked for only once the stream has shown
// that much.
#include "reading/PgmStream.h"

#include "reading/PgmHeaderParse.h"
#include "reading/PgmInput.h"
#include "reading/PgmRaster.h"
#include "reading/PgmReason.h"
#include "reading/PgmSerial.h"
#include "records/PgmBuffer.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include <sys/mman.h>

namespace Image {
namespace reader {

namespace {

// Bytes taken at a time where the ring is smaller, and to pass over bytes.
constexpr size_t scratchBytes = 128 * 1024;

// Reads up to the given number of bytes; fewer only at the end of the
// stream or on an error (which the input keeps).
size_t take(std::streambuf& in, char* dest, size_t n)
{
    const std::streamsize got = in.sgetn(dest, static_cast<std::streamsize>(n));
    return got > 0 ? static_cast<size_t>(got) : 0;
}

// Reads and drops bytes up to the limit or the end of the stream; returns
// how many it read, or -1 when there is no memory to read into.
int64_t passOver(std::streambuf& in, int64_t limit)
{
    std::unique_ptr<char[]> scratch(new (std::nothrow) char[scratchBytes]);
    if (!scratch)
        return -1;
    int64_t done = 0;
    while (done < limit) {
        const size_t want = static_cast<size_t>(std::min<int64_t>(limit - done, scratchBytes));
        const size_t got = take(in, scratch.get(), want);
        done += static_cast<int64_t>(got);
        if (got < want)
            break;
    }
    return done;
}

// How much of the bytes a raster needs a stream must show before the
// image's buffer is asked for: all of a raster up to 1 MiB, a 64th of a
// larger one (at least 1 MiB), so that a header cannot have more than 64
// times what came reserved. What is taken in before is copied once into the
// buffer: at a 16th, that copy made a 64 MiB stream 12 % slower.
int64_t stageLimit(int64_t need)
{
    return std::min<int64_t>(need, std::max<int64_t>(int64_t(1) << 20, need / 64));
}

// The first bytes of a stream, taken in up to a limit into an anonymous
// mapping that doubles as it fills, then handed out again, followed by the
// rest of the stream. The mapping goes once its bytes are handed out.
class Staged : public ChunkInput {
public:
    Staged(FileInput& in, int64_t limit) : in_(in)
    {
        setg(buffer_, buffer_, buffer_);
        // Each read as it comes: the stream may be held open after its image.
        while (size_ < static_cast<size_t>(limit)) {
            if (size_ == mapped_ &&
                !grow(std::min(static_cast<size_t>(limit), std::max(mapped_ * 2, firstMap))))
                return;
            const std::streamsize got =
                in.takeSome(map_ + size_, static_cast<std::streamsize>(mapped_ - size_));
            if (got <= 0)
                break;
            size_ += static_cast<size_t>(got);
        }
        if (map_)
            setg(map_, map_, map_ + size_);
    }
    ~Staged() override { release(); }
    Staged(const Staged&) = delete;
    Staged& operator=(const Staged&) = delete;

    // False when no memory could be had for what came.
    bool ok() const { return ok_; }
    // The bytes taken in: fewer than the limit when the stream ended first.
    int64_t size() const { return static_cast<int64_t>(size_); }

    std::streamsize takeSome(char* s, std::streamsize n) override
    {
        const std::streamsize held = std::min<std::streamsize>(n, egptr() - gptr());
        if (held > 0 || n <= 0) {
            std::memcpy(s, gptr(), static_cast<size_t>(held));
            gbump(static_cast<int>(held));
            return held;
        }
        release();
        return in_.takeSome(s, n);
    }
    int waitsOn() const override { return gptr() < egptr() ? -1 : in_.waitsOn(); }

protected:
    int_type underflow() override
    {
        if (gptr() < egptr())
            return traits_type::to_int_type(*gptr());
        release();
        const size_t got = take(in_, buffer_, sizeof buffer_);
        setg(buffer_, buffer_, buffer_ + got);
        return got ? traits_type::to_int_type(*gptr()) : traits_type::eof();
    }

    std::streamsize xsgetn(char* s, std::streamsize n) override
    {
        const std::streamsize held = std::min<std::streamsize>(n, egptr() - gptr());
        std::memcpy(s, gptr(), static_cast<size_t>(held));
        gbump(static_cast<int>(held));
        if (held == n)
            return n;
        release();
        return held + in_.sgetn(s + held, n - held);
    }

private:
    static constexpr size_t firstMap = 64 * 1024;

    bool grow(size_t bytes)
    {
        void* p = map_
            ? mremap(map_, mapped_, bytes, MREMAP_MAYMOVE)
            : mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) {
            ok_ = false;
            return false;
        }
        map_ = static_cast<char*>(p);
        mapped_ = bytes;
        return true;
    }

    // Unmaps what has all been handed out.
    void release()
    {
        if (!map_)
            return;
        munmap(map_, mapped_);
        map_ = nullptr;
        setg(buffer_, buffer_, buffer_);
    }

    FileInput& in_;
    char* map_ = nullptr;
    size_t mapped_ = 0;
    size_t size_ = 0;
    bool ok_ = true;
    char buffer_[4096];
};

// The rest of the stream straight through the ring: the byte at offset k
// lands at k modulo the ring's size. Returns the bytes read.
int64_t fillRing(std::streambuf& in, char* ring, size_t size)
{
    int64_t total = 0;
    size_t at = 0;
    for (;;) {
        const size_t want = size - at;
        const size_t got = take(in, ring + at, want);
        total += static_cast<int64_t>(got);
        at = got == want ? 0 : at + got;
        if (got < want)
            return total;
    }
}

// The same for a ring smaller than a read: each read goes through a scratch
// buffer, and only its last bytes reach the ring. -1 when there is no memory.
int64_t fillSmallRing(std::streambuf& in, char* ring, size_t size)
{
    std::unique_ptr<char[]> scratch(new (std::nothrow) char[scratchBytes]);
    if (!scratch)
        return -1;
    int64_t total = 0;
    for (;;) {
        const size_t got = take(in, scratch.get(), scratchBytes);
        const size_t keep = std::min(got, size);
        const char* from = scratch.get() + got - keep;
        const size_t at = static_cast<size_t>(
            (total + static_cast<int64_t>(got - keep)) % static_cast<int64_t>(size));
        const size_t first = std::min(keep, size - at);
        std::memcpy(ring + at, from, first);
        std::memcpy(ring, from + first, keep - first);
        total += static_cast<int64_t>(got);
        if (got < scratchBytes)
            return total;
    }
}

// Reads the stream to its end, keeping as many of its last bytes as the ring
// holds, in order. Returns the bytes the stream held, or -1 when there is no
// memory.
int64_t readLast(std::streambuf& in, char* ring, size_t size)
{
    if (size == 0)
        return 0;
    const int64_t total =
        size < scratchBytes ? fillSmallRing(in, ring, size) : fillRing(in, ring, size);
    if (total > static_cast<int64_t>(size)) {
        // The oldest byte kept stands where the next one would have gone.
        const size_t oldest = static_cast<size_t>(total % static_cast<int64_t>(size));
        std::rotate(ring, ring + oldest, ring + size);
    }
    return total;
}

// The image's buffer (the spare's where it fits), once the stream has shown
// a stage of the bytes its raster needs at least; else null, with the reason
// the same bytes in a file give: too few of them (counted in samples of the
// raster's fewest bytes each, "at most" for a text raster, as rasterEnds
// has it), or no memory for a stream that holds them.
template <class Sample>
Sample* bufferFor(FileInput& in, const Staged& staged, const header::Header& h,
    const RasterBytes<Sample>& raster, Spare<Sample>* spare, ReadError& error)
{
    const int64_t need = raster.need();
    const bool ended = staged.ok() && staged.size() < stageLimit(need);
    Sample* data =
        staged.ok() && !ended ? obtain(static_cast<size_t>(h.samples()), spare) : nullptr;
    if (data)
        return data;
    // Without memory, the rest of the stream is counted instead.
    const int64_t more = ended ? 0 : passOver(in, need - staged.size());
    const int64_t seen = staged.size() + more;
    error = more >= 0 && seen < need
        ? reason::rasterEnds(raster.samplesIn(seen), raster.count, raster.text)
        : noMemoryFor<Sample>(h.width, h.height);
    return nullptr;
}

template <class Sample>
bool loadRaw(FileInput& in, const header::Header& h, Loaded<Sample>& out, ReadError& error,
    Spare<Sample>* spare)
{
    const RasterBytes<Sample> raster(h);
    const size_t n = static_cast<size_t>(raster.count);
    const size_t bytes = static_cast<size_t>(raster.need());
    Staged staged(in, stageLimit(raster.need()));
    Sample* data = bufferFor<Sample>(in, staged, h, raster, spare, error);
    if (!data)
        return false;
    const int64_t total = readLast(staged, raster.landing(data, n), bytes);
    if (total < static_cast<int64_t>(bytes)) {
        delete[] data;
        error = total < 0 ? noMemoryFor<Sample>(h.width, h.height)
                          : reason::rasterEnds(raster.samplesIn(total), raster.count, false);
        return false;
    }
    raster.toSamples(data, n);
    out = { h.width, h.height, h.maxValue, data, raster.unusedIn(total) };
    return true;
}

template <class Sample>
bool loadText(FileInput& in, const header::Header& h, TextRule rule, Loaded<Sample>& out,
    ReadError& error, Spare<Sample>* spare)
{
    // A file's raster is refused unread when it has fewer bytes than this.
    const RasterBytes<Sample> raster(h);
    const int64_t need = raster.need();
    Staged staged(in, stageLimit(need));
    Sample* data = bufferFor<Sample>(in, staged, h, raster, spare, error);
    if (!data)
        return false;
    out = { h.width, h.height, h.maxValue, data };
    const TextScan scan = readText(staged, data, static_cast<size_t>(h.samples()), rule);
    if (scan.done && !scan.readError)
        return true;
    bool refused = false;
    error = textStreamFailure<Sample>(in, scan, h, refused);
    if (refused) {
        delete[] data;
        out = Loaded<Sample>();
    }
    return false;
}

// A PBM or PAM raster, read in order as it comes, into the buffer that the
// stream has shown enough bytes for.
template <class Sample>
bool loadSerial(FileInput& in, const header::Header& h, Loaded<Sample>& out, ReadError& error,
    Spare<Sample>* spare)
{
    const RasterBytes<Sample> raster(h);
    Staged staged(in, stageLimit(raster.need()));
    Sample* data = bufferFor<Sample>(in, staged, h, raster, spare, error);
    if (!data)
        return false;
    out = { h.width, h.height, h.maxValue, data };
    const size_t n = static_cast<size_t>(h.samples());
    SerialBlocks<Sample> blocks(staged, h);
    const size_t got = blocks.next(data, n);
    if (blocks.result().done)
        return true;
    buffer::zeroFill(data + got, (n - got) * sizeof(Sample));
    bool refused = false;
    error =
        serialStreamFailure(in, blocks.result(), h, SampleTraits<Sample>::bytesInMemory, refused);
    if (refused) {
        delete[] data;
        out = Loaded<Sample>();
    }
    return false;
}

} // namespace

template <class Sample>
ReadError textStreamFailure(
    FileInput& in, const TextScan& scan, const header::Header& h, bool& refused)
{
    ReadError error;
    if (fallsShort(in, scan.metEnd, h, SampleTraits<Sample>::bytesInMemory, error, refused))
        return error;
    return textFailure<Sample>(scan, h);
}

bool fallsShort(FileInput& in, bool metEnd, const header::Header& h, int bytesInMemory,
    ReadError& error, bool& refused)
{
    const int64_t need = h.encoding->rasterBytes(h.layout());
    int64_t seen = in.streamOffset() - h.end;
    const int64_t more = !metEnd && seen < need ? passOver(in, need - seen) : 0;
    refused = false;
    if (more < 0) {
        error = reason::noMemory(h.width, h.height, bytesInMemory);
        return true;
    }
    seen += more;
    if (seen >= need)
        return false;
    refused = true;
    error = reason::rasterEnds(
        h.encoding->samplesIn(h.layout(), seen), h.samples(), h.encoding->text());
    return true;
}

template <class Sample>
bool loadStream(FileInput& in, const header::Header& h, TextRule rule, Loaded<Sample>& out,
    ReadError& error, Spare<Sample>* spare)
{
    // A pipe's default buffer of 64 KiB makes the writer and the reader
    // take turns every 64 KiB, at several times the cost of a file's read.
    constexpr int pipeBytes = 1 << 20;
    if (h.samples() >= pipeBytes)
        in.widenPipe(pipeBytes);
    if (h.encoding->serial())
        return loadSerial(in, h, out, error, spare);
    return h.encoding->text() ? loadText(in, h, rule, out, error, spare)
                              : loadRaw(in, h, out, error, spare);
}

template bool loadStream(FileInput&, const header::Header&, TextRule, Loaded<unsigned char>&,
    ReadError&, Spare<unsigned char>*);
template bool loadStream(
    FileInput&, const header::Header&, TextRule, Loaded<uint16_t>&, ReadError&, Spare<uint16_t>*);
template ReadError textStreamFailure<unsigned char>(
    FileInput&, const TextScan&, const header::Header&, bool&);
template ReadError textStreamFailure<uint16_t>(
    FileInput&, const TextScan&, const header::Header&, bool&);

} // namespace reader
} // namespace Image
