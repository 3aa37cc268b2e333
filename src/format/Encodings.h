// The encodings the reader knows, one row each: the magic that names it,
// the form of its header, the width of its samples, whether its raster is
// text or raw, the size its raster takes at fewest, and its name as the
// tools print it. The header parser, the raster readers, the reasons, the
// writer and the tools read these facts from here, and nowhere else is an
// encoding spelt out. Header-only and constexpr, so that the tools, which
// link only the library's public interface, consult the same rows.
//
// A new encoding is a row and its scanner: the row's magic, code, names and
// family; its header form (a new form is a case of header::read); its sample
// width and size rules; and the reader of its raster: a scanner fed chunk by
// chunk for a text raster (as reader::TextBlocks feeds scan::AsciiScanner),
// for a raw one how its bytes become samples (RasterBytes::toSamples), for
// one read in order from the header's end a case of reader::SerialBlocks.
#ifndef PGMVIEW_ENCODINGS_H
#define PGMVIEW_ENCODINGS_H

#include <cstdint>
#include <string_view>

namespace Image {
namespace format {

// The Netpbm format a row belongs to. Pgm::read and Pgm16::read read the PGM
// rows alone; readImage, checkImage and RasterReader read every row.
enum class Family { Pgm, Pbm, Pam };

// Which rows a read takes: the PGM ones (the records' own read) or every
// greyscale one.
enum class Rows { Pgm, Greyscale };

// What follows the magic.
enum class HeaderForm {
    // Width, height and maximum value as decimal numbers, with separators
    // and comments before and between them; the header ends right after the
    // last digit of the maximum value.
    WidthHeightMaxValue,
    // Width and height alone, as above (the maximum value is 1); the header
    // ends right after the last digit of the height.
    WidthHeight,
    // Lines of a keyword and its value (WIDTH, HEIGHT, DEPTH, MAXVAL,
    // TUPLTYPE) in any order, with comment lines, up to a line ENDHDR; the
    // header ends right after that line's line feed.
    PamLines,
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
    // The digits 0 and 1, one a pixel, with or without white space between
    // them and with comments as in the header, 1 for black; read in order
    // from the header's end (reader::SerialBlocks). Any byte may fail.
    BitText,
    // 8 pixels a byte, most significant bit first, each row padded to a
    // whole byte, 1 for black; from the byte after the one that ends the
    // header, in order (reader::SerialBlocks).
    Bits,
    // Tuples of DEPTH samples of sampleBits bits each, most significant
    // byte first, from the header's end, in order (reader::SerialBlocks);
    // the first sample of each tuple is the image's, the others (alpha)
    // are passed over.
    Tuples,
};

// What the size rules of a raster take from its header.
struct Layout {
    int64_t width;
    int64_t height;
    int maxValue;
    int depth; // samples a pixel: 1 but for a PAM's
    constexpr int64_t samples() const { return width * height; }
};

struct Encoding {
    std::string_view magic; // the file's first token
    char code; // PgmHeader::encoding for it: the magic's second byte
    std::string_view name; // as the tools print it (pgminfo's -1 line)
    std::string_view title; // as pgminfo's report names the format
    Family family;
    HeaderForm header;
    RasterForm raster;
    // The sample width rule: the bits a sample of an image with the given
    // maximum value takes in the raster; for text, the fewest (a digit and,
    // for decimal samples, the byte that separates it from the one before,
    // which for the first sample is the byte that ends the header).
    int (*sampleBits)(int maxValue);
    // The raster's size rule: the fewest bytes after the header that can
    // hold the raster; nothing is allocated for a raster in fewer.
    int64_t (*rasterBytes)(const Layout& layout);
    // The most whole samples that the given bytes after the header can
    // hold, as a reason counts them when they fall short of the raster.
    int64_t (*samplesIn)(const Layout& layout, int64_t bytes);

    // Whether any byte of the raster may fail to read: the raster is then
    // read through before anything is written of it.
    constexpr bool text() const
    {
        return raster == RasterForm::Text || raster == RasterForm::BitText;
    }
    // Whether the samples are bits, 0 and 1, so that none can exceed the
    // maximum value of 1 (PBM).
    constexpr bool bits() const
    {
        return raster == RasterForm::Bits || raster == RasterForm::BitText;
    }
    // Whether the raster is read in order from the header's end by
    // reader::SerialBlocks (PBM, PAM).
    constexpr bool serial() const
    {
        return raster == RasterForm::BitText || raster == RasterForm::Bits ||
            raster == RasterForm::Tuples;
    }
};

// The highest maximum value whose raw samples take one byte each; above it,
// a sample takes two, most significant first.
constexpr int oneByteMaxValue = 255;

namespace rule {

constexpr int fewestDecimalBits(int) { return 16; }
constexpr int digitBits(int) { return 8; }
constexpr int bitBits(int) { return 1; }
constexpr int rawBits(int maxValue) { return maxValue > oneByteMaxValue ? 16 : 8; }

constexpr int64_t nonNegative(int64_t n) { return n > 0 ? n : 0; }

// Every sample takes the same bits, rows not padded.
template <int (*bits)(int)> constexpr int64_t bySample(const Layout& l)
{
    return l.samples() * bits(l.maxValue) / 8;
}
template <int (*bits)(int)> constexpr int64_t samplesBySample(const Layout& l, int64_t bytes)
{
    return nonNegative(bytes) * 8 / bits(l.maxValue);
}

// "P1": a digit a sample, after the byte that ends the header.
constexpr int64_t digits(const Layout& l) { return l.samples() > 0 ? l.samples() + 1 : 0; }
constexpr int64_t samplesInDigits(const Layout&, int64_t bytes) { return nonNegative(bytes - 1); }

// "P4": rows of whole bytes, after the byte that ends the header.
constexpr int64_t rowBytes(const Layout& l) { return (l.width + 7) / 8; }
constexpr int64_t paddedRows(const Layout& l)
{
    return l.samples() > 0 ? 1 + l.height * rowBytes(l) : 0;
}
constexpr int64_t samplesInRows(const Layout& l, int64_t bytes)
{
    const int64_t raster = nonNegative(bytes - 1);
    if (l.samples() == 0)
        return 0;
    const int64_t rows = raster / rowBytes(l);
    const int64_t rest = (raster % rowBytes(l)) * 8;
    return rows * l.width + (rest < l.width ? rest : l.width);
}

// "P7": DEPTH samples a pixel, right from the header's end.
constexpr int64_t tuples(const Layout& l)
{
    return l.samples() * l.depth * (rawBits(l.maxValue) / 8);
}
constexpr int64_t samplesInTuples(const Layout& l, int64_t bytes)
{
    return nonNegative(bytes) / (l.depth * (rawBits(l.maxValue) / 8));
}

} // namespace rule

// The rows, in the order of their magics: magic, code, name, title, family,
// header form, raster form, sample width rule, raster's size rule, samples
// in bytes.
inline constexpr Encoding encodings[] = {
    { "P1", '1', "P1", "PBM plain", Family::Pbm, HeaderForm::WidthHeight, RasterForm::BitText,
        rule::digitBits, rule::digits, rule::samplesInDigits },
    { "P2", '2', "P2", "PGM plain", Family::Pgm, HeaderForm::WidthHeightMaxValue, RasterForm::Text,
        rule::fewestDecimalBits, rule::bySample<rule::fewestDecimalBits>,
        rule::samplesBySample<rule::fewestDecimalBits> },
    { "P4", '4', "P4", "PBM raw", Family::Pbm, HeaderForm::WidthHeight, RasterForm::Bits,
        rule::bitBits, rule::paddedRows, rule::samplesInRows },
    { "P5", '5', "P5", "PGM raw", Family::Pgm, HeaderForm::WidthHeightMaxValue, RasterForm::Raw,
        rule::rawBits, rule::bySample<rule::rawBits>, rule::samplesBySample<rule::rawBits> },
    { "P7", '7', "P7", "PAM", Family::Pam, HeaderForm::PamLines, RasterForm::Tuples, rule::rawBits,
        rule::tuples, rule::samplesInTuples },
};

// Whether a read of the rows takes the encoding.
constexpr bool takes(Rows rows, const Encoding& e)
{
    return rows == Rows::Greyscale || e.family == Family::Pgm;
}

// The row of a magic compared whole, or null.
constexpr const Encoding* byMagic(std::string_view token)
{
    for (const Encoding& e : encodings)
        if (e.magic == token)
            return &e;
    return nullptr;
}

// The row of a magic that a read of the rows takes, or null.
constexpr const Encoding* byMagic(std::string_view token, Rows rows)
{
    const Encoding* e = byMagic(token);
    return e && takes(rows, *e) ? e : nullptr;
}

// The row a PgmHeader's encoding names, or null.
constexpr const Encoding* byCode(char code)
{
    for (const Encoding& e : encodings)
        if (e.code == code)
            return &e;
    return nullptr;
}

// The row the writer writes.
inline constexpr const Encoding& written = *byMagic("P5");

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
static_assert(written.magic == "P5" && !written.text() && written.family == Family::Pgm,
    "the writer writes raw PGM samples");

} // namespace format
} // namespace Image

#endif
