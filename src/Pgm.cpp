// Image::Pgm: the record, its reader and its writer; the saves in blocks and
// the report, of both records.
#include "Pgm.h"

#include "reading/PgmReadImage.h"
#include "saving/PgmWrite.h"

#include <cerrno>
#include <cstring>
#include <functional>
#include <iostream>
#include <utility>

namespace Image {

// ---------------------------------------------------------------------------
// The record

Pgm::Pgm() : width(0), height(0), maxValue(0), dataSize(0), data(nullptr) { }

// A copy owns a buffer of its own; a buffer of 0 bytes is copied as one.
Pgm::Pgm(const Pgm& other)
    : width(other.width), height(other.height), maxValue(other.maxValue), dataSize(other.dataSize),
      data(nullptr)
{
    // If this allocation throws, the half-built object holds nothing to release and other is
    // untouched, which copy assignment relies on.
    if (other.data) {
        data = new unsigned char[static_cast<size_t>(dataSize)];
        std::memcpy(data, other.data, static_cast<size_t>(dataSize));
    }
}

// Starting from the empty record matters: the swap hands these fields to other, whose destructor
// will later delete whatever pointer it was given.
Pgm::Pgm(Pgm&& other) noexcept : Pgm() { swap(other); }

Pgm::~Pgm() { delete[] data; }

// The old buffer goes once the copy is made.
Pgm& Pgm::operator=(const Pgm& other)
{
    if (this != &other) {
        // The copy is made before anything here changes, so an allocation that throws leaves this
        // record as it was. After the swap the old buffer belongs to the local copy and goes with
        // it.
        Pgm copy(other);
        swap(copy);
    }
    return *this;
}

Pgm& Pgm::operator=(Pgm&& other) noexcept
{
    // Unlike in the copy assignment, this test guards the data itself: moving a record onto itself
    // would have init() release the very buffer to be kept. Because init() runs before the swap,
    // other ends up empty rather than holding the old image.
    if (this != &other) {
        init();
        swap(other);
    }
    return *this;
}

// All five fields change hands together, since dataSize must go on describing data. Nothing is
// allocated, so the move operations can be noexcept.
void Pgm::swap(Pgm& other) noexcept
{
    std::swap(width, other.width);
    std::swap(height, other.height);
    std::swap(maxValue, other.maxValue);
    std::swap(dataSize, other.dataSize);
    std::swap(data, other.data);
}

void Pgm::init()
{
    dataSize = 0;
    maxValue = 0;
    height = 0;
    width = 0;
    delete[] data;
    // The null pointer lets init() run again, or the destructor follow, without a second delete of
    // the same buffer.
    data = nullptr;
}

// ---------------------------------------------------------------------------
// Reading

bool Pgm::read(const char* fileName)
{
    ReadError ignored;
    return read(fileName, ignored);
}

bool Pgm::read(const char* fileName, ReadError& error)
{
    // The old image is given up before the file name is looked at, so it does not survive a read
    // that fails, not even one with a null name.
    init();
    return reader::readRecord(fileName, reader::RecordFields::of(*this), error);
}

bool Pgm::readDataAscii(std::ifstream& in, int count, unsigned char* dest)
{
    // A negative count becomes 0 here; cast directly, -1 would turn into the largest size_t.
    const size_t samples = count > 0 ? static_cast<size_t>(count) : 0;
    if (!in.good()) {
        if (samples)
            std::memset(dest, 0, samples);
        return samples == 0;
    }
    // The scan takes characters straight from the stream's buffer, which bypasses the stream's own
    // state; the end and failure flags are therefore set by hand below.
    const reader::TextScan scan =
        reader::readText(*in.rdbuf(), dest, samples, TextRule::RecordsOwn);
    const bool ok = scan.done && !scan.readError;
    // Meeting the end is no failure in itself: a last sample that runs up to the end of the file
    // can leave eofbit set and the result true.
    if (scan.metEnd)
        in.setstate(std::ios_base::eofbit);
    if (!ok)
        in.setstate(std::ios_base::failbit);
    return ok;
}

bool Pgm::readDataBinary(std::ifstream& in, int count, unsigned char* dest)
{
    // With nothing to read the answer is true whatever state the stream is in, and dest is not
    // touched.
    if (count <= 0)
        return true;
    const size_t n = static_cast<size_t>(count);
    if (!in.good())
        std::memset(dest, 0, n);
    // A stream that had already failed counts as -1, the same as a read error.
    const int64_t got = in.good() ? reader::readRaw(*in.rdbuf(), dest, n, 1) : -1;
    if (got == count)
        return true;
    // A negative result sets failbit alone, while a short one, say 3 bytes of 6, also sets eofbit,
    // so a caller can tell an error from an early end.
    in.setstate(got < 0 ? std::ios_base::failbit : std::ios_base::eofbit | std::ios_base::failbit);
    return false;
}

// ---------------------------------------------------------------------------
// Writing

bool Pgm::save(const Target& target, int width, int height, int maxValue, const unsigned char* data,
    const SaveOptions& options)
{
    return writer::save(target, width, height, maxValue, data, options);
}

bool Pgm::save(const char* fileName, int width, int height, const unsigned char* data)
{
    return save(Target(fileName), width, height, 255, data);
}

bool Pgm::save(const char* fileName, int width, int height, int maxValue, const unsigned char* data)
{
    // The explicit Target selects the overload that does the work; a bare fileName would match
    // this one again and recurse without end.
    return save(Target(fileName), width, height, maxValue, data);
}

bool Pgm::save(const char* fileName, int width, int height, int maxValue, const unsigned char* data,
    const SaveOptions& options)
{
    return save(Target(fileName), width, height, maxValue, data, options);
}

bool Pgm::saveToDescriptor(int fd, int width, int height, int maxValue, const unsigned char* data)
{
    return save(Target::descriptor(fd), width, height, maxValue, data);
}

// ---------------------------------------------------------------------------
// Saves in blocks, of either sample type

namespace {

// Calls save with the source's callback as a function of the record's
// sample type; EINVAL unless exactly one is set.
template <class Save> bool withSampleSource(const SampleSource& source, Save&& save)
{
    // Each ! turns a pointer into a bool, so the two sides are equal when both callbacks are set
    // or neither is.
    if (!source.narrow == !source.wide) {
        errno = EINVAL;
        return false;
    }
    // The lambda refers to source instead of copying it, so the function object is good only while
    // this call runs.
    if (source.narrow)
        return save(std::function<bool(unsigned char*, size_t)>(
            [&](unsigned char* dest, size_t n) { return source.narrow(source.context, dest, n); }));
    return save(std::function<bool(uint16_t*, size_t)>(
        [&](uint16_t* dest, size_t n) { return source.wide(source.context, dest, n); }));
}

} // namespace

bool saveFrom(const Target& target, int width, int height, int maxValue, const SampleSource& source,
    const SaveOptions& options)
{
    // The generic lambda is compiled once for each sample type, and the type of fill tells the
    // writer which one it gets.
    return withSampleSource(source, [&](const auto& fill) {
        return writer::saveFrom(target, width, height, maxValue, fill, options);
    });
}

bool saveFrom(const char* fileName, int width, int height, int maxValue, const SampleSource& source,
    const SaveOptions& options)
{
    return saveFrom(Target(fileName), width, height, maxValue, source, options);
}

bool saveFromToDescriptor(int fd, int width, int height, int maxValue, const SampleSource& source)
{
    return saveFrom(Target::descriptor(fd), width, height, maxValue, source);
}

// ---------------------------------------------------------------------------
// The report, the same for both records

namespace {

// The report, with a line for unused bytes between the header and the
// raster when there are any.
void printReport(int width, int height, int maxValue, int64_t dataSize, int64_t unused = 0,
    const std::string& formatName = std::string())
{
    std::cout << "===== Pgm =====\n"
              << "Width: " << width << " pixels.\n"
              << "Height: " << height << " pixels.\n"
              << "Max Value: " << maxValue << "\n"
              << "Data Size: " << dataSize << " bytes.\n";
    if (!formatName.empty())
        std::cout << "Format: " << formatName << "\n";
    // Gives "1 byte" but "3 bytes"; 0, the default, prints no line.
    if (unused > 0)
        std::cout << "Unused: " << unused << (unused == 1 ? " byte" : " bytes")
                  << " between the header and the raster.\n";
    std::cout << "\n" << std::flush;
}

} // namespace

void Pgm::printSelf() const { printReport(width, height, maxValue, dataSize); }

// getDataSize() counts two bytes a sample, in line with the doubling in the report made from a
// header.
void Pgm16::printSelf() const { printReport(width, height, maxValue, getDataSize()); }

void printReport(const PgmHeader& header) { printReport(header, RasterPlace()); }

void printReport(const PgmHeader& header, const RasterPlace& place)
{
    printReport(header, place, ImageFormat());
}

void printReport(const PgmHeader& header, const RasterPlace& place, const ImageFormat& kind)
{
    // Widened before multiplying: 50000 x 50000 is 2500000000, more than a 32-bit int holds.
    const int64_t samples = int64_t(header.width) * header.height;
    const format::Encoding* e = format::byCode(kind.encoding);
    // The size is what the record would occupy, not the file: 100 x 50 gives 5000 bytes at maximum
    // value 255 and 10000 at 1000. An encoding that byCode does not find gets no format line, just
    // as a PGM one does.
    printReport(header.width, header.height, header.maxValue,
        needsWideRecord(header) ? samples * 2 : samples, place.unusedBytes,
        e && e->family != format::Family::Pgm ? kind.name() : std::string());
}

} // namespace Image
