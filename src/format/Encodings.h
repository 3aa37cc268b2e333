// The encodings the reader knows, one row each: the magic that names it,
// the form of its header, the width of its samples, whether its raster is
// text or raw, the size its raster takes at fewest, and its name as the
// tools print it. The header parser, the raster readers, the reasons, the
// writer and the tools read these facts from here, and nowhere else is an
// encoding spelt out. Header-only and constexpr, so that the tools, which
// link only the library's public interface, consult the same rows.
//
// A new encoding is a row and its scanner: the row's magic, code and name;
// its header form (a new form is a case of header::read); its sample width
// and size rules; and the reader of its raster, a scanner fed chunk by
// chunk for a text raster (as reader::TextBlocks feeds scan::AsciiScanner),
// or for a raw one how its bytes become samples (RasterBytes::toSamples).
#ifndef PGMVIEW_ENCODINGS_H
#define PGMVIEW_ENCODINGS_H

#include <cstdint>
#include <string_view>

namespace Image {
namespace format {

// What follows the magic.
enum class HeaderForm {
    // Width, height and maximum value as decimal numbers, with separators
    // and comments before and between them; the header ends right after the
    // last digit of the maximum value.
    WidthHeightMaxValue,
};

// How the raster is written, and so which reader takes it.
enum class RasterForm {
    // Decimal samples separated by white space, scanned forward from the
    // header as they come (reader::TextBlocks over scan::AsciiScanner).
    // Any sample may fail to read.
    Text,
    // Samples of sampleBits bits each, most significant byte first: the file's
    // last bytes (a rule of this project), made samples by
    // reader::RasterBytes. Only a short file or an input error fails it.
    Raw,
};

struct Encoding {
    std::string_view magic; // the file's first token
    char code; // PgmHeader::encoding for it: the magic's second byte
    std::string_view name; // as the tools print it (pgminfo's -1 line)
    HeaderForm header;
    RasterForm raster;
    // The sample width rule: the bits a sample of an image with the given
    // maximum value takes in the raster; for text, the fewest (a digit and
    // the byte that separates it from the one before, which for the first
    // sample is the byte that ends the header).
    int (*sampleBits)(int maxValue);
    // The raster's size rule: the fewest bytes after the header that can
    // hold the raster of width x height samples; nothing is allocated for
    // a raster in fewer.
    int64_t (*rasterBytes)(int64_t width, int64_t height, int maxValue);

    constexpr bool text() const { return raster == RasterForm::Text; }
};

// The highest maximum value whose raw samples take one byte each; above it,
// a sample takes two, most significant first.
constexpr int oneByteMaxValue = 255;

namespace rule {

constexpr int fewestDecimalBits(int) { return 16; }
constexpr int rawBits(int maxValue) { return maxValue > oneByteMaxValue ? 16 : 8; }

// Every sample takes the same bits, rows not padded.
template <int (*bits)(int)> constexpr int64_t bySample(int64_t width, int64_t height, int maxValue)
{
    return width * height * bits(maxValue) / 8;
}

} // namespace rule

// The rows, in the order the reasons name them: magic, code, name, header
// form, raster form, sample width rule, raster's size rule.
inline constexpr Encoding encodings[] = {
    { "P2", '2', "P2", HeaderForm::WidthHeightMaxValue, RasterForm::Text, rule::fewestDecimalBits,
        rule::bySample<rule::fewestDecimalBits> },
    { "P5", '5', "P5", HeaderForm::WidthHeightMaxValue, RasterForm::Raw, rule::rawBits,
        rule::bySample<rule::rawBits> },
};

// The row the writer writes.
inline constexpr const Encoding& written = encodings[1];

// The row of a magic compared whole, or null.
constexpr const Encoding* byMagic(std::string_view token)
{
    for (const Encoding& e : encodings)
        if (e.magic == token)
            return &e;
    return nullptr;
}

// The row a PgmHeader's encoding names, or null.
constexpr const Encoding* byCode(char code)
{
    for (const Encoding& e : encodings)
        if (e.code == code)
            return &e;
    return nullptr;
}

// The bytes a raw sample of the maximum value takes.
constexpr int rawBytes(const Encoding& e, int maxValue) { return e.sampleBits(maxValue) / 8; }

// Each row's magic and code name it alone, and the code is the magic's
// second byte.
constexpr bool rowsNamedOnce()
{
    for (const Encoding& e : encodings)
        if (e.magic.size() != 2 || e.magic[1] != e.code || byMagic(e.magic) != &e ||
            byCode(e.code) != &e)
            return false;
    return true;
}
static_assert(rowsNamedOnce(), "every encoding has a magic and a code of its own");
static_assert(written.magic == "P5" && !written.text(), "the writer writes raw samples");

} // namespace format
} // namespace Image

#endif
