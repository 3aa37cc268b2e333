// The raster of a file after its header, into a fresh sample buffer, for
// every record: the "P2" chunk driver and the "P5" raster, each written once
// over the sample type (unsigned char for Pgm, uint16_t for Pgm16). What a
// read gives a record, and the record's fields, are declared here for every
// reader. Internal to the image library.
#ifndef PGMVIEW_PGMREAD_H
#define PGMVIEW_PGMREAD_H

#include "Pgm.h"
#include "format/PgmSampleTraits.h"
#include "reading/PgmReason.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <streambuf>

namespace Image {

class FileInput;

namespace header {
struct Header;
}

namespace reader {

class ReadAhead;

// What a read gives a record. The buffer, once set, is the record's to
// release with delete[], whatever the result.
template <class Sample> struct Loaded {
    int width = 0;
    int height = 0;
    int maxValue = 0;
    Sample* data = nullptr;
    // "P5": the bytes between the header and the raster that are not part
    // of the image (RasterPlace), once the raster is read.
    int64_t unused = 0;
};

// A record's fields, for a read to fill: they take the loaded image (the
// sample count is width times height) once its buffer exists, and are left
// alone otherwise.
template <class Sample> struct Fields {
    int& width;
    int& height;
    int& maxValue;
    int& count;
    Sample*& data;

    void take(const Loaded<Sample>& loaded) const
    {
        if (!loaded.data)
            return;
        width = loaded.width;
        height = loaded.height;
        count = width * height;
        maxValue = loaded.maxValue;
        data = loaded.data;
    }
};

// A record's old buffer, offered to a read instead of a new one: the read
// takes it when the raster needs exactly its number of samples, and lets it
// go before it asks for a buffer of another size. What is left of it goes
// with the Spare.
template <class Sample> class Spare {
public:
    Spare() = default;
    Spare(Sample* data, size_t count) : data_(data), count_(count) { }
    ~Spare() { release(); }
    Spare(const Spare&) = delete;
    Spare& operator=(const Spare&) = delete;

    // The buffer, when it holds exactly n samples, for the caller to own;
    // else null, and the buffer is released.
    Sample* take(size_t n)
    {
        Sample* const kept = data_ && count_ == n ? data_ : nullptr;
        if (kept)
            data_ = nullptr;
        release();
        return kept;
    }
    void release()
    {
        delete[] data_;
        data_ = nullptr;
        count_ = 0;
    }

private:
    Sample* data_ = nullptr;
    size_t count_ = 0;
};

// A buffer of n samples for a read, released with delete[]: the spare's
// when it fits (a null spare offers none), else a new one; null when there
// is no memory for it. Its contents are undefined either way.
template <class Sample> Sample* obtain(size_t n, Spare<Sample>* spare);

// The reason a buffer for an image's samples could not be had.
template <class Sample> ReadError noMemoryFor(int width, int height)
{
    return reason::noMemory(width, height, SampleTraits<Sample>::bytesInMemory);
}

// The buffer a file's raster of n samples, of the image of header h, is
// read into, obtained as obtain does and handed to out with the header's
// fields: false, with the reason, when there is no memory for it.
template <class Sample>
bool startRaster(
    const header::Header& h, size_t n, Loaded<Sample>& out, ReadError& error, Spare<Sample>* spare);

// How a "P2" raster scan ended.
struct TextScan {
    TextRule rule = TextRule::RecordsOwn; // the samples the scan took
    bool done = false; // every sample stored
    bool metEnd = false; // the scan ran into the end of the file
    bool readError = false; // the stream buffer threw: reading failed
    bool noMemory = false; // no chunk buffer could be had
    size_t stored = 0; // samples stored before the scan ended
    // For a sample that fails: its offset from the start of the scan (the
    // bad byte, or the first byte of a number out of range); -1 otherwise.
    int64_t badAt = -1;
    bool outOfRange = false; // the failing sample is a number out of range
    size_t stop = 0; // bytes of the stream the scan needed
};

// A "P2" raster scanned block by block from the stream's position: the
// blocks together store what one scan of the whole raster stores, and end
// where and why it ends. The scanner keeps its state from one chunk to the
// next, so a number or a comment may be split anywhere; each read of the
// stream is scanned as it comes (ChunkInput), so a stream held open after
// the last sample is not waited for. The rule says which samples it takes.
// Where the input is the library's own (a ChunkInput) and the raster has at
// least readAheadFrom bytes left (a stream: readAheadStreamsFrom), a thread
// reads the next chunks while this one is scanned (ReadAhead); the scan sees
// the same bytes in the same order, and the thread has stopped by the time
// the scan has ended.
template <class Sample> class TextBlocks {
public:
    TextBlocks(std::streambuf& sb, size_t count, TextRule rule);
    ~TextBlocks();
    TextBlocks(const TextBlocks&) = delete;
    TextBlocks& operator=(const TextBlocks&) = delete;

    // Stores up to n of the next samples at dest; returns how many: n, or
    // fewer when the scan has ended (result() then says how).
    size_t next(Sample* dest, size_t n);
    // Whether the scan has ended: every sample stored, or a failure.
    bool ended() const { return ended_; }
    // How the scan ended, once it has.
    const TextScan& result() const { return result_; }

private:
    template <class Scanner> void end(const Scanner& scanner);

    std::streambuf& sb_;
    size_t count_;
    TextRule rule_;
    size_t stored_ = 0;
    size_t chunkBytes_;
    std::unique_ptr<char[]> chunk_;
    // The thread that reads ahead, where it pays; the chunks are then its.
    std::unique_ptr<ReadAhead> ahead_;
    const char* cur_ = nullptr; // the chunk being scanned
    size_t held_ = 0; // bytes in the chunk
    size_t pos_ = 0; // where the scan stands in it
    bool atEnd_ = false;
    int64_t consumed_ = 0; // bytes of the stream before the chunk's first
    int64_t carried_ = -1; // where a number at the end of the last chunk began
    bool started_ = false;
    bool ended_ = false;
    TextScan result_;
};

extern template class TextBlocks<unsigned char>;
extern template class TextBlocks<uint16_t>;

// Scans the given number of decimal samples from the stream's position into
// the buffer, taking those of the rule, and leaves a stream that can seek
// directly after the last byte needed. Samples that were not reached are 0.
template <class Sample>
TextScan readText(std::streambuf& sb, Sample* dest, size_t count, TextRule rule);

// Why a "P2" raster that did not scan whole fails, for the file's header
// (a sample out of range: out of the range of the scan's rule).
template <class Sample> ReadError textFailure(const TextScan& scan, const header::Header& h);

// Reads the raster that ends the file: the given number of samples of one
// or two bytes each (two: most significant first), which must all lie after
// the stream's position. Returns the samples read, or -1 when the file holds
// fewer bytes than that after the position; samples that were not read are 0.
template <class Sample>
int64_t readRaw(std::streambuf& sb, Sample* dest, size_t count, int bytesPerSample);

// Bytes from the stream's position to the end of the file, leaving the
// position where it was; -1 when the stream cannot seek.
int64_t bytesLeft(std::streambuf& sb);

// The raster of a file after its header, at the input's position; the file
// holds the available bytes from there on. Nothing is allocated for a raster
// that they cannot hold. "P2" samples are taken by the rule. The buffer is
// the spare's where it fits.
template <class Sample>
bool loadFile(FileInput& in, int64_t available, const header::Header& h, TextRule rule,
    Loaded<Sample>& out, ReadError& error, Spare<Sample>* spare = nullptr);

} // namespace reader
} // namespace Image

#endif
