// Images and rasters for tests: a pattern that shows any misplaced pixel,
// repeatable noise, "P2" and "P5" files of given samples, huge files that
// take no room on disk, and decimal rasters of every shape for the scanner.
#ifndef PGMVIEW_TESTSUPPORT_RASTERS_H
#define PGMVIEW_TESTSUPPORT_RASTERS_H

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace testsupport {

// Levels 1 to 253 in a pattern that no flip, shift or skew maps onto itself;
// 0 and 255 stay free for the background and the text.
int patternLevel(int x, int y);
// A w x h image of patternLevel, row by row from the top.
std::vector<unsigned char> pattern(int w, int h);

// count samples below range, the same for the same seed.
template <class Sample> std::vector<Sample> noise(size_t count, uint32_t range, uint32_t seed = 7)
{
    std::vector<Sample> samples(count);
    uint32_t state = seed;
    for (Sample& s : samples) {
        state = state * 1103515245u + 12345u;
        s = static_cast<Sample>((state >> 8) % range);
    }
    return samples;
}

// A "P2" file: the magic, a comment line when comment is not empty, the
// width and height, the maximum value, each on a line of its own, then the
// samples as decimal text, perLine a line.
template <class Sample>
std::string plainPgm(int w, int h, int maxValue, const std::vector<Sample>& samples,
    size_t perLine = 1, const std::string& comment = "")
{
    std::string text = "P2\n" + (comment.empty() ? "" : "# " + comment + "\n") + std::to_string(w) +
        " " + std::to_string(h) + "\n" + std::to_string(maxValue) + "\n";
    for (size_t i = 0; i < samples.size(); ++i)
        text += std::to_string(samples[i]) + ((i + 1) % perLine ? " " : "\n");
    return text;
}

// A "P5" file: "P5 w h maxValue", a line feed, then the samples, one byte
// each up to a maximum value of 255, two (most significant first) above it.
template <class Sample>
std::string rawPgm(int w, int h, int maxValue, const std::vector<Sample>& samples)
{
    std::string bytes =
        "P5 " + std::to_string(w) + " " + std::to_string(h) + " " + std::to_string(maxValue) + "\n";
    for (const Sample s : samples) {
        if (maxValue > 255)
            bytes += static_cast<char>(s >> 8);
        bytes += static_cast<char>(s & 0xFF);
    }
    return bytes;
}

// Writes header followed by rasterBytes of nothing but a hole, so that an
// image of any size takes no room on disk; false if it cannot.
bool writeSparse(const std::string& path, const std::string& header, uint64_t rasterBytes);

// Decimal rasters, the text after a "P2" header, for the scanner's tests.
namespace decimal {

enum class Shape { Random, Longest, OneDigit, CrLf, ShortLines, LongLines, Commented, Hostile };
extern const Shape allShapes[8];

// A raster of n samples, one 'row' every width samples. Hostile rasters mix
// in signs, leading zeros, numbers longer than the plain ones, odd white
// space and now and then a byte that no sample may start with. Sample is
// unsigned char or uint16_t: the range of plain values.
template <class Sample>
std::string makeRaster(Shape shape, size_t n, int width, std::mt19937& random);

extern template std::string makeRaster<unsigned char>(Shape, size_t, int, std::mt19937&);
extern template std::string makeRaster<uint16_t>(Shape, size_t, int, std::mt19937&);

} // namespace decimal

} // namespace testsupport

#endif
