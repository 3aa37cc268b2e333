// Image::RasterReader: the raster after the header in blocks, from a file
// or a stream, with the results and reasons of a whole read. The "P2" scan
// is reader::TextBlocks over the input, the "P5" raster of a file is read
// from where it stands (its last bytes), block by block, and that of a
// stream is read whole by the stream reader first; PBM and PAM rasters come
// from reader::SerialBlocks, in order from the header's end.
#include "Pgm.h"

#include "reading/PgmHeaderParse.h"
#include "reading/PgmInput.h"
#include "reading/PgmRaster.h"
#include "reading/PgmReadImage.h"
#include "reading/PgmReason.h"
#include "reading/PgmSerial.h"
#include "reading/PgmStream.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace Image {

struct RasterReader::State {
    explicit State(const Source& source) : in(source) { }
    ~State()
    {
        delete[] whole8.data;
        delete[] whole16.data;
    }

    template <class Sample> std::unique_ptr<reader::TextBlocks<Sample>>& text()
    {
        if constexpr (SampleTraits<Sample>::narrow)
            return text8;
        else
            return text16;
    }
    template <class Sample> std::unique_ptr<reader::SerialBlocks<Sample>>& serial()
    {
        if constexpr (SampleTraits<Sample>::narrow)
            return serial8;
        else
            return serial16;
    }
    template <class Sample> reader::Loaded<Sample>& whole()
    {
        if constexpr (SampleTraits<Sample>::narrow)
            return whole8;
        else
            return whole16;
    }

    FileInput in;
    header::Header h;
    bool wide = false;
    bool failed = false;
    ReadError error;
    int64_t done = 0; // samples handed out
    int64_t unused = 0; // "P5": bytes between the header and the raster
    // "P2": the scan; a "P5" stream: its raster, read whole.
    std::unique_ptr<reader::TextBlocks<unsigned char>> text8;
    std::unique_ptr<reader::TextBlocks<uint16_t>> text16;
    // "P1", "P4", "P7": the raster read in order.
    std::unique_ptr<reader::SerialBlocks<unsigned char>> serial8;
    std::unique_ptr<reader::SerialBlocks<uint16_t>> serial16;
    reader::Loaded<unsigned char> whole8;
    reader::Loaded<uint16_t> whole16;
};

namespace {

using State = RasterReader::State;

// After the header: what the raster is read from, and the refusal of a file
// too short for it.
template <class Sample> bool prepare(State& s, ReadError& error)
{
    // Asked first: an input opened by name learns it is a stream when it
    // tries to tell its size.
    const int64_t available = reader::bytesLeft(s.in);
    if (s.h.encoding->serial()) {
        // Read in order from the header's end, a block at a time, from a
        // file or a stream alike.
        if (!s.in.isStream() && !reader::RasterBytes<Sample>(s.h).fitsIn(available, error))
            return false;
        s.serial<Sample>().reset(new (std::nothrow) reader::SerialBlocks<Sample>(s.in, s.h));
        if (!s.serial<Sample>()) {
            error = reader::noMemoryFor<Sample>(s.h.width, s.h.height);
            return false;
        }
        return true;
    }
    const bool text = s.h.encoding->text();
    if (!s.in.isStream()) {
        const reader::RasterBytes<Sample> raster(s.h);
        if (!raster.fitsIn(available, error))
            return false;
        s.unused = raster.unusedIn(available);
        if (!text && raster.count > 0) {
            // The raster is the file's last bytes.
            if (s.in.pubseekoff(-raster.need(), std::ios_base::end, std::ios_base::in) < 0)
                return false;
        }
    } else if (!text) {
        const bool ok = reader::loadStream(s.in, s.h, TextRule::HeldOnly, s.whole<Sample>(), error);
        s.unused = ok ? s.whole<Sample>().unused : 0;
        return ok;
    }
    if (text) {
        s.text<Sample>().reset(new (std::nothrow) reader::TextBlocks<Sample>(
            s.in, static_cast<size_t>(s.h.samples()), TextRule::HeldOnly));
        if (!s.text<Sample>()) {
            error = reader::noMemoryFor<Sample>(s.h.width, s.h.height);
            return false;
        }
    }
    return true;
}

// The reason of a failed read: a failed system call, whatever else the
// bytes it did not give would have meant.
bool fail(State& s, const ReadError& error)
{
    s.failed = true;
    s.error = s.in.error() ? reason::system(s.in.error()) : error;
    return false;
}

template <class Sample> size_t readBlock(State& s, Sample* dest, size_t n)
{
    const reader::RasterBytes<Sample> raster(s.h);
    if (auto& serial = s.serial<Sample>()) {
        const size_t got = serial->next(dest, n);
        s.done += static_cast<int64_t>(got);
        const reader::SerialScan& scan = serial->result();
        constexpr int bytes = SampleTraits<Sample>::bytesInMemory;
        if (serial->ended() && !scan.done) {
            bool refused = false;
            fail(s,
                s.in.isStream() ? reader::serialStreamFailure(s.in, scan, s.h, bytes, refused)
                                : reader::serialFailure(scan, s.h, bytes));
        }
        return got;
    }
    if (auto& text = s.text<Sample>()) {
        const size_t got = text->next(dest, n);
        s.done += static_cast<int64_t>(got);
        const reader::TextScan& scan = text->result();
        if (text->ended() && !scan.done) {
            bool refused = false;
            fail(s,
                s.in.isStream() ? reader::textStreamFailure<Sample>(s.in, scan, s.h, refused)
                                : reader::textFailure<Sample>(scan, s.h));
        }
        return got;
    }
    if (const Sample* whole = s.whole<Sample>().data) {
        std::memcpy(dest, whole + s.done, n * sizeof(Sample));
        s.done += static_cast<int64_t>(n);
        return n;
    }
    const size_t bytes = n * static_cast<size_t>(raster.bytesEach);
    const std::streamsize got =
        s.in.sgetn(raster.landing(dest, n), static_cast<std::streamsize>(bytes));
    const size_t samples = got > 0 ? static_cast<size_t>(got) / raster.bytesEach : 0;
    if (samples < n) {
        fail(s, reason::rasterEnds(s.done + static_cast<int64_t>(samples), raster.count, false));
        return 0;
    }
    raster.toSamples(dest, n);
    s.done += static_cast<int64_t>(n);
    return n;
}

template <class Sample> size_t readSamples(State* s, Sample* dest, size_t count)
{
    if (!s || s->failed)
        return 0;
    // The other sample type than the image's fails the read: a caller's loop
    // that reads until the end or a failure must end.
    if (s->wide == SampleTraits<Sample>::narrow) {
        fail(*s, reason::sampleWidth(s->wide, s->h.maxValue));
        return 0;
    }
    const size_t n = static_cast<size_t>(
        std::min<int64_t>(static_cast<int64_t>(count), s->h.samples() - s->done));
    // The scan of a "P2" raster of no samples still passes over what stands
    // before the first one.
    if (n == 0 && !s->text<Sample>() && !s->serial<Sample>())
        return 0;
    return readBlock(*s, dest, n);
}

} // namespace

RasterReader::RasterReader() = default;

RasterReader::~RasterReader() { close(); }

void RasterReader::close()
{
    delete state_;
    state_ = nullptr;
}

bool RasterReader::open(const Source& source, PgmHeader& header, ReadError& error)
{
    close();
    header = PgmHeader();
    if (reader::refusedName(source, error))
        return false;
    state_ = new (std::nothrow) State(source);
    if (!state_) {
        error = reason::noMemory(0, 0, 1);
        return false;
    }
    return start(header, error);
}

bool RasterReader::open(const char* fileName, PgmHeader& header, ReadError& error)
{
    return open(Source(fileName), header, error);
}

bool RasterReader::open(int fd, PgmHeader& header, ReadError& error)
{
    return open(Source::descriptor(fd), header, error);
}

bool RasterReader::start(PgmHeader& header, ReadError& error)
{
    State& s = *state_;
    error = ReadError();
    bool ok =
        s.in.isOpen() && header::read(s.in, eitherRecord, format::Rows::Greyscale, s.h, error);
    if (ok) {
        header = reader::publicHeader(s.h);
        s.wide = needsWideRecord(s.h.maxValue);
        ok = s.wide ? prepare<uint16_t>(s, error) : prepare<unsigned char>(s, error);
    }
    if (!ok || s.in.error()) {
        fail(s, error);
        error = s.error;
        return false;
    }
    return true;
}

size_t RasterReader::read(unsigned char* dest, size_t count)
{
    return readSamples(state_, dest, count);
}

size_t RasterReader::read(uint16_t* dest, size_t count) { return readSamples(state_, dest, count); }

int64_t RasterReader::remaining() const { return state_ ? state_->h.samples() - state_->done : 0; }

RasterPlace RasterReader::place() const
{
    RasterPlace place;
    if (state_ && !state_->failed)
        place.unusedBytes = state_->unused;
    return place;
}

bool RasterReader::failed() const { return !state_ || state_->failed; }

const ReadError& RasterReader::error() const
{
    static const ReadError none;
    return state_ ? state_->error : none;
}

} // namespace Image
