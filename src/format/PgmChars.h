// The byte classes of the PGM syntax, for the header parser and the "P2"
// scanner alike. Internal to the image library.
#ifndef PGMVIEW_PGMCHARS_H
#define PGMVIEW_PGMCHARS_H

namespace Image {
namespace chars {

// White space as C's isspace has it in the "C" locale: space, \t \n \v \f \r.
// It delimits the magic and the samples of a "P2" raster.
constexpr bool isWhite(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

constexpr bool isDigit(int c) { return c >= '0' && c <= '9'; }

// Separators between the header's numbers, and before the first "P2"
// sample: any byte that is at most 32 as a signed char, that is control
// bytes, space and 0x80..0xFF.
constexpr bool isSeparator(int c) { return static_cast<signed char>(c) <= 32; }

} // namespace chars
} // namespace Image

#endif
