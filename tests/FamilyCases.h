// PBM ("P1", "P4") and PAM ("P7") files with what readImage, checkImage and
// RasterReader give for them, and colour files with the reason they are
// refused for: shared by the reader's tests, the fuzz corpus's seeds and the
// program that writes the cases out.
#ifndef PGMVIEW_FAMILYCASES_H
#define PGMVIEW_FAMILYCASES_H

#include "Pgm.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace familycases {

using Kind = Image::ReadError::Kind;

// One image file as bytes together with the outcome expected for it. It is an aggregate filled by
// position in ok, refused and broken, so adding, moving or removing a field means changing all
// three. The two flags occur in three pairs: true and true for a good image, false and false for a
// refusal that leaves the records empty, and false and true for a raster that fails part way.
struct FamilyCase {
    // Also used as the GoogleTest parameter name in FamilyTest.cpp, so it must be unique in the
    // table and made of letters, digits and underscores.
    const char* name;
    // The whole file, which may hold zero bytes. A literal with a zero in it needs its length
    // given, or the string stops there: "P4 1 1", a newline and one zero byte make 8. At least two
    // bytes are needed, since the tests compare bytes[1], the digit of the magic, with the
    // encoding reported.
    std::string bytes;
    // What readImage and checkImage must both return, from every kind of source.
    bool result;
    // When false, the tests expect both records empty and don't compare the sizes or samples.
    bool loaded; // the record holds the header and the samples below
    // A maximum value above 255 makes the tests look in the Pgm16 record and expect the Pgm one
    // empty, and the other way round up to 255. Bitmaps have 1 here.
    int width, height, maxValue;
    // One entry per pixel, row by row, so width times height in all; alpha values are not listed.
    // Bitmaps are inverted: the plain raster "0 2 1" gives 1 for its first digit, fails at the 2,
    // and leaves 0, 0 for the rest, hence { 1, 0, 0 }.
    std::vector<uint16_t> samples; // when loaded: read, then 0
    // Compared in every case, also when message is null; None goes with a true result.
    Kind reason;
    // Byte offsets in the text count from the start of bytes, even where a test opens its
    // descriptor behind 5 bytes of junk, because one text is expected from every source.
    const char* message; // the reason word for word, or null
    // Null means that the format is not checked, not that the header fails to read: refused and
    // broken both leave it null.
    const char* format; // ImageFormat::name once the header reads, or null
};

// GoogleTest finds this through the argument's namespace and prints a failing parameter by its
// name; without it the output would be a dump of the object's bytes.
inline std::ostream& operator<<(std::ostream& os, const FamilyCase& c) { return os << c.name; }

// A file that reads to the end. The samples must be complete, since the tests compare the whole
// vector for equality.
inline FamilyCase ok(const char* name, std::string bytes, int w, int h, int max,
    std::vector<uint16_t> samples, const char* format)
{
    // With a null message the tests check only that the reason's kind is None.
    return { name, std::move(bytes), true, true, w, h, max, std::move(samples), Kind::None, nullptr,
        format };
}
// A file refused with nothing loaded. This covers bad headers and also rasters found too short by
// the size check: a raw 16 x 2 bitmap needs 4 bytes, so 3 give "24 of 32 samples". In a plain
// bitmap each pixel takes at least one byte, so the 3 bytes "0 1" have room for at most 3 of 4.
inline FamilyCase refused(const char* name, std::string bytes, Kind why, const char* message)
{
    // The zeros and the empty vector only fill the places; with loaded false they are not
    // compared.
    return { name, std::move(bytes), false, false, 0, 0, 0, {}, why, message, nullptr };
}
// A raster that breaks off after the size check: the samples read stay.
inline FamilyCase broken(const char* name, std::string bytes, int w, int h, int max,
    std::vector<uint16_t> samples, Kind why, const char* message)
{
    // The opposite flags to a refusal: result is false but loaded is true. "P1EndsEarly" belongs
    // here because its 10 raster bytes could hold 3 digits, so the size check passes, yet only 2
    // are found. Reading in blocks must give a leading part of these samples.
    return { name, std::move(bytes), false, true, w, h, max, std::move(samples), why, message,
        nullptr };
}

// Each line passed in must end with its own newline, since ENDHDR is joined straight on, and the
// caller appends the raster after the result. The magic line takes 3 bytes, which the expected
// offsets include: after "WIDTH 1" and its newline, the next line starts at 3 + 8 = 11.
inline std::string pam(const std::string& lines) { return "P7\n" + lines + "ENDHDR\n"; }
// Builds the header for a PAM file without checking any value, so that cases can ask for a height
// of -1, a depth of 0 or a maximum of 65536. A null type leaves the TUPLTYPE line out. The raster
// to append needs width x height x depth samples, of two bytes each above a maximum of 255: 2 x 1
// at depth 2 and maximum 1000 takes 8 bytes.
inline std::string gray(int w, int h, int max, const char* type = "GRAYSCALE", int depth = 1)
{
    // The line order is fixed here, so cases about reordered, repeated or absent lines write their
    // lines out themselves. The parentheses around the choice are needed because + binds tighter
    // than ?:.
    return pam("WIDTH " + std::to_string(w) + "\nHEIGHT " + std::to_string(h) + "\nDEPTH " +
        std::to_string(depth) + "\nMAXVAL " + std::to_string(max) + "\n" +
        (type ? std::string("TUPLTYPE ") + type + "\n" : std::string()));
}

// Compared word for word with the reason for "P3" and "P6" files, so it must change together with
// the reader's text. The PAM RGB cases spell out their own wording, and the records' own read
// gives a different reason for the same files. The second const gives each source file that
// includes this header its own copy, which avoids duplicate definitions when linking.
const char* const ppmAdvice =
    "a colour (PPM) image: this viewer shows greyscale images; ppmtopgm converts one";

// clang-format off
inline const FamilyCase familyCases[] = {
    // "P4": 8 pixels a byte, 1 for black; read as 1 for white, 0 for black.
    ok("P4OnePixelBlack", "P4\n1 1\n\x80", 1, 1, 1, { 0 }, "PBM raw"),
    ok("P4OnePixelWhite", std::string("P4 1 1\n\0", 8), 1, 1, 1, { 1 }, "PBM raw"),
    // Width 13: two bytes a row, the last three bits of each row padding,
    // set in the second row to show they are passed over.
    ok("P4OddWidthPadding", "P4 13 2\n\xAA\xF8\x55\x07", 13, 2, 1,
        { 0, 1, 0, 1, 0, 1, 0, 1, 0, 0, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 1, 1, 1, 1 },
        "PBM raw"),
    ok("P4Width9", "P4 9 1\n\xFF\x80", 9, 1, 1, { 0, 0, 0, 0, 0, 0, 0, 0, 0 }, "PBM raw"),
    ok("P4Comments", "P4#m\n# c\n3 # w\n#h\n2\n\xE0\x20", 3, 2, 1, { 0, 0, 0, 1, 1, 0 },
        "PBM raw"),
    ok("P4BytesAfterTheRasterAreNotRead", "P4 8 1\n\x0FZZZ", 8, 1, 1, { 1, 1, 1, 1, 0, 0, 0, 0 },
        "PBM raw"),
    ok("P4NoPixels", "P4 0 3\n", 0, 3, 1, {}, "PBM raw"),
    ok("P4NoPixelsHeaderAtEnd", "P4 5 0", 5, 0, 1, {}, "PBM raw"),
    refused("P4RasterShort", std::string("P4 16 2\n\0\0\0", 11), Kind::RasterEnds,
        "the raster ends early: 24 of 32 samples"),
    refused("P4RasterMissing", "P4 16 2", Kind::RasterEnds, "the raster ends early: 0 of 32 samples"),
    refused("P4LyingSize", "P4 40000 40000\n\x01", Kind::RasterEnds,
        "the raster ends early: 8 of 1600000000 samples"),
    refused("P4HeaderEnds", "P4 3", Kind::HeaderEnds, "the header ends before the height"),
    refused("P4HeightNotANumber", "P4 3 x\n", Kind::HeaderNumber,
        "the height is not a number (byte offset 5)"),
    refused("P4NegativeWidth", "P4 -3 1\n\x01", Kind::HeaderRange, "the width is negative (-3)"),
    refused("P4TooLarge", "P4 65536 32768\n", Kind::TooLarge,
        "the image is too large: 65536 x 32768 pixels (at most 2147483647)"),
    refused("P4LongerMagic", "P4x 1 1\n\x01", Kind::NotPgm,
        "not a PGM file (magic \"P4x\": white space must follow P4)"),

    // "P1": the digits 0 and 1, with or without white space between them.
    ok("P1OnePixel", "P1\n1 1\n1\n", 1, 1, 1, { 0 }, "PBM plain"),
    ok("P1Unseparated", "P1 5 2\n01101\n10010", 5, 2, 1, { 1, 0, 0, 1, 0, 0, 1, 1, 0, 1 },
        "PBM plain"),
    ok("P1Comments", "P1#m\n#a\n3 2 # b\n1 0#c 1\n 1\r\n0#d\r1 0", 3, 2, 1, { 0, 1, 0, 1, 0, 1 },
        "PBM plain"),
    ok("P1OddWidth", "P1 3 3\n100\n010\n001\n", 3, 3, 1, { 0, 1, 1, 1, 0, 1, 1, 1, 0 },
        "PBM plain"),
    ok("P1BytesAfterTheRasterAreNotRead", "P1 2 1\n1 0 junk", 2, 1, 1, { 0, 1 }, "PBM plain"),
    ok("P1NoPixels", "P1 0 0", 0, 0, 1, {}, "PBM plain"),
    broken("P1NotADigit", "P1 3 1\n0 2 1\n", 3, 1, 1, { 1, 0, 0 }, Kind::BadSample,
        "sample 2 of 3 is not 0 or 1 (byte offset 9)"),
    ok("P1TenIsTwoPixels", "P1 2 1\n10\n", 2, 1, 1, { 0, 1 }, "PBM plain"),
    broken("P1EndsEarly", "P1 3 1\n0     1   ", 3, 1, 1, { 1, 0, 0 }, Kind::RasterEnds,
        "the raster ends early: 2 of 3 samples"),
    refused("P1RasterShort", "P1 4 1\n0 1", Kind::RasterEnds,
        "the raster ends early: room for at most 3 of 4 samples"),
    refused("P1LyingSize", "P1 30000 30000\n0", Kind::RasterEnds,
        "the raster ends early: room for at most 1 of 900000000 samples"),
    refused("P1HeaderEnds", "P1\n# only\n", Kind::HeaderEnds, "the header ends before the width"),

    // "P7": the grey of each pixel, an alpha after it passed over.
    ok("P7OnePixel", gray(1, 1, 255) + "\x80", 1, 1, 255, { 128 }, "PAM GRAYSCALE"),
    ok("P7LinesInAnyOrder",
        "P7 \n# a comment\nMAXVAL 15\n\n  TUPLTYPE   GRAYSCALE  \n\tHEIGHT 2\n#x\nDEPTH 1 \n"
        "WIDTH +2\nENDHDR \n\x01\x02\x03\x0F",
        2, 2, 15, { 1, 2, 3, 15 }, "PAM GRAYSCALE"),
    ok("P7NoTupleType", gray(3, 1, 255, nullptr) + "abc", 3, 1, 255, { 'a', 'b', 'c' }, "PAM"),
    ok("P7BlackAndWhite", gray(3, 1, 1, "BLACKANDWHITE") + std::string("\1\0\1", 3), 3, 1, 1,
        { 1, 0, 1 }, "PAM BLACKANDWHITE"),
    ok("P7SamplesAboveMaxValueKept", gray(2, 1, 100) + "\x64\xC8", 2, 1, 100, { 100, 200 },
        "PAM GRAYSCALE"),
    ok("P7Wide", gray(2, 1, 65535) + "\x01\x02\xFF\xFE", 2, 1, 65535, { 0x0102, 0xFFFE },
        "PAM GRAYSCALE"),
    ok("P7Wide256", gray(1, 2, 256) + std::string("\0\xFF\1\0", 4), 1, 2, 256, { 255, 256 },
        "PAM GRAYSCALE"),
    ok("P7GrayAlpha", gray(3, 1, 255, "GRAYSCALE_ALPHA", 2) + std::string("\x10\xFF\x20\x00\x30\x80", 6), 3, 1,
        255, { 0x10, 0x20, 0x30 }, "PAM GRAYSCALE_ALPHA, alpha dropped"),
    ok("P7WideGrayAlpha", gray(2, 1, 1000, "GRAYSCALE_ALPHA", 2) + std::string("\x03\xE8\x00\x00\x00\x07\x03\xE8", 8),
        2, 1, 1000, { 1000, 7 }, "PAM GRAYSCALE_ALPHA, alpha dropped"),
    ok("P7BlackAndWhiteAlpha", gray(2, 1, 1, "BLACKANDWHITE_ALPHA", 2) + std::string("\1\0\0\1", 4),
        2, 1, 1, { 1, 0 }, "PAM BLACKANDWHITE_ALPHA, alpha dropped"),
    ok("P7BytesAfterTheRasterAreNotRead", gray(1, 1, 255) + "xyz", 1, 1, 255, { 'x' },
        "PAM GRAYSCALE"),
    ok("P7NoPixels", gray(0, 4, 255), 0, 4, 255, {}, "PAM GRAYSCALE"),
    refused("P7RasterShort", gray(2, 2, 255, "GRAYSCALE_ALPHA", 2) + "abc", Kind::RasterEnds,
        "the raster ends early: 1 of 4 samples"),
    refused("P7WideRasterShort", gray(2, 1, 65535) + "abc", Kind::RasterEnds,
        "the raster ends early: 1 of 2 samples"),
    refused("P7LyingSize", gray(40000, 40000, 255) + "x", Kind::RasterEnds,
        "the raster ends early: 1 of 1600000000 samples"),
    refused("P7Rgb", gray(1, 1, 255, "RGB", 3) + "abc", Kind::NotPgm,
        "a colour (PAM RGB) image: this viewer shows greyscale images; ppmtopgm converts one"),
    refused("P7RgbAlpha", gray(1, 1, 255, "RGB_ALPHA", 4) + "abcd", Kind::NotPgm,
        "a colour (PAM RGB_ALPHA) image: this viewer shows greyscale images; ppmtopgm converts one"),
    refused("P7OtherTupleType", gray(1, 1, 255, "CMYK", 4) + "abcd", Kind::NotPgm,
        "a PAM image of tuple type \"CMYK\": this viewer reads GRAYSCALE, BLACKANDWHITE and their "
        "_ALPHA forms"),
    refused("P7Depth3", gray(1, 1, 255, "GRAYSCALE", 3) + "abc", Kind::NotPgm,
        "a PAM image of depth 3 and tuple type GRAYSCALE: this viewer reads depth 1 (GRAYSCALE, "
        "BLACKANDWHITE or no tuple type) and depth 2 (GRAYSCALE_ALPHA, BLACKANDWHITE_ALPHA)"),
    refused("P7Depth2WithoutAlpha", gray(1, 1, 255, nullptr, 2) + "ab", Kind::NotPgm,
        "a PAM image of depth 2 and no tuple type: this viewer reads depth 1 (GRAYSCALE, "
        "BLACKANDWHITE or no tuple type) and depth 2 (GRAYSCALE_ALPHA, BLACKANDWHITE_ALPHA)"),
    refused("P7AlphaAtDepth1", gray(1, 1, 255, "GRAYSCALE_ALPHA", 1) + "a", Kind::NotPgm,
        "a PAM image of depth 1 and tuple type GRAYSCALE_ALPHA: this viewer reads depth 1 "
        "(GRAYSCALE, BLACKANDWHITE or no tuple type) and depth 2 (GRAYSCALE_ALPHA, "
        "BLACKANDWHITE_ALPHA)"),
    refused("P7Depth0", gray(1, 1, 255, "GRAYSCALE", 0), Kind::NotPgm,
        "a PAM image of depth 0 and tuple type GRAYSCALE: this viewer reads depth 1 (GRAYSCALE, "
        "BLACKANDWHITE or no tuple type) and depth 2 (GRAYSCALE_ALPHA, BLACKANDWHITE_ALPHA)"),
    refused("P7MaxValue0", gray(1, 1, 0) + "a", Kind::MaxValue,
        "the maximum value is 0 (it must be 1 to 65535)"),
    refused("P7MaxValue65536", gray(1, 1, 65536) + "ab", Kind::MaxValue,
        "the maximum value 65536 is above 65535"),
    refused("P7NoWidth", pam("HEIGHT 1\nDEPTH 1\nMAXVAL 255\n") + "a", Kind::HeaderEnds,
        "the PAM header has no WIDTH line"),
    refused("P7NoMaxValue", pam("WIDTH 1\nHEIGHT 1\nDEPTH 1\n") + "a", Kind::HeaderEnds,
        "the PAM header has no MAXVAL line"),
    refused("P7RepeatedHeight", pam("WIDTH 1\nHEIGHT 1\nHEIGHT 2\nDEPTH 1\nMAXVAL 255\n") + "a",
        Kind::HeaderNumber, "the PAM header has a second HEIGHT line (byte offset 20)"),
    refused("P7RepeatedTupleType",
        pam("TUPLTYPE GRAYSCALE\nTUPLTYPE GRAYSCALE\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\n"),
        Kind::HeaderNumber, "the PAM header has a second TUPLTYPE line (byte offset 22)"),
    refused("P7UnknownLine", pam("WIDTH 1\nHEIGTH 1\n"), Kind::HeaderNumber,
        "the PAM header has a line \"HEIGTH\" that is no PAM keyword (byte offset 11)"),
    refused("P7NumberGoesOn", pam("WIDTH 1 2\n"), Kind::HeaderNumber,
        "the PAM header's WIDTH line goes on after its value (byte offset 11)"),
    refused("P7NotANumber", pam("WIDTH one\n"), Kind::HeaderNumber,
        "the WIDTH is not a number (byte offset 9)"),
    refused("P7NegativeHeight", gray(1, -1, 255), Kind::HeaderRange, "the height is negative (-1)"),
    refused("P7TooLarge", gray(65536, 32768, 255), Kind::TooLarge,
        "the image is too large: 65536 x 32768 pixels (at most 2147483647)"),
    refused("P7NoEndHeader", "P7\nWIDTH 1\nHEIGHT 1\n", Kind::HeaderEnds,
        "the PAM header ends before its ENDHDR line"),
    refused("P7EndHeaderGoesOn", "P7\nENDHDR x\n", Kind::HeaderNumber,
        "the PAM header's ENDHDR line goes on after its value (byte offset 10)"),

    // Colour files.
    refused("PlainPpm", "P3\n1 1\n255\n1 2 3\n", Kind::NotPgm, ppmAdvice),
    refused("RawPpm", "P6 1 1 255\nabc", Kind::NotPgm, ppmAdvice),
};
// clang-format on

} // namespace familycases

#endif
