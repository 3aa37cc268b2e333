#include "Inputs.h"

#include <cmath>
#include <cstdio>
#include <random>

namespace inputs {

const std::vector<Shape>& allShapes()
{
    static const std::vector<Shape> shapes = { Shape::Raw, Shape::Random, Shape::ThreeDigit,
        Shape::OneDigit, Shape::CrLf, Shape::ShortLines, Shape::LongLines, Shape::WideRandom,
        Shape::WideLongest };
    return shapes;
}

const char* name(Shape shape)
{
    switch (shape) {
    case Shape::Raw:
        return "raw";
    case Shape::Random:
        return "random";
    case Shape::ThreeDigit:
        return "three-digit";
    case Shape::OneDigit:
        return "one-digit";
    case Shape::CrLf:
        return "crlf";
    case Shape::ShortLines:
        return "short-lines";
    case Shape::LongLines:
        return "long-lines";
    case Shape::WideRandom:
        return "wide-random";
    case Shape::WideLongest:
        return "wide-five-digit";
    }
    return "?";
}

bool parse(const std::string& text, Shape& shape)
{
    for (Shape s : allShapes())
        if (text == name(s)) {
            shape = s;
            return true;
        }
    return false;
}

bool isWide(Shape shape) { return shape == Shape::WideRandom || shape == Shape::WideLongest; }

// Bytes per sample in a decimal raster, for sizing.
static double bytesPerSample(Shape shape)
{
    switch (shape) {
    case Shape::Raw:
        return 1;
    case Shape::ThreeDigit:
        return 4;
    case Shape::OneDigit:
        return 2;
    case Shape::CrLf:
        return 3.58;
    case Shape::WideRandom:
        return 4;
    case Shape::WideLongest:
        return 6;
    default:
        return 3.57;
    }
}

void sizeFor(Shape shape, uint64_t bytes, int& width, int& height)
{
    const double samples = static_cast<double>(bytes) / bytesPerSample(shape);
    width = static_cast<int>(std::sqrt(samples));
    height = width;
}

bool write(const std::string& path, Shape shape, int width, int height, uint32_t seed)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    std::mt19937 random(seed);
    const bool raw = shape == Shape::Raw;
    std::fprintf(
        f, "%s\n%d %d\n%d\n", raw ? "P5" : "P2", width, height, isWide(shape) ? 65535 : 255);
    std::vector<char> line;
    line.reserve(static_cast<size_t>(width) * 6 + 2);
    for (int y = 0; y < height; ++y) {
        line.clear();
        for (int x = 0; x < width; ++x) {
            const uint32_t r = random();
            if (raw) {
                line.push_back(static_cast<char>(r & 0xFF));
                continue;
            }
            static const unsigned lowest[] = { 0, 10, 100, 1000, 10000, 65536 };
            unsigned v = r & 0xFF;
            if (shape == Shape::ThreeDigit)
                v = 100 + r % 156;
            else if (shape == Shape::OneDigit)
                v = r % 10;
            else if (shape == Shape::WideRandom)
                v = lowest[r % 5] + random() % (lowest[r % 5 + 1] - lowest[r % 5]);
            else if (shape == Shape::WideLongest)
                v = 10000 + r % 55536;
            char digits[8];
            const int n = std::snprintf(digits, sizeof digits, "%u", v);
            line.insert(line.end(), digits, digits + n);
            const bool lineEnd = shape == Shape::ShortLines || x == width - 1;
            if (shape == Shape::LongLines || !lineEnd) {
                line.push_back(' ');
            } else {
                if (shape == Shape::CrLf)
                    line.push_back('\r');
                line.push_back('\n');
            }
        }
        if (std::fwrite(line.data(), 1, line.size(), f) != line.size()) {
            std::fclose(f);
            return false;
        }
    }
    if (shape == Shape::LongLines)
        std::fputc('\n', f);
    return std::fclose(f) == 0;
}

} // namespace inputs
