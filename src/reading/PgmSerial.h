// The rasters read in order from the header's end: PBM's "P1" digits and
// "P4" bits, and a PAM's tuples, of which the first sample of each is kept
// (the grey; an alpha after it is passed over). One reader, in blocks, for
// files and streams alike, and the whole read of a file's raster with it.
// Internal to the image library.
#ifndef PGMVIEW_PGMSERIAL_H
#define PGMVIEW_PGMSERIAL_H

#include "reading/PgmHeaderParse.h"
#include "reading/PgmRead.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <streambuf>

namespace Image {

class FileInput;

namespace reader {

// How a serial raster's read ended.
struct SerialScan {
    bool done = false; // every sample stored
    bool metEnd = false; // the input ended before the raster did
    bool readError = false; // the stream buffer threw: reading failed
    bool noMemory = false; // no chunk buffer could be had
    size_t stored = 0; // samples stored
    // "P1": the offset from the header's end of a byte that is neither a
    // digit 0 or 1, white space nor in a comment; -1 otherwise.
    int64_t badAt = -1;
    int64_t consumed = 0; // bytes after the header taken from the input
};

// The raster of a "P1", "P4" or "P7" header, read block by block from the
// stream's position (the header's end): the blocks together store what one
// read of the whole raster stores. Each read of the input is taken as it
// comes, and a raw raster asks for no byte past its own, so a stream held
// open after the image is not waited for. PBM samples are 1 for white and 0
// for black (a "0" digit or bit is white), with maximum value 1.
template <class Sample> class SerialBlocks {
public:
    SerialBlocks(std::streambuf& sb, const header::Header& h);
    SerialBlocks(const SerialBlocks&) = delete;
    SerialBlocks& operator=(const SerialBlocks&) = delete;

    // Stores up to n of the next samples at dest; returns how many: n, or
    // fewer when the read has ended (result() then says how).
    size_t next(Sample* dest, size_t n);
    bool ended() const { return ended_; }
    const SerialScan& result() const { return result_; }

private:
    size_t decode(Sample* dest, size_t n);
    size_t decodeDigits(Sample* dest, size_t n);
    size_t decodeBits(Sample* dest, size_t n);
    size_t decodeTuples(Sample* dest, size_t n);
    bool direct() const;
    void end(bool failed);

    std::streambuf& sb_;
    format::RasterForm form_;
    size_t count_;
    int64_t need_; // bytes of a raw raster (with its lead); 0 for "P1"
    size_t stored_ = 0;
    size_t chunkBytes_;
    std::unique_ptr<char[]> chunk_;
    size_t held_ = 0;
    size_t pos_ = 0;
    bool atEnd_ = false;
    bool ended_ = false;
    SerialScan result_;
    // "P1": inside a comment.
    bool inComment_ = false;
    // "P4": the byte before the raster still to pass over, the width, the
    // column of the next pixel and the next bit of the byte it is in.
    int lead_ = 0;
    int64_t width_ = 0;
    int64_t column_ = 0;
    int bit_ = 0;
    // "P7": bytes a sample and a tuple, the bytes of the tuple taken so far
    // and the sample they make.
    int sampleBytes_ = 1;
    int tupleBytes_ = 1;
    int inTuple_ = 0;
    unsigned value_ = 0;
};

extern template class SerialBlocks<unsigned char>;
extern template class SerialBlocks<uint16_t>;

// Why a serial raster that did not read whole fails.
ReadError serialFailure(const SerialScan& scan, const header::Header& h, int bytesInMemory);

// The same for a stream, with the reason of the same bytes in a file: a file
// too short for the raster is refused unread, so the stream is read on until
// it has shown as many bytes or ended; refused is then true.
ReadError serialStreamFailure(FileInput& in, const SerialScan& scan, const header::Header& h,
    int bytesInMemory, bool& refused);

// The serial raster of a file after its header, at the input's position;
// the file holds the available bytes from there on. Nothing is allocated for
// a raster that they cannot hold. The buffer is the spare's where it fits.
template <class Sample>
bool loadSerialFile(FileInput& in, int64_t available, const header::Header& h, Loaded<Sample>& out,
    ReadError& error, Spare<Sample>* spare = nullptr);

} // namespace reader
} // namespace Image

#endif
