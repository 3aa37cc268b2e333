#include "reading/PgmHeaderParse.h"

#include "format/PgmChars.h"
#include "reading/PgmReason.h"

#include <climits>
#include <string>

namespace Image {
namespace header {

namespace {

using Traits = std::char_traits<char>;
using chars::isDigit;
using chars::isSeparator;
using chars::isWhite;
using reason::Field;

// The stream with the offset of its next byte.
class Cursor {
public:
    explicit Cursor(std::streambuf& sb) : sb_(sb) { }
    int peek() { return sb_.sgetc(); }
    // Consumes the next byte and returns the one after it.
    int next()
    {
        ++offset_;
        return sb_.snextc();
    }
    int64_t offset() const { return offset_; }

private:
    std::streambuf& sb_;
    int64_t offset_ = 0;
};

// The magic is the first white-space-delimited token; only the magics of the
// rows are accepted, compared whole. A comment may follow it directly.
bool readMagic(Cursor& in, format::Rows rows, const format::Encoding*& encoding, ReadError& error)
{
    const auto isMagic = [rows](const std::string& token) {
        return format::byMagic(token, rows) != nullptr;
    };
    int c = in.peek();
    if (c == Traits::eof()) {
        error = reason::emptyFile();
        return false;
    }
    while (c != Traits::eof() && isWhite(c))
        c = in.next();
    // Enough of the token to show it; the rest is never read.
    std::string token;
    while (
        c != Traits::eof() && !isWhite(c) && !(c == '#' && isMagic(token)) && token.size() <= 16) {
        token += static_cast<char>(c);
        c = in.next();
    }
    if (const format::Encoding* e = format::byMagic(token, rows)) {
        encoding = e;
        return true;
    }
    error = rows == format::Rows::Greyscale && (token == "P3" || token == "P6")
        ? reason::colour("PPM")
        : reason::notPgm(token, rows);
    return false;
}

// Consumes a comment: everything up to and including the next line feed or
// carriage return.
void skipComment(Cursor& in)
{
    int c = in.peek();
    while (c != Traits::eof() && c != '\n' && c != '\r')
        c = in.next();
    if (c != Traits::eof())
        in.next();
}

// An optional sign and at least one digit, in the signed 32-bit range. Stops
// before the first byte that is not a digit.
bool parseNumber(Cursor& in, const char* field, int& value, ReadError& error)
{
    const int64_t start = in.offset();
    int c = in.peek();
    bool negative = false;
    if (c == '+' || c == '-') {
        negative = c == '-';
        c = in.next();
    }
    if (!isDigit(c)) {
        error = reason::headerNumber(field, start);
        return false;
    }
    const int64_t limit = negative ? -static_cast<int64_t>(INT_MIN) : INT_MAX;
    int64_t magnitude = 0;
    while (isDigit(c)) {
        magnitude = magnitude * 10 + (c - '0');
        if (magnitude > limit) {
            error = reason::headerTooLong(field, start);
            return false;
        }
        c = in.next();
    }
    value = static_cast<int>(negative ? -magnitude : magnitude);
    return true;
}

// The bounds of each number, checked as soon as it is read.
bool check(Field field, Header& h, const MaxValues& accepted, ReadError& error)
{
    switch (field) {
    case Field::Width:
        if (h.width >= 0)
            return true;
        error = reason::negativeSize(field, h.width);
        return false;
    case Field::Height:
        if (h.height < 0) {
            error = reason::negativeSize(field, h.height);
            return false;
        }
        if (h.samples() > INT_MAX) {
            error = reason::tooLarge(h.width, h.height);
            return false;
        }
        return true;
    case Field::MaxValue:
        break;
    }
    if (h.maxValue >= accepted.lowest && h.maxValue <= accepted.highest)
        return true;
    error = reason::maxValue(h.maxValue, accepted);
    return false;
}

// Width, height and maximum value, or the first count of them: separators
// and comments may stand before and between them; the header ends right
// after the last digit of the last.
bool readNumbers(Cursor& in, const MaxValues& accepted, Header& h, ReadError& error, int count = 3)
{
    int* const numbers[3] = { &h.width, &h.height, &h.maxValue };
    for (int taken = 0; taken < count;) {
        const Field field = static_cast<Field>(taken);
        const int c = in.peek();
        if (c == Traits::eof()) {
            error = reason::headerEnds(field);
            return false;
        }
        if (c == '#') {
            skipComment(in);
        } else if (!isSeparator(c)) {
            if (!parseNumber(in, reason::fieldName(field), *numbers[taken], error) ||
                !check(field, h, accepted, error))
                return false;
            ++taken;
        } else {
            in.next();
        }
    }
    return true;
}

// A PAM's header lines: the keywords with a number, in the order the reasons
// name them.
constexpr const char* pamNumbers[] = { "WIDTH", "HEIGHT", "DEPTH", "MAXVAL" };

// Spaces and tabs (any white space but a line feed) up to the next byte.
int skipBlanks(Cursor& in)
{
    int c = in.peek();
    while (c != Traits::eof() && c != '\n' && isWhite(c))
        c = in.next();
    return c;
}

// The end of a line whose content is read: white space, then its line feed,
// consumed.
bool lineEnds(Cursor& in, const char* key, ReadError& error)
{
    const int c = skipBlanks(in);
    if (c == '\n') {
        in.next();
        return true;
    }
    error = c == Traits::eof() ? reason::pamEnds() : reason::pamLineGoesOn(key, in.offset());
    return false;
}

// The tuple types read, and the DEPTH each has.
int depthOf(const std::string& tupleType)
{
    if (tupleType.empty() || tupleType == "GRAYSCALE" || tupleType == "BLACKANDWHITE")
        return 1;
    if (tupleType == "GRAYSCALE_ALPHA" || tupleType == "BLACKANDWHITE_ALPHA")
        return 2;
    return 0;
}

// What the lines gave, checked once ENDHDR is read: every number there, the
// sizes as for every header, a tuple type that is greyscale with the DEPTH
// it has, the maximum value 1 to 65535.
bool checkPam(const bool (&seen)[4], Header& h, ReadError& error)
{
    for (int i = 0; i < 4; ++i)
        if (!seen[i]) {
            error = reason::pamMissing(pamNumbers[i]);
            return false;
        }
    constexpr MaxValues pamMaxValues = maxValuesOf<uint16_t>();
    if (!check(Field::Width, h, pamMaxValues, error) ||
        !check(Field::Height, h, pamMaxValues, error))
        return false;
    if (h.tupleType.compare(0, 3, "RGB") == 0) {
        error = reason::colour("PAM " + h.tupleType);
        return false;
    }
    const int depth = depthOf(h.tupleType);
    if (depth == 0) {
        error = reason::pamTupleType(h.tupleType);
        return false;
    }
    if (h.depth != depth) {
        error = reason::pamDepth(h.depth, h.tupleType);
        return false;
    }
    return check(Field::MaxValue, h, pamMaxValues, error);
}

// A PAM's header after the magic: lines of a keyword and its value, blank
// lines and comment lines, in any order, each keyword once, up to ENDHDR
// and its line feed. A TUPLTYPE's value is the rest of its line, without the
// white space around it.
bool readPam(Cursor& in, Header& h, ReadError& error)
{
    bool seen[4] = {};
    bool seenTuple = false;
    int* const values[4] = { &h.width, &h.height, &h.depth, &h.maxValue };
    h.depth = 0;
    for (;;) {
        int c = skipBlanks(in);
        if (c == Traits::eof()) {
            error = reason::pamEnds();
            return false;
        }
        if (c == '\n') {
            in.next();
            continue;
        }
        if (c == '#') {
            skipComment(in);
            continue;
        }
        const int64_t at = in.offset();
        std::string key;
        while (c != Traits::eof() && !isWhite(c) && key.size() <= 16) {
            key += static_cast<char>(c);
            c = in.next();
        }
        if (key == "ENDHDR")
            return lineEnds(in, "ENDHDR", error) && checkPam(seen, h, error);
        if (key == "TUPLTYPE") {
            if (seenTuple) {
                error = reason::pamRepeated("TUPLTYPE", at);
                return false;
            }
            seenTuple = true;
            c = skipBlanks(in);
            bool cut = false;
            while (c != Traits::eof() && c != '\n') {
                if (h.tupleType.size() < 256)
                    h.tupleType += static_cast<char>(c);
                else
                    cut = cut || !isWhite(c);
                c = in.next();
            }
            while (!h.tupleType.empty() && isWhite(h.tupleType.back()))
                h.tupleType.pop_back();
            // What was not kept of a longer one: no tuple type read is as long.
            if (cut)
                h.tupleType += "...";
            if (c == Traits::eof()) {
                error = reason::pamEnds();
                return false;
            }
            in.next();
            continue;
        }
        int i = 0;
        while (i < 4 && key != pamNumbers[i])
            ++i;
        if (i == 4) {
            error = reason::pamUnknownLine(key, at);
            return false;
        }
        if (seen[i]) {
            error = reason::pamRepeated(pamNumbers[i], at);
            return false;
        }
        seen[i] = true;
        skipBlanks(in);
        if (!parseNumber(in, pamNumbers[i], *values[i], error) ||
            !lineEnds(in, pamNumbers[i], error))
            return false;
    }
}

} // namespace

// The magic, then the header in the form of its encoding.
bool read(
    std::streambuf& sb, const MaxValues& accepted, format::Rows rows, Header& h, ReadError& error)
{
    Cursor in(sb);
    if (!readMagic(in, rows, h.encoding, error))
        return false;
    bool ok = false;
    switch (h.encoding->header) {
    case format::HeaderForm::WidthHeightMaxValue:
        ok = readNumbers(in, accepted, h, error);
        break;
    case format::HeaderForm::WidthHeight:
        h.maxValue = 1;
        ok = readNumbers(in, accepted, h, error, 2);
        break;
    case format::HeaderForm::PamLines:
        ok = readPam(in, h, error);
        break;
    }
    if (ok)
        h.end = in.offset();
    return ok;
}

} // namespace header
} // namespace Image
