// Generated PGM files for benchmarks: raw rasters and decimal rasters of
// several sample shapes, 8-bit and 16-bit, made by the tests' generators
// (tests/support/Rasters.h).
#ifndef PGMVIEW_BENCH_INPUTS_H
#define PGMVIEW_BENCH_INPUTS_H

#include <cstdint>
#include <string>
#include <vector>

namespace inputs {

enum class Shape {
    Raw, // "P5", random bytes
    WideRaw, // "P5", maximum value 65535, random two-byte samples
    Random, // "P2", random samples 0..255 (1 to 3 digits), one image row a line
    ThreeDigit, // "P2", samples 100..255
    OneDigit, // "P2", samples 0..9
    CrLf, // "P2", random samples, lines ended by CR LF
    ShortLines, // "P2", random samples, one a line
    LongLines, // "P2", random samples, the whole raster on one line
    Commented, // "P2", random samples, comment lines after rows and now and then between samples
    WideRandom, // "P2", maximum value 65535, random samples of 1 to 5 digits, as many of each
    WideLongest, // "P2", maximum value 65535, samples 10000..65535
};

const std::vector<Shape>& allShapes();
const char* name(Shape shape);
bool parse(const std::string& text, Shape& shape);
// 16-bit samples (maximum value 65535).
bool isWide(Shape shape);
// A "P5" file.
bool isRaw(Shape shape);

// Writes a width x height image of the given shape; false if it cannot.
bool write(const std::string& path, Shape shape, int width, int height, uint32_t seed = 1);

// width x height for an image of about the given file size.
void sizeFor(Shape shape, uint64_t bytes, int& width, int& height);

} // namespace inputs

#endif
