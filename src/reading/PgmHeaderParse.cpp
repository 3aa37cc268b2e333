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

bool isMagic(const std::string& token) { return format::byMagic(token) != nullptr; }

// The magic is the first white-space-delimited token; only the magics of the
// encodings are accepted, compared whole. A comment may follow it directly.
bool readMagic(Cursor& in, const format::Encoding*& encoding, ReadError& error)
{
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
    if (const format::Encoding* e = format::byMagic(token)) {
        encoding = e;
        return true;
    }
    error = reason::notPgm(token);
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
bool parseNumber(Cursor& in, Field field, int& value, ReadError& error)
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

// Width, height and maximum value: separators and comments may stand before
// and between them; the header ends right after the last digit of the
// maximum value.
bool readNumbers(Cursor& in, const MaxValues& accepted, Header& h, ReadError& error)
{
    int* const numbers[3] = { &h.width, &h.height, &h.maxValue };
    for (int taken = 0; taken < 3;) {
        const Field field = static_cast<Field>(taken);
        const int c = in.peek();
        if (c == Traits::eof()) {
            error = reason::headerEnds(field);
            return false;
        }
        if (c == '#') {
            skipComment(in);
        } else if (!isSeparator(c)) {
            if (!parseNumber(in, field, *numbers[taken], error) ||
                !check(field, h, accepted, error))
                return false;
            ++taken;
        } else {
            in.next();
        }
    }
    return true;
}

} // namespace

// The magic, then the header in the form of its encoding.
bool read(std::streambuf& sb, const MaxValues& accepted, Header& h, ReadError& error)
{
    Cursor in(sb);
    if (!readMagic(in, h.encoding, error))
        return false;
    bool ok = false;
    switch (h.encoding->header) {
    case format::HeaderForm::WidthHeightMaxValue:
        ok = readNumbers(in, accepted, h, error);
        break;
    }
    if (ok)
        h.end = in.offset();
    return ok;
}

} // namespace header
} // namespace Image
