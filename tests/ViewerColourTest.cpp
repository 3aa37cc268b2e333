// The colour maps of F7 (ViewerColour.h): cubehelix rises in brightness from
// black to white, the cyclic map closes on itself at one lightness, and no map
// gives either flag colour.
#include "viewer/ViewerColour.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace {

using viewer::Colour;
using viewer::Rgb;

// Green's brightness of a colour: 0.30 R + 0.59 G + 0.11 B.
double brightness(const Rgb& c) { return 0.30 * c.r + 0.59 * c.g + 0.11 * c.b; }

// CIE L* of an sRGB colour.
double lightness(const Rgb& c)
{
    const auto linear = [](unsigned char v) {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    const double y = 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
    return y > 216.0 / 24389 ? 116 * std::cbrt(y) - 16 : y * 24389.0 / 27;
}

TEST(ViewerColour, CubehelixRisesFromBlackToWhite)
{
    const auto& map = viewer::colourMap(Colour::Cubehelix);
    EXPECT_EQ(map[0], (Rgb{ 0, 0, 0 }));
    EXPECT_EQ(map[255], (Rgb{ 255, 255, 255 }));
    for (size_t level = 1; level < 256; ++level) {
        EXPECT_GE(brightness(map[level]), brightness(map[level - 1])) << "level " << level;
        EXPECT_GE(lightness(map[level]) + 0.5, lightness(map[level - 1])) << "level " << level;
    }
    // Not a grey ramp: it winds round the grey diagonal.
    EXPECT_NE(map[128].r, map[128].b);
}

TEST(ViewerColour, CyclicMapKeepsItsLightnessAndClosesOnItself)
{
    const auto& map = viewer::colourMap(Colour::Cyclic);
    for (size_t level = 0; level < 256; ++level)
        EXPECT_NEAR(lightness(map[level]), 65, 1.5) << "level " << level;
    for (const auto& [a, b] : { std::pair<size_t, size_t>{ 255, 0 }, { 0, 1 } }) {
        EXPECT_LE(std::abs(map[a].r - map[b].r) + std::abs(map[a].g - map[b].g) +
                std::abs(map[a].b - map[b].b),
            6);
    }
    EXPECT_NE(map[0], map[128]);
}

// The flags are never a map's colour, nor a grey's.
TEST(ViewerColour, FlagColoursAreNoMapsColours)
{
    for (const Colour c : { Colour::Grey, Colour::Cubehelix, Colour::Cyclic })
        for (const Rgb& rgb : viewer::colourMap(c)) {
            EXPECT_FALSE(rgb == viewer::holeColour);
            EXPECT_FALSE(rgb == viewer::saturationColour);
        }
}

TEST(ViewerColour, F7CyclesGreyCubehelixCyclic)
{
    EXPECT_EQ(viewer::nextColour(Colour::Grey), Colour::Cubehelix);
    EXPECT_EQ(viewer::nextColour(Colour::Cubehelix), Colour::Cyclic);
    EXPECT_EQ(viewer::nextColour(Colour::Cyclic), Colour::Grey);
    EXPECT_EQ(std::string(viewer::colourName(Colour::Cubehelix)), "cubehelix");
    EXPECT_EQ(std::string(viewer::colourName(Colour::Cyclic)), "cyclic");
    EXPECT_EQ(std::string(viewer::colourName(Colour::Grey)), "");
}

} // namespace
