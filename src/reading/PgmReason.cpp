// The texts of the reasons a PGM file does not read.
#include "reading/PgmReason.h"

#include "format/Encodings.h"

#include <system_error>
#include <utility>

namespace Image {

// The message comes by value and is moved into place, so a text built for the call is not copied
// again. Of the reasons below, system() alone gives an error number.
ReadError::ReadError(Kind kind, std::string message, int systemError)
    : kind_(kind), systemError_(systemError), message_(std::move(message))
{
}

namespace reason {

namespace {

using Kind = ReadError::Kind;
using std::to_string;

} // namespace

// The names are string literals, so the pointer stays valid for the whole run and can be passed on
// to headerNumber() and headerTooLong().
const char* fieldName(Field field)
{
    switch (field) {
    case Field::Width:
        return "width";
    case Field::Height:
        return "height";
    // Shares the return after the switch, so that every path out of the function returns a name.
    case Field::MaxValue:
        break;
    }
    return "maximum value";
}

namespace {

// Starts with a space, so it is appended straight to a finished sentence: 15 gives " (byte offset
// 15)".
std::string at(int64_t offset) { return " (byte offset " + to_string(offset) + ")"; }

// The magic as it can be shown: printable bytes as they are, others as \xHH,
// at most 16 of them.
std::string shown(const std::string& magic)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < magic.size() && i < 16; ++i) {
        // A plain char may be signed; without the cast, a byte from 0x80 on could give a negative
        // index into hex.
        const unsigned char c = static_cast<unsigned char>(magic[i]);
        // The quote and the backslash are escaped too, because callers put the result in quotes
        // and a backslash starts an escape.
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            s += static_cast<char>(c);
        } else {
            s += "\\x";
            // High half first: 0xE9 gives 14 and 9, so "\xE9".
            s += hex[c >> 4];
            s += hex[c & 15];
        }
    }
    // The limit counts bytes of the input, not characters written: 16 escaped bytes make 64
    // characters before the dots.
    return magic.size() > 16 ? s + "..." : s;
}

// The magics of the PGM encodings as a list: "P2 or P5".
std::string magics()
{
    std::string list;
    size_t n = 0;
    // Each comparison adds 0 or 1. The total is needed first, so that the second pass knows which
    // name is the last.
    for (const format::Encoding& e : format::encodings)
        n += e.family == format::Family::Pgm;
    size_t i = 0;
    for (const format::Encoding& e : format::encodings) {
        if (e.family != format::Family::Pgm)
            continue;
        // Here i is the number of names already listed. With three names, the second gets ", "
        // before it and the third " or ".
        if (i > 0)
            list += i + 1 == n ? " or " : ", ";
        list += e.magic;
        ++i;
    }
    return list;
}

// The encoding of the rows whose magic the token begins with, one byte or
// more after it (no white space between), or null.
const format::Encoding* runOn(const std::string& token, format::Rows rows)
{
    // The token must be strictly longer than the magic: "P5640" runs on from "P5", while "P5"
    // alone is no match. The first match in table order wins.
    for (const format::Encoding& e : format::encodings)
        if (format::takes(rows, e) && token.size() > e.magic.size() &&
            token.compare(0, e.magic.size(), e.magic) == 0)
            return &e;
    return nullptr;
}

// What the magic of another portable-map kind, one no encoding reads, says
// the file is.
const char* otherKind(const std::string& magic)
{
    // Only an exact two-byte magic counts; "P6x" gives null and is left to the later tests in
    // notPgm().
    if (magic.size() != 2 || magic[0] != 'P')
        return nullptr;
    switch (magic[1]) {
    case '1':
    case '4':
        return "a PBM bitmap";
    case '3':
    case '6':
        return "a PPM colour image";
    case '7':
        return "a PAM image";
    case 'F':
    case 'f':
        return "a PFM floating-point image";
    }
    return nullptr;
}

} // namespace

ReadError noFileName() { return { Kind::NoFileName, "no file name" }; }

ReadError system(int error)
{
    // The generic category reads the number as an errno value; the number itself is kept beside
    // its text.
    return { Kind::System, std::generic_category().message(error), error };
}

ReadError emptyFile() { return { Kind::NotPgm, "not a PGM file (the file is empty)" }; }

ReadError notPgm(const std::string& magic, format::Rows rows)
{
    std::string text = "not a PGM file";
    // The tests go from the most specific text to the least. The magic that otherKind() knows is
    // printed without shown(), since it can only be two printable characters.
    if (magic.empty())
        text += " (no magic number)";
    else if (const char* kind = otherKind(magic))
        text += std::string(": ") + kind + " (magic " + magic + ")";
    else if (const format::Encoding* e = runOn(magic, rows))
        text += " (magic \"" + shown(magic) + "\": white space must follow " +
            std::string(e->magic) + ")";
    else
        text += " (magic \"" + shown(magic) + "\"; a PGM file begins with " + magics() + ")";
    return { Kind::NotPgm, text };
}

ReadError colour(const std::string& kind)
{
    return { Kind::NotPgm,
        "a colour (" + shown(kind) +
            ") image: this viewer shows greyscale images; ppmtopgm converts one" };
}

ReadError headerEnds(Field missing)
{
    // One operand must be a std::string, as two C strings cannot be joined with +.
    return { Kind::HeaderEnds, std::string("the header ends before the ") + fieldName(missing) };
}

ReadError headerNumber(const char* field, int64_t offset)
{
    return { Kind::HeaderNumber, std::string("the ") + field + " is not a number" + at(offset) };
}

ReadError headerTooLong(const char* field, int64_t offset)
{
    // A number that is well formed but does not fit is a HeaderRange, unlike the HeaderNumber of
    // one that cannot be read.
    return { Kind::HeaderRange,
        std::string("the ") + field + " is beyond the 32-bit range" + at(offset) };
}

ReadError pamEnds() { return { Kind::HeaderEnds, "the PAM header ends before its ENDHDR line" }; }

ReadError pamLineGoesOn(const char* key, int64_t offset)
{
    return { Kind::HeaderNumber,
        std::string("the PAM header's ") + key + " line goes on after its value" + at(offset) };
}

ReadError pamMissing(const char* key)
{
    // Counts as HeaderEnds, like a header that stops short, and has no offset because there is no
    // byte to point at.
    return { Kind::HeaderEnds, std::string("the PAM header has no ") + key + " line" };
}

ReadError pamRepeated(const char* key, int64_t offset)
{
    return { Kind::HeaderNumber,
        std::string("the PAM header has a second ") + key + " line" + at(offset) };
}

ReadError pamUnknownLine(const std::string& key, int64_t offset)
{
    // This key is text from the file, not one of the known keywords, so it goes through shown().
    return { Kind::HeaderNumber,
        "the PAM header has a line \"" + shown(key) + "\" that is no PAM keyword" + at(offset) };
}

ReadError pamTupleType(const std::string& tupleType)
{
    return { Kind::NotPgm,
        "a PAM image of tuple type \"" + shown(tupleType) +
            "\": this viewer reads GRAYSCALE, BLACKANDWHITE and their _ALPHA forms" };
}

ReadError pamDepth(int depth, const std::string& tupleType)
{
    // An empty type gets words of its own, so that depth 3 without one reads "of depth 3 and no
    // tuple type".
    const std::string type = tupleType.empty() ? "no tuple type" : "tuple type " + tupleType;
    return { Kind::NotPgm,
        "a PAM image of depth " + to_string(depth) + " and " + type +
            ": this viewer reads depth 1 (GRAYSCALE, BLACKANDWHITE or no tuple type) and "
            "depth 2 (GRAYSCALE_ALPHA, BLACKANDWHITE_ALPHA)" };
}

ReadError negativeSize(Field field, int value)
{
    return { Kind::HeaderRange,
        std::string("the ") + fieldName(field) + " is negative (" + to_string(value) + ")" };
}

ReadError tooLarge(int width, int height)
{
    // Prints the two sides rather than their product, which can overflow an int: 65536 x 65536 is
    // 2 to the 32nd.
    return { Kind::TooLarge,
        "the image is too large: " + to_string(width) + " x " + to_string(height) +
            " pixels (at most 2147483647)" };
}

ReadError maxValue(int value, const MaxValues& accepted)
{
    const std::string range = to_string(accepted.lowest) + " to " + to_string(accepted.highest);
    const std::string highest = to_string(accepted.highest);
    std::string text = "the maximum value " + to_string(value);
    // Zero is tested first because its text replaces the one begun above, while the others add to
    // it. The value must lie outside the accepted range: whatever is neither 0 nor below the
    // lowest is reported as above the highest.
    if (value == 0)
        text = "the maximum value is 0 (it must be " + range + ")";
    else if (value < accepted.lowest)
        text += " is below " + to_string(accepted.lowest);
    else if (accepted.narrow)
        text += " is above " + highest + ": a 16-bit image (Image::Pgm16 reads it)";
    else
        text += " is above " + highest;
    return { Kind::MaxValue, text };
}

ReadError rasterEnds(int64_t held, int64_t wanted, bool atMost)
{
    // With 10 held, 12 wanted and atMost set, the text ends "room for at most 10 of 12 samples".
    return { Kind::RasterEnds,
        std::string("the raster ends early: ") + (atMost ? "room for at most " : "") +
            to_string(held) + " of " + to_string(wanted) + " samples" };
}

ReadError badSample(int64_t sample, int64_t count, int64_t offset)
{
    // The index counts from 0 but the text from 1, so index 0 of 12 reads "sample 1 of 12"; the
    // offset is printed unchanged.
    return { Kind::BadSample,
        "sample " + to_string(sample + 1) + " of " + to_string(count) + " is not a number" +
            at(offset) };
}

ReadError badBit(int64_t sample, int64_t count, int64_t offset)
{
    // Has the same kind as badSample(), so only the text tells the two apart.
    return { Kind::BadSample,
        "sample " + to_string(sample + 1) + " of " + to_string(count) + " is not 0 or 1" +
            at(offset) };
}

ReadError sampleRange(int64_t sample, int64_t count, int64_t offset, int lowest, int highest)
{
    // The bounds are the caller's, because the range depends on the sample type and the text rule,
    // such as 0 to 255 or -32768 to 32767.
    return { Kind::SampleRange,
        "sample " + to_string(sample + 1) + " of " + to_string(count) + " is out of the range " +
            to_string(lowest) + " to " + to_string(highest) + at(offset) };
}

ReadError noMemory(int width, int height, int bytesPerSample)
{
    return { Kind::NoMemory,
        "not enough memory for " + to_string(width) + " x " + to_string(height) + " samples of " +
            to_string(bytesPerSample) + (bytesPerSample == 1 ? " byte" : " bytes") };
}

std::string unusedBytes(int64_t count)
{
    // No bytes, or a negative count, gives an empty notice, so a caller can test the text alone.
    if (count <= 0)
        return std::string();
    return to_string(count) +
        (count == 1 ? " byte between the header and the raster is not part of the image"
                    : " bytes between the header and the raster are not part of the image");
}

ReadError sampleWidth(bool wide, int maxValue)
{
    // The flag describes the image, not the type the caller asked for: when wide is true, the text
    // names uint16_t as the right type and unsigned char as the wrong one.
    const char* const type = wide ? "uint16_t" : "unsigned char";
    const char* const other = wide ? "unsigned char" : "uint16_t";
    return { Kind::SampleWidth,
        std::string(wide ? "a 16-bit" : "an 8-bit") + " image (maximum value " +
            to_string(maxValue) + "): its samples are read into " + type + ", not " + other };
}

} // namespace reason
} // namespace Image
