#include "Pgm.h"

#include "PgmChars.h"
#include "PgmScan.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <new>
#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Image {

// ---------------------------------------------------------------------------
// The record

Pgm::Pgm() : width(0), height(0), maxValue(0), dataSize(0), data(nullptr) { }

Pgm::Pgm(const Pgm& other) : data(nullptr) { copyFrom(other); }

Pgm::~Pgm() { releaseData(); }

Pgm& Pgm::operator=(const Pgm& other)
{
    if (this == &other)
        return *this;
    releaseData();
    copyFrom(other);
    return *this;
}

// Takes the fields of other and a copy of its buffer; this record holds no
// buffer when called. A buffer of 0 bytes is copied as one.
void Pgm::copyFrom(const Pgm& other)
{
    width = other.width;
    height = other.height;
    maxValue = other.maxValue;
    dataSize = other.dataSize;
    if (other.data) {
        data = new unsigned char[static_cast<size_t>(dataSize)];
        std::memcpy(data, other.data, static_cast<size_t>(dataSize));
    }
}

void Pgm::releaseData()
{
    delete[] data;
    data = nullptr;
}

void Pgm::init()
{
    dataSize = 0;
    maxValue = 0;
    height = 0;
    width = 0;
    releaseData();
}

// ---------------------------------------------------------------------------
// Reading

namespace {

using Traits = std::char_traits<char>;

using chars::isDigit;
using chars::isSeparator;
using chars::isWhite;

// The magic is the first white-space-delimited token; only "P2" and "P5" are
// accepted, compared whole. Returns '2', '5' or 0.
char readMagic(std::streambuf& sb)
{
    int c = sb.sgetc();
    while (c != Traits::eof() && isWhite(c))
        c = sb.snextc();
    char token[3];
    int length = 0;
    while (c != Traits::eof() && !isWhite(c)) {
        if (length == 2)
            return 0;
        token[length++] = static_cast<char>(c);
        c = sb.snextc();
    }
    if (length != 2 || token[0] != 'P')
        return 0;
    return token[1] == '2' || token[1] == '5' ? token[1] : 0;
}

// Consumes a comment: everything up to and including the next line feed.
void skipLine(std::streambuf& sb)
{
    int c = sb.sbumpc();
    while (c != Traits::eof() && c != '\n')
        c = sb.sbumpc();
}

// An optional sign and at least one digit, in the signed 32-bit range. Stops
// before the first byte that is not a digit.
bool parseHeaderNumber(std::streambuf& sb, int& value)
{
    int c = sb.sgetc();
    bool negative = false;
    if (c == '+' || c == '-') {
        negative = c == '-';
        c = sb.snextc();
    }
    if (!isDigit(c))
        return false;
    const int64_t limit = negative ? -static_cast<int64_t>(INT_MIN) : INT_MAX;
    int64_t magnitude = 0;
    while (isDigit(c)) {
        magnitude = magnitude * 10 + (c - '0');
        if (magnitude > limit)
            return false;
        c = sb.snextc();
    }
    value = static_cast<int>(negative ? -magnitude : magnitude);
    return true;
}

// Width, height and maximum value, with separators and comment lines before
// and between them. The header ends right after the last digit of the maximum
// value. False for a number that does not parse, or the end of the file
// before the third number.
bool readHeader(std::streambuf& sb, int numbers[3])
{
    int taken = 0;
    while (taken < 3) {
        const int c = sb.sgetc();
        if (c == Traits::eof())
            return false;
        if (c == '#')
            skipLine(sb);
        else if (!isSeparator(c)) {
            if (!parseHeaderNumber(sb, numbers[taken]))
                return false;
            ++taken;
        } else
            sb.sbumpc();
    }
    return true;
}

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

// Large buffers are faulted in with 2 MiB pages where the kernel allows it:
// filling a fresh buffer is otherwise dominated by 4 KiB page faults.
void adviseHugePages(unsigned char* p, size_t n)
{
#ifdef MADV_HUGEPAGE
    const uintptr_t huge = uintptr_t(2) << 20;
    if (n < 4 * huge)
        return;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + huge - 1) & ~(huge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + n) & ~(huge - 1);
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)p;
    (void)n;
#endif
}

} // namespace

bool Pgm::read(const char* fileName)
{
    init();
    if (!fileName)
        return false;
    std::ifstream in(fileName, std::ios_base::in | std::ios_base::binary);
    if (!in)
        return false;
    std::streambuf& sb = *in.rdbuf();
    char kind = 0;
    int header[3];
    try {
        kind = readMagic(sb);
        if (!kind || !readHeader(sb, header))
            return false;
    } catch (...) {
        // The file buffer reports a failing read (an I/O error, a directory)
        // by throwing.
        return false;
    }

    const int64_t pixels = int64_t(header[0]) * header[1];
    if (header[0] < 0 || header[1] < 0 || pixels > INT_MAX || header[2] > 255)
        return false;
    // Every "P2" sample needs a digit and a byte before the next one (the
    // first sample's is the byte after the maximum value), every "P5" sample
    // one byte: never allocate what the file cannot fill.
    const int64_t available = bytesLeft(sb);
    if (available < (kind == '2' ? 2 * pixels : pixels))
        return false;
    unsigned char* buffer = new (std::nothrow) unsigned char[static_cast<size_t>(pixels)];
    if (!buffer)
        return false;
    adviseHugePages(buffer, static_cast<size_t>(pixels));

    width = header[0];
    height = header[1];
    dataSize = static_cast<int>(pixels);
    maxValue = header[2];
    data = buffer;
    return kind == '2' ? readDataAscii(in, dataSize, data) : readDataBinary(in, dataSize, data);
}

bool Pgm::readDataAscii(std::ifstream& in, int count, unsigned char* dest)
{
    const size_t samples = count > 0 ? static_cast<size_t>(count) : 0;
    if (!in.good()) {
        if (samples)
            std::memset(dest, 0, samples);
        return samples == 0;
    }
    std::streambuf& sb = *in.rdbuf();
    const std::streamoff start = sb.pubseekoff(0, std::ios_base::cur, std::ios_base::in);

    // The scanner keeps its state from one chunk to the next, so a number or
    // a comment may be split anywhere.
    scan::AsciiScanner<unsigned char> scanner(dest, samples);
    // A small file needs no more than its own size.
    const int64_t left = bytesLeft(sb);
    const size_t chunkBytes = left >= 0 && left < static_cast<int64_t>(scan::chunkBytes)
        ? static_cast<size_t>(left) + 1
        : scan::chunkBytes;
    std::unique_ptr<char[]> chunk(new (std::nothrow) char[chunkBytes]);
    if (!chunk) {
        scanner.clearRest();
        in.setstate(std::ios_base::failbit);
        return false;
    }
    int64_t consumed = 0; // bytes of the stream before chunk[0]
    size_t held = 0;
    size_t pos = 0;
    bool atEnd = false;
    bool readError = false;
    for (;;) {
        pos = scanner.scan(chunk.get(), held, atEnd);
        if (scanner.status() != scan::Status::More)
            break;
        consumed += static_cast<int64_t>(held);
        std::streamsize got = 0;
        try {
            got = sb.sgetn(chunk.get(), static_cast<std::streamsize>(chunkBytes));
        } catch (...) {
            readError = true; // a failing read on the file
            pos = 0;
            break;
        }
        held = got > 0 ? static_cast<size_t>(got) : 0;
        atEnd = got <= 0;
    }

    // Leave the stream directly after the last byte the scan needed.
    if (start >= 0)
        sb.pubseekpos(start + consumed + static_cast<int64_t>(pos), std::ios_base::in);
    const bool ok = !readError && scanner.status() == scan::Status::Done;
    if (scanner.metEnd())
        in.setstate(std::ios_base::eofbit);
    if (!ok) {
        in.setstate(std::ios_base::failbit);
        scanner.clearRest();
    }
    return ok;
}

bool Pgm::readDataBinary(std::ifstream& in, int count, unsigned char* dest)
{
    if (count <= 0)
        return true;
    const size_t n = static_cast<size_t>(count);
    std::streambuf& sb = *in.rdbuf();
    // The raster is the last count bytes of the file, which must all lie
    // after the header.
    std::streamoff here = -1, end = -1;
    if (in.good())
        here = sb.pubseekoff(0, std::ios_base::cur, std::ios_base::in);
    if (here >= 0)
        end = sb.pubseekoff(0, std::ios_base::end, std::ios_base::in);
    if (here < 0 || end - here < count) {
        std::memset(dest, 0, n);
        in.setstate(std::ios_base::failbit);
        return false;
    }
    std::streamsize got = 0;
    try {
        if (sb.pubseekpos(end - count, std::ios_base::in) == end - count)
            got = sb.sgetn(reinterpret_cast<char*>(dest), count);
    } catch (...) {
        got = 0; // a failing read on the file
    }
    if (got < count) {
        std::memset(dest + (got > 0 ? got : 0), 0, n - static_cast<size_t>(got > 0 ? got : 0));
        in.setstate(std::ios_base::eofbit | std::ios_base::failbit);
        return false;
    }
    return true;
}

void Pgm::printSelf() const
{
    std::cout << "===== Pgm =====\n"
              << "Width: " << width << " pixels.\n"
              << "Height: " << height << " pixels.\n"
              << "Max Value: " << maxValue << "\n"
              << "Data Size: " << dataSize << " bytes.\n"
              << "\n"
              << std::flush;
}

} // namespace Image
