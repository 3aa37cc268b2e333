/*
 * Writes random test images to disk as binary "P5" or text "P2" files. An image's shape picks the
 * sample type, the file format and the generator's layout, and the same shape table also serves
 * names, parsing and size estimates. A raw image is built whole in memory and written at once,
 * while a decimal one goes out row by row. A failed write travels back as false through each step
 * to the caller.
 */
#include "Inputs.h"

#include "support/Rasters.h"

#include <cmath>
#include <cstdio>
#include <random>

namespace inputs {

namespace {

using testsupport::decimal::makeRaster;
using Decimal = testsupport::decimal::Shape;

// The tests' shape of the samples of a "P2" file, and whether they are
// 16-bit.
Decimal decimalShape(Shape shape)
{
    // Both longest shapes map to one layout; the sample type chosen in writeShape tells them
    // apart. Raw shapes never get here from there.
    switch (shape) {
    case Shape::ThreeDigit:
    case Shape::WideLongest:
        return Decimal::Longest;
    case Shape::OneDigit:
        return Decimal::OneDigit;
    case Shape::CrLf:
        return Decimal::CrLf;
    case Shape::ShortLines:
        return Decimal::ShortLines;
    case Shape::LongLines:
        return Decimal::LongLines;
    case Shape::Commented:
        return Decimal::Commented;
    default:
        return Decimal::Random;
    }
}

// Bytes per sample in a raster, for sizing.
double bytesPerSample(Shape shape)
{
    // Decimal figures count digits plus separator. For uniform 0..255, 10 values have one digit,
    // 90 two and 156 three: 658 / 256 = 2.57, and the separator makes 3.57.
    switch (shape) {
    case Shape::Raw:
        return 1;
    case Shape::WideRaw:
        return 2;
    case Shape::ThreeDigit:
        return 4;
    case Shape::OneDigit:
        return 2;
    case Shape::CrLf:
        return 3.58;
    case Shape::Commented:
        return 4.17;
    case Shape::WideRandom:
        return 4;
    case Shape::WideLongest:
        return 6;
    default:
        return 3.57;
    }
}

// A short write counts as failure.
bool put(FILE* f, const std::string& bytes)
{
    return std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
}

// A "P5" file of random samples below maxValue + 1.
template <class Sample> bool writeRaw(FILE* f, int width, int height, int maxValue, uint32_t seed)
{
    // Widened before multiplying, since 50000 x 50000 would overflow int.
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    const auto samples = testsupport::noise<Sample>(count, uint32_t(maxValue) + 1, seed);
    return put(f, testsupport::rawPgm(width, height, maxValue, samples));
}

// A "P2" file, one image row of the raster at a time.
template <class Sample>
bool writeDecimal(FILE* f, Decimal shape, int width, int height, uint32_t seed)
{
    const int maxValue = sizeof(Sample) == 1 ? 255 : 65535;
    if (!put(f,
            "P2\n" + std::to_string(width) + " " + std::to_string(height) + "\n" +
                std::to_string(maxValue) + "\n"))
        return false;
    // Seeded once for the whole image: seeding inside the loop would start every row from the same
    // state.
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y)
        if (!put(f, makeRaster<Sample>(shape, static_cast<size_t>(width), width, random)))
            return false;
    return true;
}

bool writeShape(FILE* f, Shape shape, int width, int height, uint32_t seed)
{
    // The raw shapes must be taken first: WideRaw is also wide, and decimalShape would turn either
    // into random text.
    if (shape == Shape::Raw)
        return writeRaw<unsigned char>(f, width, height, 255, seed);
    if (shape == Shape::WideRaw)
        return writeRaw<uint16_t>(f, width, height, 65535, seed);
    if (isWide(shape))
        return writeDecimal<uint16_t>(f, decimalShape(shape), width, height, seed);
    return writeDecimal<unsigned char>(f, decimalShape(shape), width, height, seed);
}

} // namespace

const std::vector<Shape>& allShapes()
{
    // A shape left out of this list cannot be found by parse.
    static const std::vector<Shape> shapes = { Shape::Raw, Shape::Random, Shape::ThreeDigit,
        Shape::OneDigit, Shape::CrLf, Shape::ShortLines, Shape::LongLines, Shape::Commented,
        Shape::WideRandom, Shape::WideLongest, Shape::WideRaw };
    return shapes;
}

const char* name(Shape shape)
{
    switch (shape) {
    case Shape::Raw:
        return "raw";
    case Shape::WideRaw:
        return "wide-raw";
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
    case Shape::Commented:
        return "commented";
    case Shape::WideRandom:
        return "wide-random";
    case Shape::WideLongest:
        return "wide-five-digit";
    }
    return "?";
}

// Needs an exact match, and leaves shape untouched when there is none.
bool parse(const std::string& text, Shape& shape)
{
    for (Shape s : allShapes())
        if (text == name(s)) {
            shape = s;
            return true;
        }
    return false;
}

bool isWide(Shape shape)
{
    return shape == Shape::WideRandom || shape == Shape::WideLongest || shape == Shape::WideRaw;
}

bool isRaw(Shape shape) { return shape == Shape::Raw || shape == Shape::WideRaw; }

void sizeFor(Shape shape, uint64_t bytes, int& width, int& height)
{
    // Ignores the header and rounds down to a square: 1000000 bytes of ThreeDigit give 250000
    // samples, so 500 x 500.
    const double samples = static_cast<double>(bytes) / bytesPerSample(shape);
    width = static_cast<int>(std::sqrt(samples));
    height = width;
}

bool write(const std::string& path, Shape shape, int width, int height, uint32_t seed)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool written = writeShape(f, shape, width, height, seed);
    // Closing comes first so that the file is closed even after a failed write; it also flushes
    // buffered bytes, so its own failure counts. A partial file stays on disk.
    return std::fclose(f) == 0 && written;
}

} // namespace inputs
