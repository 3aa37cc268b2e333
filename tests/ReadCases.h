// Files with their defined read results, for Image::Pgm and Image::Pgm16,
// and for Image::readImage where it differs from Pgm::read (a "P2" sample
// the 8-bit record does not hold), and the kind of reason a failed read
// gives: shared by the reader's tests and the program that writes them out
// for checks from outside (valgrind).
#ifndef PGMVIEW_READCASES_H
#define PGMVIEW_READCASES_H

#include "Pgm.h"

#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace readcases {

// Holds a table of small PGM files as byte strings, with what the 8-bit record and the 16-bit
// record must give for them. An entry starts from ok, rejected or broken, which fill in the 8-bit
// expectation, and can be followed by wideGives where the wide record behaves differently. A test
// asks wideResult for the wide expectation, which is either the stored one or the 8-bit one with
// its pixels widened. The result and the state are separate facts: a raster that breaks off gives
// false and still leaves a loaded record.
enum class After { Empty, Loaded };
using Kind = Image::ReadError::Kind;

// What Image::Pgm16 gives for a file.
struct Wide {
    // The return value of the read. False does not imply an empty record: wideBroken pairs false
    // with After::Loaded.
    bool result;
    After state;
    // The three numbers are 0 when the state is Empty, as wideRejected sets them. When Loaded they
    // are the header's numbers, also when the raster broke off.
    int width, height, maxValue;
    // One entry for each of width x height samples, in host values rather than file bytes: the
    // bytes 0x12 0x34 stand here as 0x1234. After a broken raster the unread samples must be
    // listed as zeros, since the tests compare the sample count with the size of this vector.
    std::vector<uint16_t> samples; // when loaded
    Kind reason;
};

struct ReadCase {
    const char* name;
    std::string bytes;
    // What Pgm::read gives.
    bool result;
    After state;
    int width, height, maxValue;
    std::string pixels; // when loaded
    Kind reason; // None when the file reads
    bool wideDiffers = false;
    Wide wide = {};
    // readImage's 8-bit record breaks off where Pgm::read goes on: it holds
    // these pixels, and the read fails for this reason.
    bool imageDiffers = false;
    std::string imagePixels = {};
    Kind imageReason = Kind::None;
    // The reason readImage gives, word for word, by name, descriptor and
    // pipe alike; null where the case leaves it to the kind.
    const char* message = nullptr;

    // The file gives w in a wide record, not the 8-bit result widened.
    ReadCase wideGives(Wide w) const
    {
        ReadCase c = *this;
        c.wideDiffers = true;
        c.wide = std::move(w);
        return c;
    }
    // readImage takes in its 8-bit record only samples 0 to 255: where
    // Pgm::read keeps the low 8 bits of one outside, it breaks off there,
    // holding px and failing with why.
    ReadCase imageBreaks(std::string px, Kind why) const
    {
        ReadCase c = *this;
        c.imageDiffers = true;
        c.imagePixels = std::move(px);
        c.imageReason = why;
        return c;
    }
    // What readImage gives in the 8-bit record (for a maximum value up to
    // 255).
    ReadCase imageResult() const
    {
        if (!imageDiffers)
            return *this;
        ReadCase c = *this;
        c.result = false;
        c.state = After::Loaded;
        c.pixels = imagePixels;
        c.reason = imageReason;
        c.imageDiffers = false;
        return c;
    }
    // readImage fails with exactly this reason.
    ReadCase says(const char* text) const
    {
        ReadCase c = *this;
        c.message = text;
        return c;
    }
    Wide wideResult() const
    {
        if (wideDiffers)
            return wide;
        return { result, state, width, height, maxValue, widened(), reason };
    }

private:
    // Turns the pixels into 16-bit samples of the same value, without scaling to the larger range:
    // 255 stays 255. For a rejected file the pixels are empty, and so is the result.
    std::vector<uint16_t> widened() const
    {
        std::vector<uint16_t> v;
        // Where char is signed, the byte 0xFF is read as -1, and converting that directly to
        // uint16_t would give 65535. Going through unsigned char keeps it at 255.
        for (char c : pixels)
            v.push_back(static_cast<unsigned char>(c));
        return v;
    }
};

// googletest prints the parameter when a test fails. With this operator it shows the name instead
// of the object's contents, which can run past 100000 bytes.
inline std::ostream& operator<<(std::ostream& os, const ReadCase& c) { return os << c.name; }

// A file that the 8-bit record reads. An image without samples counts as loaded too:
// "RawZeroWidth" expects true, 0 x 5 and no pixels. The wide record is expected to give the same
// unless wideGives follows, which it must for a maximum value below 1.
inline ReadCase ok(const char* name, std::string bytes, int w, int h, int max, std::string px)
{
    return { name, std::move(bytes), true, After::Loaded, w, h, max, std::move(px), Kind::None };
}
// A file that leaves the 8-bit record empty, with its numbers at 0 even where the header was
// sound. Files with a maximum value from 256 to 65535 start here with Kind::MaxValue and then say
// through wideGives what Pgm16 makes of them.
inline ReadCase rejected(const char* name, std::string bytes, Kind why)
{
    return { name, std::move(bytes), false, After::Empty, 0, 0, 0, "", why };
}
// A raster that broke off: false, but the header and the samples read so far
// stay, and the rest of the buffer is 0.
inline ReadCase broken(
    const char* name, std::string bytes, int w, int h, int max, std::string px, Kind why)
{
    // The caller passes the zeros of the unread part as well: "TextFewerSamples" is 2 x 2 with
    // three numbers in the file, so its pixels are 1, 2, 3, 0.
    return { name, std::move(bytes), false, After::Loaded, w, h, max, std::move(px), why };
}

// The samples may exceed max, as a decimal raster is not held to its own maximum value:
// "TextWideSampleAboveMaxValue" expects 1000 under a maximum of 300.
inline Wide wideOk(int w, int h, int max, std::vector<uint16_t> samples)
{
    return { true, After::Loaded, w, h, max, std::move(samples), Kind::None };
}
inline Wide wideRejected(Kind why) { return { false, After::Empty, 0, 0, 0, {}, why }; }
// As with broken, the samples include the zeros after the break: "7 65536" gives { 7, 0 }, because
// 65536 no longer fits in 16 bits.
inline Wide wideBroken(int w, int h, int max, std::vector<uint16_t> samples, Kind why)
{
    return { false, After::Loaded, w, h, max, std::move(samples), why };
}

// Makes a string from byte values from 0 to 255. It keeps NUL bytes, and it keeps a high byte
// apart from letters that follow: in a literal, "\xFFab" would be taken as one long hexadecimal
// escape.
inline std::string bytes(std::initializer_list<int> values)
{
    std::string s;
    // Appending one char at a time adds a 0 as a real byte. Values above 127 keep their bit
    // pattern, which the readers and widened see again through unsigned char.
    for (int v : values)
        s += static_cast<char>(v);
    return s;
}

// The "#", 253 letters and the carriage return make 255. Together with comment256 it puts comment
// lines on both sides of the length 256.
inline const std::string comment255 = "#" + std::string(253, 'c') + "\r\n"; // 255 bytes before LF
inline const std::string comment256 = "#" + std::string(255, 'c') + "\n"; // 256 bytes before LF
// Stands twice in "Comment100kBytes", before the width and before the only sample, so both the
// header and the decimal raster have to skip a very long comment.
inline const std::string comment100k = "#" + std::string(100000, 'c') + "\n";

inline const ReadCase readCases[] = {
    // Raw rasters.
    ok("RawBasic", "P5\n3 2\n255\nabcdef", 3, 2, 255, "abcdef"),
    ok("RawAllByteValues", "P5 2 2 255 " + bytes({ 0, 0x0A, 0x80, 0xFF }), 2, 2, 255,
        bytes({ 0, 0x0A, 0x80, 0xFF })),
    ok("RawSurplusBeforeRaster", "P5 2 1 255\nJUNKxy", 2, 1, 255, "xy"),
    ok("RawSurplusAfterRasterShifts", "P5 2 1 255\nxyZ", 2, 1, 255, "yZ"),
    ok("RawMaxValueBelow255KeptRaw", "P5 1 1 15\n" + bytes({ 200 }), 1, 1, 15, bytes({ 200 })),
    ok("RawMaxValueZero", "P5 1 1 0\nq", 1, 1, 0, "q").wideGives(wideRejected(Kind::MaxValue)),
    ok("RawZeroWidth", "P5 0 5 255\n", 0, 5, 255, ""),
    ok("RawZeroSizeHeaderAtEnd", "P5 0 0 255", 0, 0, 255, ""),
    ok("RawRasterTakesTheByteAfterTheHeader", "P5\n3 2\n255\nabcde", 3, 2, 255, "\nabcde"),
    rejected("RawRasterShort", "P5\n3 2\n255\nabcd", Kind::RasterEnds),
    rejected("RawRasterMissing", "P5\n3 2\n255", Kind::RasterEnds),
    rejected("RawTruncatedHeaderBytesNeverPixels", "P5 4 1 255\nab", Kind::RasterEnds),
    rejected("Raw16Bit", "P5 1 1 65535\nab", Kind::MaxValue)
        .wideGives(wideOk(1, 1, 65535, { 0x6162 })),
    rejected("RawMaxValue256", "P5 1 1 256\nab", Kind::MaxValue)
        .wideGives(wideOk(1, 1, 256, { 0x6162 })),
    rejected("TwentyByteFileClaimsHuge", "P5 30000 30000 255\n", Kind::RasterEnds),

    // Header syntax.
    ok("CommentsEverywhere", "  P5\n# a\n2#b\n#c\n 1 # d\n255#e\nhi", 2, 1, 255, "hi"),
    ok("Comment255Bytes", "P5\n" + comment255 + "1 1 255\nz", 1, 1, 255, "z"),
    ok("Comment100kBytes", "P2\n" + comment100k + "1 1 255\n" + comment100k + "9\n", 1, 1, 255,
        bytes({ 9 })),
    ok("ControlAndHighBytesSeparate",
        "P5 " + bytes({ 1, 8, 0x0E, 0x1F, 0x80, 0xFF }) + "2" + bytes({ 0 }) + "1" +
            bytes({ 0x7F - 0x7F + 0x90 }) + "255" + bytes({ 0xC3 }) + "ab",
        2, 1, 255, "ab"),
    ok("SignedHeaderNumbers", "P5 +2 +1 +255 ab", 2, 1, 255, "ab"),
    ok("LeadingZeros", "P5 0002 01 00255 ab", 2, 1, 255, "ab"),
    ok("NegativeMaxValueKept", "P5 1 1 -3 a", 1, 1, -3, "a")
        .wideGives(wideRejected(Kind::MaxValue)),
    rejected("EmptyFile", "", Kind::NotPgm),
    rejected("WhiteSpaceOnly", " \n\t\r\n", Kind::NotPgm),
    rejected("OtherPortableMap", "P6\n1 1\n255\nabc", Kind::NotPgm),
    rejected("LowerCaseMagic", "p5 1 1 255 a", Kind::NotPgm),
    ok("MagicWithComment", "P2#c\n1 1 255\n1\n", 1, 1, 255, bytes({ 1 })),
    rejected("LongerMagicWithComment", "P2x#c\n1 1 255\n1\n", Kind::NotPgm),
    rejected("LongerMagic", "P55 1 1 255 a", Kind::NotPgm),
    rejected("HighByteInMagic", "P5" + bytes({ 0xA0 }) + " 1 1 255 a", Kind::NotPgm),
    rejected("MagicOnly", "P5", Kind::HeaderEnds),
    rejected("TwoNumbers", "P5 3 2", Kind::HeaderEnds),
    rejected("TwoNumbersAndComment", "P5 3 2 # 255\n", Kind::HeaderEnds),
    rejected("NotANumber", "P5 x 1 255 a", Kind::HeaderNumber),
    rejected("SignAlone", "P5 - 1 255 a", Kind::HeaderNumber),
    rejected("DoubleSign", "P5 +-1 1 255 a", Kind::HeaderNumber),
    rejected("NumberRunsIntoLetter", "P5 1x 1 255 a", Kind::HeaderNumber),
    rejected("WidthPastInt32", "P5 2147483648 1 255 a", Kind::HeaderRange),
    rejected("HeightFarPastInt32", "P5 1 99999999999999999999 255 a", Kind::HeaderRange),
    rejected("MaxValueBelowInt32", "P5 1 1 -2147483649 a", Kind::HeaderRange),
    rejected("NegativeWidth", "P5 -1 1 255 a", Kind::HeaderRange),
    rejected("NegativeHeight", "P5 1 -2147483648 255 a", Kind::HeaderRange),
    rejected("ProductPastInt32", "P5 65536 32768 255 a", Kind::TooLarge),
    rejected("ProductFarPastInt32", "P5 2147483647 2147483647 255 a", Kind::TooLarge),
    ok("Int32LimitsZeroProduct", "P5 2147483647 0 -2147483648 ", 2147483647, 0, -2147483648, "")
        .wideGives(wideRejected(Kind::MaxValue)),

    // Decimal rasters.
    ok("TextBasic", "P2\n3 2\n255\n1 2 3\n4 5 6\n", 3, 2, 255, bytes({ 1, 2, 3, 4, 5, 6 })),
    ok("TextLowEightBits", "P2 3 2 255 256 300 -1 -0 +7 999\n", 3, 2, 255,
        bytes({ 0, 44, 255, 0, 7, 999 % 256 }))
        .wideGives(wideBroken(3, 2, 255, { 256, 300, 0, 0, 0, 0 }, Kind::SampleRange))
        .imageBreaks(bytes({ 0, 0, 0, 0, 0, 0 }), Kind::SampleRange)
        .says("sample 1 of 6 is out of the range 0 to 255 (byte offset 11)"),
    ok("TextRangeEnds", "P2 2 1 255 -32768 32767\n", 2, 1, 255, bytes({ 0, 255 }))
        .wideGives(wideBroken(2, 1, 255, { 0, 0 }, Kind::SampleRange))
        .imageBreaks(bytes({ 0, 0 }), Kind::SampleRange),
    ok("TextLeadingZeros", "P2 2 1 255 00000000000000000000255 -0000032768\n", 2, 1, 255,
        bytes({ 255, 0 }))
        .wideGives(wideBroken(2, 1, 255, { 255, 0 }, Kind::SampleRange))
        .imageBreaks(bytes({ 255, 0 }), Kind::SampleRange),
    // What the 8-bit record holds as it is, every read stores alike: 0 to
    // 255, with a sign too ("-0" is 0), above the maximum value too.
    ok("TextHeldWithSigns", "P2 3 1 100 -0 +255 +0\n", 3, 1, 100, bytes({ 0, 255, 0 })),
    // Pgm::read keeps the low 8 bits of a sample from -32768 to 32767;
    // readImage refuses one above 255 with the reason the wide record gives
    // for one above 65535, and a negative one always.
    ok("TextAboveTheRecord", "P2 2 2 255\n12 300 -1 256\n", 2, 2, 255, bytes({ 12, 44, 255, 0 }))
        .wideGives(wideBroken(2, 2, 255, { 12, 300, 0, 0 }, Kind::SampleRange))
        .imageBreaks(bytes({ 12, 0, 0, 0 }), Kind::SampleRange)
        .says("sample 2 of 4 is out of the range 0 to 255 (byte offset 14)"),
    ok("TextNegative", "P2 3 1 15\n5 -1 7\n", 3, 1, 15, bytes({ 5, 255, 7 }))
        .wideGives(wideBroken(3, 1, 15, { 5, 0, 0 }, Kind::SampleRange))
        .imageBreaks(bytes({ 5, 0, 0 }), Kind::SampleRange)
        .says("sample 2 of 3 is out of the range 0 to 255 (byte offset 12)"),
    ok("TextJustAboveTheRecordLate", "P2 4 1 255\n255 0 200 256\n", 4, 1, 255,
        bytes({ 255, 0, 200, 0 }))
        .wideGives(wideOk(4, 1, 255, { 255, 0, 200, 256 }))
        .imageBreaks(bytes({ 255, 0, 200, 0 }), Kind::SampleRange)
        .says("sample 4 of 4 is out of the range 0 to 255 (byte offset 21)"),
    ok("TextCrLf", "P2\r\n2 2\r\n255\r\n10 20\r\n30 40\r\n", 2, 2, 255, bytes({ 10, 20, 30, 40 })),
    ok("TextLastSampleAtEndOfFile", "P2 2 1 255\n1 2", 2, 1, 255, bytes({ 1, 2 })),
    ok("TextSurplusNeverRead", "P2 2 1 255\n1 2 3 x #", 2, 1, 255, bytes({ 1, 2 })),
    ok("TextSignStartsNextSample", "P2 3 1 255\n5-6+7\n", 3, 1, 255, bytes({ 5, 250, 7 }))
        .wideGives(wideBroken(3, 1, 255, { 5, 0, 0 }, Kind::SampleRange))
        .imageBreaks(bytes({ 5, 0, 0 }), Kind::SampleRange),
    ok("TextCommentsAndHighBytesBeforeRaster",
        "P2 2 1 255#x\n" + bytes({ 0x80, 0, 0xFF }) + "\n# y\n\n1 2\n", 2, 1, 255, bytes({ 1, 2 })),
    ok("TextZeroSamplesNothingAfter", "P2 0 4 255", 0, 4, 255, ""),
    ok("TextZeroSamplesWithBytes", "P2 4 0 255\n# none\n", 4, 0, 255, ""),
    ok("TextSampleAboveMaxValue", "P2 1 1 15 200\n", 1, 1, 15, bytes({ 200 })),
    broken("TextFewerSamples", "P2 2 2 255\n1 2 3   \n", 2, 2, 255, bytes({ 1, 2, 3, 0 }),
        Kind::RasterEnds),
    ok("TextCommentBetweenSamples", "P2 2 2 255\n1 2\n# c\n3 4\n", 2, 2, 255,
        bytes({ 1, 2, 3, 4 })),
    ok("TextCommentRightAfterDigits", "P2 2 1 255\n12#note 99\n13\n", 2, 1, 255, bytes({ 12, 13 })),
    broken("TextHighByteBetweenSamples", "P2 2 2 255\n1 2 " + bytes({ 0xE9 }) + "3 4\n", 2, 2, 255,
        bytes({ 1, 2, 0, 0 }), Kind::BadSample),
    broken("TextNulBetweenSamples", "P2 2 2 255\n1 " + bytes({ 0 }) + "2 3 4\n", 2, 2, 255,
        bytes({ 1, 0, 0, 0 }), Kind::BadSample),
    broken("TextLetterInSample", "P2 3 1 255\n1 2x 3    \n", 3, 1, 255, bytes({ 1, 2, 0 }),
        Kind::BadSample),
    broken("TextSignWithoutDigits", "P2 2 1 255\n1 - 2\n", 2, 1, 255, bytes({ 1, 0 }),
        Kind::BadSample),
    broken("TextSampleTooLarge", "P2 2 1 255\n32768 1\n", 2, 1, 255, bytes({ 0, 0 }),
        Kind::SampleRange)
        .wideGives(wideOk(2, 1, 255, { 32768, 1 })),
    broken("TextSampleTooSmall", "P2 2 1 255\n7 -32769\n", 2, 1, 255, bytes({ 7, 0 }),
        Kind::SampleRange),
    broken("TextSampleFarTooLarge", "P2 2 1 255\n7 99999999999999999999\n", 2, 1, 255,
        bytes({ 7, 0 }), Kind::SampleRange),
    broken(
        "TextFirstSampleFails", "P2 2 1 255\nab  \n", 2, 1, 255, bytes({ 0, 0 }), Kind::BadSample),
    broken("TextOnlyCommentAfterHeader", "P2 1 1 255\n# long enough comment", 1, 1, 255,
        bytes({ 0 }), Kind::RasterEnds),
    rejected("TextHeaderAtEndOfFile", "P2 1 1 255", Kind::RasterEnds),
    rejected("TextTooShortForSamples", "P2 3 1 255\n1 2", Kind::RasterEnds),
    rejected("Text16Bit", "P2 1 1 65535\n1\n", Kind::MaxValue)
        .wideGives(wideOk(1, 1, 65535, { 1 })),
    // Bytes that are no text where the header can hold them.
    rejected("NulBeforeMagic", bytes({ 0 }) + "P5 1 1 255 a", Kind::NotPgm),
    rejected("HighByteBeforeMagic", bytes({ 0x80 }) + "P5 1 1 255 a", Kind::NotPgm),
    rejected("NulInMagic", "P5" + bytes({ 0 }) + " 1 1 255 a", Kind::NotPgm),
    ok("HighBytesAfterHeaderDigits",
        "P5 2" + bytes({ 0xFF }) + "1" + bytes({ 0x80 }) + "255" + bytes({ 0 }) + "ab", 2, 1, 255,
        "ab"),
    ok("NulAndHighBytesInComment", "P5 # " + bytes({ 0, 0x80, 0xFF }) + "\n1 1 255 a", 1, 1, 255,
        "a"),
    broken("NulInsideSample", "P2 2 1 255\n1" + bytes({ 0 }) + "2 3\n", 2, 1, 255, bytes({ 1, 0 }),
        Kind::BadSample),
    broken("HighByteInsideSample", "P2 2 1 255\n1" + bytes({ 0xB2 }) + "2 3\n", 2, 1, 255,
        bytes({ 1, 0 }), Kind::BadSample),

    // Comment lines of every interesting length.
    ok("Comment0Bytes", "P5\n#\n1 1 255\nz", 1, 1, 255, "z"),
    ok("Comment256Bytes", "P5\n" + comment256 + "1 1 255\nz", 1, 1, 255, "z"),
    ok("Comment256BytesBeforeSamples", "P2 1 1 255\n" + comment256 + "7\n", 1, 1, 255,
        bytes({ 7 })),
    rejected("CommentToEndOfFile", "P5 1 1 # 255 a", Kind::HeaderEnds),

    // A comment ends at a carriage return as at a line feed, and may follow
    // every header token directly, the magic too.
    ok("CommentEndedByCarriageReturn", "P2\n# c\r2 2\n255\n1 2 3 4\n", 2, 2, 255,
        bytes({ 1, 2, 3, 4 })),
    ok("RawCommentEndedByCarriageReturn", "P5\n# c\r2 2\n255\nABCD", 2, 2, 255, "ABCD"),
    ok("RawCommentRightAfterMagic", "P5#c\n2 2\n255\nABCD", 2, 2, 255, "ABCD"),
    ok("CommentsRightAfterEveryToken", "P5#a\r2#b\r1#c\r255#d\rAB", 2, 1, 255, "AB"),
    ok("CarriageReturnCommentBeforeRaster", "P2 2 1 255#c\r1 2\n", 2, 1, 255, bytes({ 1, 2 })),
    ok("CarriageReturnCommentBetweenSamples", "P2 2 2 255\n1 2 # c\r3 4\n", 2, 2, 255,
        bytes({ 1, 2, 3, 4 })),
    ok("CarriageReturnCommentRightAfterDigits", "P2 2 1 255\n12#c\r13\n", 2, 1, 255,
        bytes({ 12, 13 })),
    ok("CarriageReturnCommentBeforeLineFeed", "P2 2 1 255\n1 #c\r\n2\n", 2, 1, 255,
        bytes({ 1, 2 })),
    rejected("CarriageReturnCommentWide", "P2\n# c\r2 2\n65535\n1 # d\r2 3 65535\n", Kind::MaxValue)
        .wideGives(wideOk(2, 2, 65535, { 1, 2, 3, 65535 })),

    // Products that wrap around in 32 bits: to 0, to -1, to a negative.
    rejected("ProductWrapsToZero", "P5 65536 65536 255 ab", Kind::TooLarge),
    rejected("ProductWrapsToMinusOne", "P5 65537 65535 255 ab", Kind::TooLarge),
    rejected("ProductWrapsNegative", "P5 46341 46341 255 ab", Kind::TooLarge),
    rejected("ProductOneTooMany", "P5 2147483647 2 255 ab", Kind::TooLarge),
    ok("MaxValue255", "P2 1 1 255 255\n", 1, 1, 255, bytes({ 255 })),

    // Wide rasters: maximum values above 255, which only Pgm16 takes; "P5"
    // samples of two bytes, most significant first.
    rejected("Raw16BigEndian", "P5 2 1 65535\n" + bytes({ 0x12, 0x34, 0xFF, 0x00 }), Kind::MaxValue)
        .wideGives(wideOk(2, 1, 65535, { 0x1234, 0xFF00 })),
    rejected("RawWideOddWidth", "P5 3 1 1023\n" + bytes({ 3, 0xFF, 0, 0, 2, 0 }), Kind::MaxValue)
        .wideGives(wideOk(3, 1, 1023, { 1023, 0, 512 })),
    rejected(
        "RawWideSurplusBeforeRaster", "P5 1 1 4095\nJUNK" + bytes({ 0x0F, 0xFF }), Kind::MaxValue)
        .wideGives(wideOk(1, 1, 4095, { 4095 })),
    rejected("RawWideSurplusAfterRasterShifts", "P5 1 1 4095\n" + bytes({ 0x0F, 0xFF, 0x01 }),
        Kind::MaxValue)
        .wideGives(wideOk(1, 1, 4095, { 0xFF01 })),
    rejected("RawWideRasterTakesTheByteAfterTheHeader", "P5 2 1 65535\nabc", Kind::MaxValue)
        .wideGives(wideOk(2, 1, 65535, { 0x0A61, 0x6263 })),
    rejected("RawWideOneByteShort", "P5 2 1 65535\nab", Kind::MaxValue)
        .wideGives(wideRejected(Kind::RasterEnds)),
    rejected("RawWideHoldsOneByteASample", "P5 2 2 300\nabcd", Kind::MaxValue)
        .wideGives(wideRejected(Kind::RasterEnds)),
    rejected("RawWideHeaderAtEnd", "P5 1 1 65535", Kind::MaxValue)
        .wideGives(wideRejected(Kind::RasterEnds)),
    rejected("RawWideClaimsHuge", "P5 30000 30000 65535\n", Kind::MaxValue)
        .wideGives(wideRejected(Kind::RasterEnds)),
    rejected("RawWideZeroHeight", "P5 3 0 65535", Kind::MaxValue)
        .wideGives(wideOk(3, 0, 65535, {})),
    rejected("RawMaxValue65536", "P5 1 1 65536\nab", Kind::MaxValue),
    rejected("RawMaxValueInt32Max", "P5 1 1 2147483647\nab", Kind::MaxValue),
    rejected("TextWide", "P2 3 1 65535\n0 65535 -0\n", Kind::MaxValue)
        .wideGives(wideOk(3, 1, 65535, { 0, 65535, 0 })),
    rejected("TextWideLastSampleAtEndOfFile", "P2 2 1 65535\n1 65535", Kind::MaxValue)
        .wideGives(wideOk(2, 1, 65535, { 1, 65535 })),
    rejected("TextWideSampleAboveMaxValue", "P2 1 1 300 1000\n", Kind::MaxValue)
        .wideGives(wideOk(1, 1, 300, { 1000 })),
    rejected("TextWideSampleTooLarge", "P2 2 1 65535\n7 65536\n", Kind::MaxValue)
        .wideGives(wideBroken(2, 1, 65535, { 7, 0 }, Kind::SampleRange)),
    rejected("TextWideNegativeSample", "P2 2 1 1023\n7 -1\n", Kind::MaxValue)
        .wideGives(wideBroken(2, 1, 1023, { 7, 0 }, Kind::SampleRange)),
    rejected("TextWideFewerSamples", "P2 2 2 4095\n1 2 3   \n", Kind::MaxValue)
        .wideGives(wideBroken(2, 2, 4095, { 1, 2, 3, 0 }, Kind::RasterEnds)),
    ok("TextMaxValueZero", "P2 1 1 0 0\n", 1, 1, 0, bytes({ 0 }))
        .wideGives(wideRejected(Kind::MaxValue)),
    // A stream's first read takes in the bytes the raster needs at least
    // (4 here), so the second one starts with the sign of a sample right
    // after the digits of the one before: the sample is still placed at its
    // sign.
    broken("TextSignStartsAStreamsNextRead", "P2 1 2 255   7+99999 ", 1, 2, 255, bytes({ 7, 0 }),
        Kind::SampleRange)
        .says("sample 2 of 2 is out of the range 0 to 255 (byte offset 14)"),
};

} // namespace readcases

#endif
