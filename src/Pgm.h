// Greyscale images in memory, read from and written to PGM files ("P2"
// decimal text, "P5" raw bytes): Image::Pgm holds 8-bit images, Image::Pgm16
// images with samples of up to 16 bits. readImage, checkImage and
// RasterReader read PBM ("P1", "P4") and greyscale PAM ("P7") files too. Image::ReadError tells why
// a file does not read; Image::readHeader reads only a file's header, and Image::readImage reads a
// file into whichever record its header calls for. Every read takes where the image comes from as
// an Image::Source, every save where it goes as an Image::Target: a file's name, or a descriptor.
#ifndef PGMVIEW_PGM_H
#define PGMVIEW_PGM_H

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

// Marks what a shared libpgmimage exports: the Image:: interface and nothing
// else (the library is built with hidden visibility).
#ifndef PGMIMAGE_API
#if defined(__GNUC__)
#define PGMIMAGE_API __attribute__((visibility("default")))
#else
#define PGMIMAGE_API
#endif
#endif

namespace Image {

// Why a read failed, in words a user can act on. Filled by the read overloads
// that take one; kind() is None after a successful read. The message is made
// to follow the file's name, as in "pgminfo: a.pgm: the raster ends early:
// 3 of 6 samples". Callers that fail before a read can make one of their own
// (Kind::System with the errno).
class PGMIMAGE_API ReadError {
public:
    enum class Kind {
        None, // the file was read
        NoFileName, // a null file name
        System, // a system call failed; systemError() is its errno
        NotPgm, // not a greyscale image the read takes (another magic, a colour image)
        HeaderEnds, // the file ends before the header does; a PAM header lacks a line
        HeaderNumber, // a header number does not parse; a PAM header line is wrong
        HeaderRange, // a width or height below 0, a number beyond 32 bits
        TooLarge, // width x height above 2^31 - 1 samples
        MaxValue, // a maximum value the record does not take
        RasterEnds, // the file holds fewer samples than width x height
        BadSample, // a "P2" sample does not parse, a "P1" byte is no 0 or 1
        SampleRange, // a "P2" sample outside the record's range
        NoMemory, // the pixel buffer could not be allocated
        SampleWidth, // a RasterReader read into the other sample type than the image's
    };

    ReadError() = default;
    ReadError(Kind kind, std::string message, int systemError = 0);

    Kind kind() const { return kind_; }
    // errno of the failed system call for System, else 0.
    int systemError() const { return systemError_; }
    // The reason as a short phrase without a final stop, such as "No such
    // file or directory" or "the raster ends early: 3 of 6 samples"; empty
    // for None.
    const std::string& message() const { return message_; }

private:
    Kind kind_ = Kind::None;
    int systemError_ = 0;
    std::string message_;
};

// The header of a PGM file: the magic's encoding, then width, height and
// maximum value; of a PBM or PAM file as readImage reads it (ImageFormat
// tells more of it).
struct PgmHeader {
    // '2' for "P2" (decimal samples), '5' for "P5" (raw); '1' and '4' for
    // PBM's "P1" (digits) and "P4" (bits), whose maximum value is 1, and '7'
    // for PAM's "P7".
    char encoding = 0;
    int width = 0;
    int height = 0;
    int maxValue = 0;
};

// Where an image comes from or goes: a file's name, or a descriptor that the
// caller holds open. A name converts as it stands (a const char*, a null one
// too, which a read refuses with Kind::NoFileName and a save with EINVAL); a
// descriptor is named as one, Source::descriptor(fd) or Target::descriptor(fd),
// since no int converts: a descriptor never passes for a name, nor 0 for a
// null one. The value holds the name's pointer, which must stay valid for the
// call it is given to, or the descriptor's number, and nothing of its own.
class NameOrDescriptor {
public:
    // Whether it names a descriptor: fd() is then the descriptor and
    // fileName() null; else fileName() is the name and fd() -1.
    bool isDescriptor() const { return isDescriptor_; }
    const char* fileName() const { return fileName_; }
    int fd() const { return fd_; }

protected:
    explicit NameOrDescriptor(const char* fileName) : fileName_(fileName) { }
    struct Descriptor {
        int fd;
    };
    explicit NameOrDescriptor(Descriptor d) : fd_(d.fd), isDescriptor_(true) { }

private:
    const char* fileName_ = nullptr;
    int fd_ = -1;
    bool isDescriptor_ = false;
};

// Where a read takes an image from. A name that cannot seek (a pipe, a FIFO,
// a terminal, /dev/stdin on one of them) is read as the stream it is. A
// descriptor open for reading is read from its current position, which counts
// as the start of the file, and stays open: one that can seek is read as a
// file and put back where it stood, one that cannot is read as a stream,
// which the read consumes.
class Source : public NameOrDescriptor {
public:
    Source(const char* fileName) : NameOrDescriptor(fileName) { }
    static Source descriptor(int fd) { return Source(Descriptor{ fd }); }

private:
    explicit Source(Descriptor d) : NameOrDescriptor(d) { }
};

// Where a save writes an image. A name gets every rule of a save by name
// (Pgm::save). A descriptor open for writing is written from where it stands
// and stays open: a regular file behind it is cut at the end of the image
// unless it is open for appending, devices and pipes are written directly;
// EBADF for a descriptor that is not open for writing.
class Target : public NameOrDescriptor {
public:
    Target(const char* fileName) : NameOrDescriptor(fileName) { }
    static Target descriptor(int fd) { return Target(Descriptor{ fd }); }

private:
    explicit Target(Descriptor d) : NameOrDescriptor(d) { }
};

// Reads the header of the source as readImage does (PGM, PBM and
// grayscale PAM headers), and no further. Every maximum value one of the
// records takes passes: up to 255 for Pgm (which takes 0 and below too), 1 to
// 65535 for Pgm16. A true result so tells which record readImage fills, not
// that the raster is complete (nor that the records' own read, PGM only,
// takes the file). On failure
// the header is all 0 and error says why. A descriptor that can seek is put
// back where it stood; a stream loses the header's bytes.
[[nodiscard]] PGMIMAGE_API bool readHeader(
    const Source& source, PgmHeader& header, ReadError& error);
// readHeader(Source(fileName), ...) and readHeader(Source::descriptor(fd),
// ...), kept for the programs built on them, as the other forms by name and
// by descriptor below are.
[[nodiscard]] PGMIMAGE_API bool readHeader(
    const char* fileName, PgmHeader& header, ReadError& error);
[[nodiscard]] PGMIMAGE_API bool readHeader(int fd, PgmHeader& header, ReadError& error);

class Pgm;
class Pgm16;

namespace reader {
struct RecordFields; // the library's reads fill the records through it
}

// What a caller may ask of a save besides the image, for the saves that take
// one.
struct SaveOptions {
    // Called once, just before a save that rewrites a file in place waits
    // for the file's lock (flock): another process that holds one (a save,
    // or a reader's shared lock), or the caller itself through a descriptor
    // of its own, which would wait for itself. The save waits on once it
    // returns; a caller that holds the lock may let it go here. context is
    // handed to it as it is. Null: the save waits without a word. A save to
    // a descriptor never waits, and never calls it.
    void (*beforeWaiting)(void* context) = nullptr;
    void* context = nullptr;
};

// What a caller may ask of a read, for readImage.
struct ReadOptions {
    // Read into the records' own buffers where they fit: the buffer of the
    // record the header calls for is kept, and filled in place, when the new
    // image has exactly as many samples as it holds; every other buffer is
    // released before a new one is asked for. Results, records (but for the
    // buffer's address) and reasons are those of a read without it: a
    // raster that breaks off leaves 0 after the samples read, whatever the
    // buffer held. For a caller that reads images of one size again and
    // again (a viewer's reload), which then costs no fresh memory.
    bool keepBuffers = false;
};

// Where a read found a "P5" raster, for the reads that say it. A "P5"
// raster is the input's last width * height samples, counted back from its
// end (a rule of this library): whatever stands between the header and those
// samples is passed over, so that bytes after the raster (a final line feed,
// a second image) shift the image by as many bytes. A program that reads
// files of others tells its user so, with notice().
struct PGMIMAGE_API RasterPlace {
    // Bytes between the header and the raster that are not part of the
    // image: those after the one byte that ends the header's maximum value
    // and before the raster's first. 0 for a "P2" raster, for the rasters of
    // PBM and PAM (read from the header's end), for a raster of no samples,
    // and after a read that failed.
    int64_t unusedBytes = 0;

    // The notice, made to follow the file's name as a ReadError's message is:
    // "1 byte between the header and the raster is not part of the image"
    // ("N bytes ... are" for more); empty when unusedBytes is 0.
    std::string notice() const;
};

// Reads a whole image with its header read once, from one open of the
// source, into the record its maximum value calls for: narrow (an 8-bit Pgm)
// for a maximum value up to 255, as Pgm::read reads it but that a "P2"
// sample outside 0 to 255 (which Pgm::read keeps as its low 8 bits) fails
// the read (Kind::SampleRange), and wide (a Pgm16) above, as Pgm16::read
// reads it. Both records are emptied first (but for the buffers that
// options.keepBuffers keeps); header receives the file's header (all 0 when
// it does not read), so header.maxValue > 255 tells which record was filled.
// False on failure, with error saying why; the record the header named may
// then hold what was read, as after a failed read of that record. place,
// where given, says where the raster lay: set on success, all 0 otherwise.
// A PBM file ("P1", "P4") fills the 8-bit record with maximum value 1,
// sample 1 for white and 0 for black; a PAM file ("P7": GRAYSCALE,
// BLACKANDWHITE or no tuple type at depth 1, GRAYSCALE_ALPHA or
// BLACKANDWHITE_ALPHA at depth 2, the alpha passed over; maximum value 1 to
// 65535) fills the record its maximum value calls for with its grey samples
// as they stand. Their rasters are read in order from the header's end, and
// bytes after them are not looked at. Colour files ("P3", "P6", PAM RGB)
// and other tuple types are refused (Kind::NotPgm), with the way to convert
// a colour file.
[[nodiscard]] PGMIMAGE_API bool readImage(const Source& source, Pgm& narrow, Pgm16& wide,
    PgmHeader& header, ReadError& error, const ReadOptions& options = ReadOptions(),
    RasterPlace* place = nullptr);
// The forms by name and by descriptor, without and with options.
[[nodiscard]] PGMIMAGE_API bool readImage(
    const char* fileName, Pgm& narrow, Pgm16& wide, PgmHeader& header, ReadError& error);
[[nodiscard]] PGMIMAGE_API bool readImage(
    int fd, Pgm& narrow, Pgm16& wide, PgmHeader& header, ReadError& error);
[[nodiscard]] PGMIMAGE_API bool readImage(const char* fileName, Pgm& narrow, Pgm16& wide,
    PgmHeader& header, ReadError& error, const ReadOptions& options);
[[nodiscard]] PGMIMAGE_API bool readImage(int fd, Pgm& narrow, Pgm16& wide, PgmHeader& header,
    ReadError& error, const ReadOptions& options);

// Whether readImage fills the 16-bit record for a file of this header: a
// maximum value above 255. Callers that hold both records ask this rather
// than compare the maximum value themselves.
[[nodiscard]] PGMIMAGE_API bool needsWideRecord(const PgmHeader& header);

// Reads the header and makes sure the image reads, without keeping its
// samples: the result, header, reason and place readImage gives the same
// source, with two exceptions. A "P5" file's raster is not read: being the
// file's last bytes, it reads whenever the file holds them, so the file's
// size decides (as it does for the raw rasters of "P4" and "P7" files), and
// neither an input error within it (an unreadable sector) nor a raster too
// large for memory, which fail readImage, is seen. A "P2" or "P1" raster is
// scanned whole, since any sample may fail, and a stream is read as
// readImage reads it. A descriptor that can seek is left where it was.
[[nodiscard]] PGMIMAGE_API bool checkImage(
    const Source& source, PgmHeader& header, ReadError& error, RasterPlace* place = nullptr);
// What a file's header says of its format beyond PgmHeader: which of the
// Netpbm formats the reads take it is, and a PAM's tuple type.
struct PGMIMAGE_API ImageFormat {
    char encoding = 0; // PgmHeader's: '1', '2', '4', '5' or '7'
    // A "P7" file's TUPLTYPE as written (GRAYSCALE, BLACKANDWHITE, their
    // _ALPHA forms), empty when it has none; empty for the other encodings.
    std::string tupleType;
    // A "P7" file's second sample of each pixel, its alpha, which the reads
    // pass over: only the grey is read.
    bool alphaDropped = false;
    // The format's name: "PGM plain" ("P2"), "PGM raw" ("P5"), "PBM plain"
    // ("P1"), "PBM raw" ("P4"), "PAM" and its tuple type ("PAM GRAYSCALE"),
    // with ", alpha dropped" where it is ("PAM GRAYSCALE_ALPHA, alpha
    // dropped"); empty for encoding 0.
    std::string name() const;
};

// checkImage, and format, where given, receives what the header says of the
// format (all empty when the header does not read).
[[nodiscard]] PGMIMAGE_API bool checkImage(const Source& source, PgmHeader& header,
    ReadError& error, RasterPlace* place, ImageFormat* format);
// The forms by name and by descriptor.
[[nodiscard]] PGMIMAGE_API bool checkImage(
    const char* fileName, PgmHeader& header, ReadError& error);
[[nodiscard]] PGMIMAGE_API bool checkImage(int fd, PgmHeader& header, ReadError& error);

// Prints the report that printSelf prints for the record readImage fills
// for an image of this header, to standard output.
PGMIMAGE_API void printReport(const PgmHeader& header);
// The same, with a line before the report's closing empty one when bytes
// between the header and the raster are not part of the image:
// "Unused: 1 byte between the header and the raster." ("N bytes" for more).
PGMIMAGE_API void printReport(const PgmHeader& header, const RasterPlace& place);
// The same, with a line "Format: NAME" (ImageFormat::name) after the data
// size for a file that is not PGM (a PBM or a PAM); a PGM file's report is
// the one above.
PGMIMAGE_API void printReport(
    const PgmHeader& header, const RasterPlace& place, const ImageFormat& format);

// Reads an image's raster in blocks after its header, for a caller that
// deals with the samples as they come, in memory that does not grow with the
// image: a "P5" file's raster is read from where it stands, its last bytes;
// a "P2" raster, of a file or a stream, is scanned block by block, and so
// are PBM and PAM rasters read, from the header's end. A "P5"
// stream's raster is its last bytes, known only at its end: it is read whole
// first, as readImage reads it (memory of the image's size). Every result and
// reason is readImage's for the same input, except that no buffer for the
// whole raster is asked for, which therefore cannot fail.
class PGMIMAGE_API RasterReader {
public:
    RasterReader();
    ~RasterReader();
    RasterReader(const RasterReader&) = delete;
    RasterReader& operator=(const RasterReader&) = delete;

    // Opens the source, as readImage does (a descriptor that can seek is put
    // back where it stood when the reader is closed), and reads the header.
    // A file too short for its raster is refused here, unread, as readImage
    // refuses it. False with the reason; the header is set once it is read.
    [[nodiscard]] bool open(const Source& source, PgmHeader& header, ReadError& error);
    // The forms by name and by descriptor.
    [[nodiscard]] bool open(const char* fileName, PgmHeader& header, ReadError& error);
    [[nodiscard]] bool open(int fd, PgmHeader& header, ReadError& error);

    // Stores up to count of the next samples at dest, as the record that
    // readImage fills for the header stores them: the 8-bit overload for a
    // maximum value up to 255, the 16-bit one above (needsWideRecord). The
    // other one stores nothing and fails the read (Kind::SampleWidth, with a
    // reason that names the image's width). Returns the samples stored:
    // count, fewer only at the end of the raster or when the read fails
    // (failed() then).
    size_t read(unsigned char* dest, size_t count);
    size_t read(uint16_t* dest, size_t count);

    // Samples of the raster not read yet.
    int64_t remaining() const;
    // Where the raster lies, as readImage says it, once open has succeeded;
    // all 0 after a failure.
    RasterPlace place() const;
    // Whether the open or a read failed; error() says why.
    bool failed() const;
    const ReadError& error() const;
    // Lets the input go (a descriptor it was given stays open).
    void close();

    struct State; // the open input and the scan

private:
    bool start(PgmHeader& header, ReadError& error);

    State* state_ = nullptr;
};

// Where a save in blocks (saveFrom) takes its samples: the callback of the
// record's sample type puts the next count samples of the image at dest, in
// order, and returns true, or returns false to fail the save, with errno as
// it leaves it (EIO for 0). count is at most blockSamples. narrow serves a
// maximum value up to 255, wide any (one byte a sample up to 255, where each
// must be at most 255); set one of them. context is handed to it as it is.
struct SampleSource {
    // The most samples a callback is asked for at once.
    static constexpr size_t blockSamples = size_t(1) << 20;

    bool (*narrow)(void* context, unsigned char* dest, size_t count) = nullptr;
    bool (*wide)(void* context, uint16_t* dest, size_t count) = nullptr;
    void* context = nullptr;
};

// Writes width * height samples as Pgm::save and Pgm16::save write them, to
// the target, taking them from the source a block at a time, so that the
// image need not be in memory whole. A source that fails, or a sample that
// does not fit (EINVAL), fails the save, which leaves its target as every
// failed save does (pgmconv(1), SAVING). False with errno at the reason.
[[nodiscard]] PGMIMAGE_API bool saveFrom(const Target& target, int width, int height, int maxValue,
    const SampleSource& source, const SaveOptions& options = SaveOptions());
// The forms to a name and to a descriptor.
[[nodiscard]] PGMIMAGE_API bool saveFrom(const char* fileName, int width, int height, int maxValue,
    const SampleSource& source, const SaveOptions& options = SaveOptions());
[[nodiscard]] PGMIMAGE_API bool saveFromToDescriptor(
    int fd, int width, int height, int maxValue, const SampleSource& source);

// Whether the descriptor is read as a stream (a pipe, a FIFO, a socket, a
// terminal): one that cannot seek. The records' read and readImage decide
// by the same rule.
[[nodiscard]] PGMIMAGE_API bool isStream(int fd);

// A record is either empty (all integers 0, no buffer) or loaded (fields from
// a file header and a buffer of dataSize = width * height bytes, rows from the
// top down, pixels left to right). Copies always own a buffer of their own.
class PGMIMAGE_API Pgm {
public:
    Pgm();
    Pgm(const Pgm& other);
    // A move takes the buffer over and leaves the source empty.
    Pgm(Pgm&& other) noexcept;
    ~Pgm();
    Pgm& operator=(const Pgm& other);
    Pgm& operator=(Pgm&& other) noexcept;

    // Empties the record and releases its buffer.
    void init();

    // Empties the record, then loads a "P2" or "P5" file into it. False when
    // the file cannot be opened or is not a complete image; the record is then
    // empty, or loaded with the unread samples 0 when a "P2" raster breaks off.
    // A maximum value above 255 is refused (Pgm16 reads such files). A "P2"
    // sample from -32768 to 32767 is kept as its low 8 bits (300 as 44, -1 as
    // 255), the rule of this read alone: readImage refuses a sample outside
    // 0 to 255. A name that cannot seek (a pipe, a FIFO, a terminal) is read
    // as a stream, with the result the same bytes give in a file.
    [[nodiscard]] bool read(const char* fileName);
    // The same, and on failure error says why.
    [[nodiscard]] bool read(const char* fileName, ReadError& error);

    // Sample readers used by read. The stream stands directly after the last
    // digit of the header's maximum value; count samples go to dest.
    static bool readDataAscii(std::ifstream& in, int count, unsigned char* dest);
    static bool readDataBinary(std::ifstream& in, int count, unsigned char* dest);

    // Writes width * height bytes as a "P5" file with the given maximum value
    // (1 to 255) in the header, the bytes as given, to the target. An existing
    // file is replaced only once the new one is complete, and keeps its
    // owner, mode, extended attributes and ACLs; a file with several names,
    // whose owner or attributes a new file cannot take, or in a directory the
    // caller cannot write, is rewritten in place, after room for the new
    // content is made. A failed save leaves the old file as it was
    // (pgmconv(1), SAVING, names what SIGKILL or a crash can leave). False
    // on failure, with errno at the reason (EINVAL for a null name or pixel
    // pointer, a size or a maximum value out of range).
    [[nodiscard]] static bool save(const Target& target, int width, int height, int maxValue,
        const unsigned char* data, const SaveOptions& options = SaveOptions());
    // The same to a name, with maximum value 255.
    [[nodiscard]] static bool save(
        const char* fileName, int width, int height, const unsigned char* data);
    // The forms to a name, without and with options, and to a descriptor.
    [[nodiscard]] static bool save(
        const char* fileName, int width, int height, int maxValue, const unsigned char* data);
    [[nodiscard]] static bool save(const char* fileName, int width, int height, int maxValue,
        const unsigned char* data, const SaveOptions& options);
    [[nodiscard]] static bool saveToDescriptor(
        int fd, int width, int height, int maxValue, const unsigned char* data);

    // Prints the four integer fields to standard output.
    void printSelf() const;

    int getWidth() const { return width; }
    int getHeight() const { return height; }
    int getMaxValue() const { return maxValue; }
    int getDataSize() const { return dataSize; }
    // width * height, which is also the buffer's size in bytes.
    int getSampleCount() const { return dataSize; }
    const unsigned char* getData() const { return data; }

private:
    friend struct reader::RecordFields;

    void swap(Pgm& other) noexcept;

    int width;
    int height;
    int maxValue;
    int dataSize;
    unsigned char* data;
};

// An image with samples of up to 16 bits: maximum value 1 to 65535. The
// buffer holds width * height samples in host byte order, rows from the top
// down, pixels left to right. Empty or loaded as for Pgm; 8-bit files read
// too, each sample widened.
class PGMIMAGE_API Pgm16 {
public:
    Pgm16();
    Pgm16(const Pgm16& other);
    Pgm16(Pgm16&& other) noexcept;
    ~Pgm16();
    Pgm16& operator=(const Pgm16& other);
    Pgm16& operator=(Pgm16&& other) noexcept;

    // Empties the record and releases its buffer.
    void init();

    // Empties the record, then loads a "P2" or "P5" file into it, as Pgm::read
    // does: a "P5" sample is two bytes, most significant first, when the
    // maximum value is above 255, else one byte; "P2" samples are 0 to 65535.
    // A maximum value outside 1 to 65535 is refused.
    [[nodiscard]] bool read(const char* fileName);
    [[nodiscard]] bool read(const char* fileName, ReadError& error);

    // Writes width * height samples as a "P5" file with the given maximum
    // value (1 to 65535) to the target: two bytes a sample, most significant
    // first, above 255, else one byte. Samples are written as given; with a
    // maximum value of 255 or less a sample above 255 does not fit and the
    // call fails. The file is written as by Pgm::save. On failure errno says
    // why (EINVAL for refused arguments).
    [[nodiscard]] static bool save(const Target& target, int width, int height, int maxValue,
        const uint16_t* samples, const SaveOptions& options = SaveOptions());
    // The forms to a name, without and with options, and to a descriptor.
    [[nodiscard]] static bool save(
        const char* fileName, int width, int height, int maxValue, const uint16_t* samples);
    [[nodiscard]] static bool save(const char* fileName, int width, int height, int maxValue,
        const uint16_t* samples, const SaveOptions& options);
    [[nodiscard]] static bool saveToDescriptor(
        int fd, int width, int height, int maxValue, const uint16_t* samples);

    // Prints width, height, maximum value and buffer size to standard output,
    // in the six lines of Pgm::printSelf.
    void printSelf() const;

    int getWidth() const { return width; }
    int getHeight() const { return height; }
    int getMaxValue() const { return maxValue; }
    // width * height.
    int getSampleCount() const { return sampleCount; }
    // Bytes in the buffer: two a sample.
    int64_t getDataSize() const { return int64_t(sampleCount) * 2; }
    const uint16_t* getData() const { return data; }

private:
    friend struct reader::RecordFields;

    void swap(Pgm16& other) noexcept;

    int width;
    int height;
    int maxValue;
    int sampleCount;
    uint16_t* data;
};

} // namespace Image

#endif
