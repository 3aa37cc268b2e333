// The parser of a PGM file's header: the magic, which names the encoding
// (format/Encodings.h), then the header in that encoding's form (width,
// height and maximum value), into header::Header, which also keeps where the
// header ends (PgmReadImage.h makes the public Image::PgmHeader from it). One
// parser for every record. Internal to the image library.
#ifndef PGMVIEW_PGMHEADERPARSE_H
#define PGMVIEW_PGMHEADERPARSE_H

#include "Pgm.h"
#include "format/Encodings.h"
#include "format/PgmSampleTraits.h"

#include <cstdint>
#include <streambuf>

namespace Image {
namespace header {

struct Header {
    const format::Encoding* encoding = nullptr; // the magic's row, once read
    int width = 0;
    int height = 0;
    int maxValue = 0;
    int64_t end = 0; // offset of the first byte after the header
    int64_t samples() const { return int64_t(width) * height; }
};

// Reads the header from the start of the stream, leaving it directly after
// the last digit of the maximum value. Every number is checked as it is
// read: width and height 0 or more, their product at most 2^31 - 1, the
// maximum value among those accepted. False, with the reason, otherwise.
bool read(std::streambuf& sb, const MaxValues& accepted, Header& header, ReadError& error);

} // namespace header
} // namespace Image

#endif
