#include "names/Names.h"

#include <cstring>

namespace names {

namespace {

// The length of the character at s (n > 0 bytes left), and whether it is
// printable: a UTF-8 sequence of 1 to 4 bytes, or 1 for a byte that starts no
// well-formed sequence.
size_t characterAt(const unsigned char* s, size_t n, bool& printable)
{
    const unsigned char c = s[0];
    printable = c >= 0x20 && c < 0x7f;
    size_t length = 0;
    unsigned long code = 0;
    if (c >= 0xc2 && c <= 0xdf) {
        length = 2;
        code = c & 0x1f;
    } else if (c >= 0xe0 && c <= 0xef) {
        length = 3;
        code = c & 0x0f;
    } else if (c >= 0xf0 && c <= 0xf4) {
        length = 4;
        code = c & 0x07;
    } else {
        return 1;
    }
    if (n < length)
        return 1;
    for (size_t i = 1; i < length; ++i) {
        if ((s[i] & 0xc0) != 0x80)
            return 1;
        code = code << 6 | (s[i] & 0x3f);
    }
    static const unsigned long least[] = { 0, 0, 0x80, 0x800, 0x10000 };
    if (code < least[length] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
        return 1;
    printable = code > 0x9f; // U+0080..U+009F are the C1 controls
    return length;
}

void appendEscape(std::string& out, unsigned char c)
{
    static const char letters[] = "abtnvfr"; // \a (7) .. \r (13)
    if (c >= 7 && c <= 13) {
        out += '\\';
        out += letters[c - 7];
        return;
    }
    const char octal[] = { '\\', char('0' + (c >> 6)), char('0' + ((c >> 3) & 7)),
        char('0' + (c & 7)) };
    out.append(octal, sizeof octal);
}

} // namespace

std::string quoteName(const char* name)
{
    const auto* s = reinterpret_cast<const unsigned char*>(name);
    const size_t n = std::strlen(name);
    bool printable = true;
    size_t i = 0;
    while (i < n && printable)
        i += characterAt(s + i, n - i, printable);
    if (printable)
        return name;

    std::string out = "'";
    bool inEscapes = false;
    for (i = 0; i < n;) {
        const size_t length = characterAt(s + i, n - i, printable);
        if (printable) {
            if (inEscapes)
                out += "''"; // ends $'...' and opens a plain quote again
            inEscapes = false;
            if (s[i] == '\'')
                out += "'\\''";
            else
                out.append(name + i, length);
        } else {
            if (!inEscapes)
                out += "'$'";
            inEscapes = true;
            for (size_t k = 0; k < length; ++k)
                appendEscape(out, s[i + k]);
        }
        i += length;
    }
    return out + "'";
}

} // namespace names
