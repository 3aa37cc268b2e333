// False colour: the grey level of every pixel drawn (after the mapping of F2
// or window/level) shown through a colour map, and the image's holes (sample
// 0) and saturated samples (the maximum value) in two flag colours that no
// map gives. Part of the viewer, not of the image library; the maps need no
// window, the drawing (ViewerColourDraw.cpp) needs GLUT.
//
// The maps are this project's own, each made from a published formula:
// - cubehelix: D. A. Green, "A colour scheme for the display of astronomical
//   intensity images", Bull. Astr. Soc. India 39 (2011) 289, with start 0.5,
//   rotations -1.5, hue 1 and gamma 1: a helix around the grey diagonal of
//   the RGB cube whose brightness rises with the level, black to white;
// - cyclic: the hue circle of CIE L*C*h at L* 65 and C* 30 (CIE 1976 L*a*b*,
//   D65 white, through XYZ to sRGB as IEC 61966-2-1 gives it), level 0 and
//   255 one hue apart of the circle's 256, for angles and phases.
#ifndef PGMVIEW_VIEWERCOLOUR_H
#define PGMVIEW_VIEWERCOLOUR_H

#include <array>
#include <cstddef>
#include <cstdint>

namespace viewer {

struct Session;

// Grey (no colour), then F7's maps in the order it goes through them.
enum class Colour { Grey, Cubehelix, Cyclic };

// F7's cycle: grey, cubehelix, cyclic, grey.
Colour nextColour(Colour colour);
// "cubehelix", "cyclic"; "" for grey.
const char* colourName(Colour colour);

// An RGB colour, a byte a channel.
struct Rgb {
    unsigned char r, g, b;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
    bool operator!=(const Rgb& o) const { return !(*this == o); }
};

// The map's colour of each grey level (grey: the level itself).
const std::array<Rgb, 256>& colourMap(Colour colour);

// The flag colours: holes (sample 0) dark blue, saturation (the maximum
// value) magenta.
constexpr Rgb holeColour{ 0, 0, 112 };
constexpr Rgb saturationColour{ 255, 0, 255 };

// A colour as a frame hands it to OpenGL (GL_BGRA, GL_UNSIGNED_BYTE): the
// bytes blue, green, red and 255 in memory order, held as one word, so that
// a pixel is one load from a table and one store.
using Packed = uint32_t;
Packed packed(const Rgb& colour);

// A map's 256 colours packed, and the two flag colours.
struct PackedMap {
    std::array<Packed, 256> level;
    Packed hole, saturation;
};
const PackedMap& packedMap(Colour colour);

// What a reduced pixel of zoom-out shows beside its level (viewer::reduceFlags).
enum class BlockFlag : unsigned char { None, Hole, Saturated };

// The colours of width x height grey levels (rows rowLength apart) into out
// (a Packed a pixel, rows back to back) through map; samples 0 of raw (the
// stored samples of the same pixels, rows rawRow apart) get the hole colour
// and samples equal to white the saturation colour.
template <class Sample>
void colourPixels(const unsigned char* levels, size_t rowLength, const Sample* raw, size_t rawRow,
    int width, int height, const PackedMap& map, int white, Packed* out);

extern template void colourPixels(const unsigned char*, size_t, const unsigned char*, size_t, int,
    int, const PackedMap&, int, Packed*);
extern template void colourPixels(const unsigned char*, size_t, const uint16_t*, size_t, int, int,
    const PackedMap&, int, Packed*);

// The same for pixels without their samples: where flags is not null (a
// BlockFlag a pixel, rows flagRow apart) the flagged ones get the flag
// colours.
void colourLevels(const unsigned char* levels, size_t rowLength, const unsigned char* flags,
    size_t flagRow, int width, int height, const PackedMap& map, Packed* out);

// Draws the part of the image a frame shows in colour, in place of its grey
// glDrawPixels, at the raster position already set; and the colour bar along
// the window's bottom edge with the raw samples of its two ends. Both need
// GLUT; grey draws nothing here.
struct DrawnPart;
void drawInColour(const Session& session, const DrawnPart& part);
void drawColourBar(const Session& session);

} // namespace viewer

#endif
