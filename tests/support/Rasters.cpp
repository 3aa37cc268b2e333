#include "Rasters.h"

#include <fcntl.h>
#include <unistd.h>

namespace testsupport {

int patternLevel(int x, int y)
{
    return 1 + (x * 7 + y * 31 + int(static_cast<long long>(x) * y % 11)) % 253;
}

std::vector<unsigned char> pattern(int w, int h)
{
    std::vector<unsigned char> px(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            px[size_t(y) * w + x] = static_cast<unsigned char>(patternLevel(x, y));
    return px;
}

bool writeSparse(const std::string& path, const std::string& header, uint64_t rasterBytes)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool written = write(fd, header.data(), header.size()) == ssize_t(header.size()) &&
        ftruncate(fd, off_t(header.size() + rasterBytes)) == 0;
    return close(fd) == 0 && written;
}

namespace decimal {

const Shape allShapes[8] = { Shape::Random, Shape::Longest, Shape::OneDigit, Shape::CrLf,
    Shape::ShortLines, Shape::LongLines, Shape::Commented, Shape::Hostile };

namespace {

// A comment line that ends a row: right after the digits or after white
// space, empty, with digits and white space in it (which no kernel may
// take), longer than a kernel's reach, with bytes that are no text.
std::string rowComment(std::mt19937& random)
{
    switch (random() % 8) {
    case 0:
        return "#c\n";
    case 1:
        return " #\n";
    case 2:
        return "\n# 1 2 3 45 678\n";
    case 3: {
        std::string digits;
        for (unsigned k = 40 + random() % 200; k > 0; --k)
            digits += k % 3 ? char('0' + random() % 10) : ' ';
        return " #" + digits + "\n";
    }
    case 4:
        return "\t# CR LF\r\n";
    case 5:
        return " #" + std::string("\x80\0\xff\x01", 4) + "\n";
    case 6:
        return "\n#\n# two\n\n";
    default:
        return "\n";
    }
}

// Sample text of each sample type: plain values of every length, the longest
// plain ones, and now and then something the kernels must leave alone.
template <class Sample> struct Values;
template <> struct Values<unsigned char> {
    static unsigned plain(std::mt19937& random) { return random() & 0xFF; }
    static unsigned longest(std::mt19937& random) { return 100 + random() % 156; }
    // Three digits above 255, or four or five, some out of range; the
    // negative end of the range; six digits.
    static std::string odd(unsigned kind, std::mt19937& random)
    {
        switch (kind) {
        case 0:
            return std::to_string(random() % 2 ? 256 + random() % 744 : 1000 + random() % 40000);
        case 1:
            return "-3276" + std::to_string(7 + random() % 3);
        default:
            return std::to_string(100000 + random() % 900000);
        }
    }
};
template <> struct Values<uint16_t> {
    // One to five digits, as many of each length.
    static unsigned plain(std::mt19937& random)
    {
        static const unsigned lowest[] = { 0, 10, 100, 1000, 10000, 65536 };
        const unsigned digits = random() % 5;
        return lowest[digits] + random() % (lowest[digits + 1] - lowest[digits]);
    }
    static unsigned longest(std::mt19937& random) { return 10000 + random() % 55536; }
    // Five digits, some out of range; the top of the range; six digits.
    static std::string odd(unsigned kind, std::mt19937& random)
    {
        switch (kind) {
        case 0:
            return std::to_string(60000 + random() % 10000);
        case 1:
            return "6553" + std::to_string(4 + random() % 3);
        default:
            return std::to_string(100000 + random() % 900000);
        }
    }
};

} // namespace

template <class Sample>
std::string makeRaster(Shape shape, size_t n, int width, std::mt19937& random)
{
    std::string s;
    auto pick = [&](unsigned m) { return random() % m; };
    for (size_t i = 0; i < n; ++i) {
        unsigned v = Values<Sample>::plain(random);
        if (shape == Shape::Longest)
            v = Values<Sample>::longest(random);
        else if (shape == Shape::OneDigit)
            v = v % 10;
        std::string token = std::to_string(v);
        if (shape == Shape::Hostile) {
            switch (pick(24)) {
            case 0:
                token = "-" + (sizeof(Sample) == 1 || pick(4) ? token : "0");
                break;
            case 1:
                token = "+" + token;
                break;
            case 2:
                token = std::string(1 + pick(8), '0') + token;
                break;
            case 3:
            case 4:
            case 5:
                token = Values<Sample>::odd(pick(3), random);
                break;
            default:
                break;
            }
        }
        s += token;
        const bool rowEnd = shape == Shape::ShortLines || (i + 1) % width == 0;
        if (shape == Shape::Hostile) {
            const char* gaps[] = { " ", " ", " ", "\n", "\t", "\r\n", "  ", "\v", "\f",
                "          \n\n                                    ", "#\n", " # 12 34\n" };
            s += gaps[pick(12)];
        } else if (shape == Shape::Commented && (rowEnd || pick(40) == 0)) {
            s += rowComment(random);
        } else if (shape == Shape::LongLines || !rowEnd) {
            s += ' ';
        } else {
            s += shape == Shape::CrLf ? "\r\n" : "\n";
        }
    }
    return s;
}

template std::string makeRaster<unsigned char>(Shape, size_t, int, std::mt19937&);
template std::string makeRaster<uint16_t>(Shape, size_t, int, std::mt19937&);

} // namespace decimal

} // namespace testsupport
