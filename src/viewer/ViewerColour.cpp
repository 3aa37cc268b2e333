/*
 * Computes the three 256-entry colour maps from their formulas and uses them to turn rows of grey
 * levels into packed pixels. The plain maps are made together on the first call that needs one and
 * kept until the program ends; the packed ones are built from them in the same way. The two pixel
 * functions only look words up in the packed map they are given and keep no state, so separate
 * bands of rows can be coloured at once as long as their output ranges do not overlap.
 */
#include "viewer/ViewerColour.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace viewer {

namespace {

constexpr double pi = 3.14159265358979323846;

// Clamping comes before the scaling because both formulas can leave 0 to 1, and a value outside a
// byte would wrap. Halves round up: 0.5 gives 127.5 and so 128.
unsigned char byte(double c)
{
    return static_cast<unsigned char>(std::lround(std::clamp(c, 0.0, 1.0) * 255));
}

// Green's cubehelix at fraction f of the way from black to white.
Rgb cubehelix(double f)
{
    const double start = 0.5, rotations = -1.5, hue = 1.0;
    const double phi = 2 * pi * (start / 3 + rotations * f);
    // The distance from the grey diagonal is 0 at f = 0 and f = 1, so the ends are exact black and
    // white, and largest at f = 0.5, where it is 0.125.
    const double a = hue * f * (1 - f) / 2;
    const double c = std::cos(phi), s = std::sin(phi);
    return { byte(f + a * (-0.14861 * c + 1.78277 * s)), byte(f + a * (-0.29227 * c - 0.90649 * s)),
        byte(f + a * (1.97294 * c)) };
}

// CIE L*a*b* (D65) to sRGB.
Rgb fromLab(double l, double a, double b)
{
    // Undoes the Lab cube root; at or below 6/29 the curve is a straight line that meets the cube
    // there.
    const auto inverse = [](double t) {
        const double d = 6.0 / 29;
        return t > d ? t * t * t : 3 * d * d * (t - 4.0 / 29);
    };
    const double fy = (l + 16) / 116;
    const double x = 0.95047 * inverse(fy + a / 500);
    const double y = inverse(fy);
    const double z = 1.08883 * inverse(fy - b / 200);
    // Negative channels, which colours outside sRGB give, take the linear branch, so pow gets no
    // negative base; byte then clamps them to 0.
    const auto encode = [](double c) {
        return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
    };
    return { byte(encode(3.2406 * x - 1.5372 * y - 0.4986 * z)),
        byte(encode(-0.9689 * x + 1.8758 * y + 0.0415 * z)),
        byte(encode(0.0557 * x - 0.2040 * y + 1.0570 * z)) };
}

std::array<Rgb, 256> made(Colour colour)
{
    std::array<Rgb, 256> map{};
    for (int level = 0; level < 256; ++level) {
        const auto v = static_cast<unsigned char>(level);
        switch (colour) {
        case Colour::Grey:
            map[size_t(level)] = { v, v, v };
            break;
        case Colour::Cubehelix:
            map[size_t(level)] = cubehelix(level / 255.0);
            break;
        case Colour::Cyclic: {
            // Divided by 256, not 255, so that level 255 stops one step short of level 0 instead
            // of repeating its hue. Level 64 is a quarter turn: a = 0, b = 30.
            const double h = 2 * pi * level / 256;
            map[size_t(level)] = fromLab(65, 30 * std::cos(h), 30 * std::sin(h));
            break;
        }
        }
    }
    return map;
}

} // namespace

Colour nextColour(Colour colour)
{
    // There is no default label, so a compiler that checks enum switches can point out a new map
    // not handled here.
    switch (colour) {
    case Colour::Grey:
        return Colour::Cubehelix;
    case Colour::Cubehelix:
        return Colour::Cyclic;
    case Colour::Cyclic:
        break;
    }
    return Colour::Grey;
}

const char* colourName(Colour colour)
{
    switch (colour) {
    case Colour::Cubehelix:
        return "cubehelix";
    case Colour::Cyclic:
        return "cyclic";
    case Colour::Grey:
        break;
    }
    return "";
}

const std::array<Rgb, 256>& colourMap(Colour colour)
{
    // Indexed by the value of colour, so the order here must be that of the enumerators in Colour.
    static const std::array<Rgb, 256> maps[] = { made(Colour::Grey), made(Colour::Cubehelix),
        made(Colour::Cyclic) };
    return maps[int(colour)];
}

Packed packed(const Rgb& colour)
{
    const unsigned char bytes[4] = { colour.b, colour.g, colour.r, 255 };
    Packed word;
    // Copying the bytes keeps their order in memory on any machine, which a word built by shifts
    // would not. On a little-endian one the hole colour, bytes 112, 0, 0, 255, becomes 0xFF000070.
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

const PackedMap& packedMap(Colour colour)
{
    static const auto make = [](Colour c) {
        PackedMap map{};
        for (size_t level = 0; level < 256; ++level)
            map.level[level] = packed(colourMap(c)[level]);
        map.hole = packed(holeColour);
        map.saturation = packed(saturationColour);
        return map;
    };
    // The same order as the enum again, for the same indexing.
    static const PackedMap maps[] = { make(Colour::Grey), make(Colour::Cubehelix),
        make(Colour::Cyclic) };
    return maps[int(colour)];
}

template <class Sample>
void colourPixels(const unsigned char* levels, size_t rowLength, const Sample* raw, size_t rawRow,
    int width, int height, const PackedMap& map, int white, Packed* out)
{
    // white must fit in Sample: with 8-bit samples 300 would become 44, and samples of 44 would
    // show as saturated.
    const Sample top = static_cast<Sample>(white);
    for (int j = 0; j < height; ++j) {
        // The offsets are computed in size_t, since the product of two ints could overflow for a
        // large image.
        const unsigned char* in = levels + size_t(j) * rowLength;
        const Sample* samples = raw + size_t(j) * rawRow;
        Packed* row = out + size_t(j) * size_t(width);
        for (int i = 0; i < width; ++i) {
            const Sample s = samples[i];
            const Packed c = map.level[in[i]];
            row[i] = s == 0 ? map.hole : s == top ? map.saturation : c;
        }
    }
}

// The template's body is in this source file only, so a further sample type needs an instantiation
// here and its extern declaration in the header.
template void colourPixels(const unsigned char*, size_t, const unsigned char*, size_t, int, int,
    const PackedMap&, int, Packed*);
template void colourPixels(const unsigned char*, size_t, const uint16_t*, size_t, int, int,
    const PackedMap&, int, Packed*);

void colourLevels(const unsigned char* levels, size_t rowLength, const unsigned char* flags,
    size_t flagRow, int width, int height, const PackedMap& map, Packed* out)
{
    // Indexed by BlockFlag, so flags may hold only 0, 1 or 2. Entry 0 is a filler: an unflagged
    // pixel takes its colour from the map.
    const Packed byFlag[3] = { 0, map.hole, map.saturation };
    for (int j = 0; j < height; ++j) {
        const unsigned char* in = levels + size_t(j) * rowLength;
        Packed* row = out + size_t(j) * size_t(width);
        if (!flags) {
            for (int i = 0; i < width; ++i)
                row[i] = map.level[in[i]];
            continue;
        }
        const unsigned char* flag = flags + size_t(j) * flagRow;
        for (int i = 0; i < width; ++i)
            row[i] = flag[i] ? byFlag[flag[i]] : map.level[in[i]];
    }
}

} // namespace viewer
