// The parser of a file's header (PGM, PBM, grayscale PAM): the magic, which
// names the encoding (format/Encodings.h), then the header in that encoding's
// form (width and height, the maximum value, a PAM's lines), into
// header::Header, which also keeps where the
// header ends (PgmReadImage.h makes the public Image::PgmHeader from it). One
// parser for every record. Internal to the image library.
#ifndef PGMVIEW_PGMHEADERPARSE_H
#define PGMVIEW_PGMHEADERPARSE_H

#include "Pgm.h"
#include "format/Encodings.h"
#include "format/PgmSampleTraits.h"

#include <cstdint>
#include <streambuf>
#include <string>

namespace Image {
namespace header {

struct Header {
    const format::Encoding* encoding = nullptr; // the magic's row, once read
    int width = 0;
    int height = 0;
    int maxValue = 0;
    int depth = 1; // samples a pixel in the raster: a PAM's DEPTH, else 1
    std::string tupleType; // a PAM's TUPLTYPE as written, empty for none
    int64_t end = 0; // offset of the first byte after the header
    int64_t samples() const { return int64_t(width) * height; }
    format::Layout layout() const { return { width, height, maxValue, depth }; }
    // A PAM whose second sample of each pixel, its alpha, the read passes over.
    bool alphaDropped() const { return depth == 2; }
};

// Reads the header of one of the rows from the start of the stream, leaving
// it directly after the header (the last digit of the maximum value or of
// the height, a PAM's ENDHDR line). Every number is checked as it is read:
// width and height 0 or more, their product at most 2^31 - 1, the maximum
// value among those accepted (a PAM's 1 to 65535). False, with the reason,
// otherwise.
bool read(std::streambuf& sb, const MaxValues& accepted, format::Rows rows, Header& header,
    ReadError& error);

} // namespace header
} // namespace Image

#endif
