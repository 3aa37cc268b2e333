// The viewer's zoom without a window: the ladder of zoom steps, their limits
// for an image, the size of the zoomed image, the fit step for a room, the
// image pixel under a window pixel and the pan offset that keeps the point
// under the pointer where it is. Part of the viewer, not of the image library.
//
// The ladder is 1/n ... 1/2, 1, 2 ... n with n in 2, 3, 4, 6, 8, 12, 16, 24,
// 32, 48, 64, 96, 128, ...: the powers of two 2^k and 3 x 2^(k-1) between
// them, each step x1.5 or x4/3 of the one before. Everything is exact
// integer arithmetic.
//
// The zoomed (shown) image is w x n by h x n pixels at zoom-in n, where each
// image pixel is an n x n block of its grey, and ceil(w / n) by ceil(h / n)
// pixels at zoom-out 1/n, where each shown pixel is the mean of the block of
// n x n image pixels it covers (partial blocks at the right and bottom
// edges; ViewerReduce.h makes those pixels). The pan offset (viewer::Pan)
// counts shown pixels.
#ifndef PGMVIEW_VIEWERZOOM_H
#define PGMVIEW_VIEWERZOOM_H

#include <limits>
#include <string>

namespace viewer {

class Pan;

// Zoom-in goes up to this factor.
constexpr int largestZoomIn = 32;
// Zoom-out goes down to the first step at which the zoomed image's longer
// side is at most this many pixels: an image whose longer side is that
// short does not zoom out at all.
constexpr int smallestShownSide = 64;
// The default limit of a zoomed side: what a viewer::Pan holds.
constexpr int largestShownSide = std::numeric_limits<int>::max();

// The factor of the ladder after n (1 -> 2 -> 3 -> 4 -> 6 -> 8 ...) and
// before it (... 8 -> 6 -> 4 -> 3 -> 2 -> 1; 1 stays 1). n is a factor of
// the ladder, at most 2^30 for ladderAfter.
int ladderAfter(int n);
int ladderBefore(int n);

// A step of the ladder: zoom-in factor (out false) or zoom-out 1/factor
// (out true); 1:1 is factor 1 with out false. factor is a factor of the
// ladder.
struct Zoom {
    int factor = 1;
    bool out = false;

    bool operator==(const Zoom& other) const { return factor == other.factor && out == other.out; }
    bool operator!=(const Zoom& other) const { return !(*this == other); }
};

// Whether a shows the image larger than b.
bool larger(const Zoom& a, const Zoom& b);

// The side of the zoomed image along an image side of side pixels (not
// negative): side x n, or ceil(side / n). 64-bit: 2^31 - 1 x 32 passes int.
long long shownSide(int side, const Zoom& zoom);

// The limits of the ladder for a width x height image. The smallest step is
// the first (from 1:1 down) at which the zoomed longer side is at most
// smallestShownSide; 1:1 when the image's longer side is already. The
// largest is the largest step up to largestZoomIn at which both zoomed sides
// are at most maxSide; 1:1 when zoom-in 2 passes maxSide already (1:1 is
// always a step, whatever the image's size). An image without pixels (a
// width or a height of 0) has nothing to zoom: 1:1 is its only step, so that
// its window keeps the size of its text lines.
Zoom smallestZoom(int width, int height);
Zoom largestZoom(int width, int height, int maxSide = largestShownSide);

// The step after zoom (in) and before it (out), or zoom itself at the limit.
Zoom zoomIn(const Zoom& zoom, int width, int height, int maxSide = largestShownSide);
Zoom zoomOut(const Zoom& zoom, int width, int height);
// zoom brought within the limits (for a new image).
Zoom withinLimits(const Zoom& zoom, int width, int height, int maxSide = largestShownSide);

// The largest step within the limits at which the whole zoomed image fits a
// room of roomWidth x roomHeight pixels; the smallest step when none does.
Zoom fitZoom(int width, int height, int roomWidth, int roomHeight, int maxSide = largestShownSide);

// The image coordinate of shown coordinate shown (not negative): shown / n
// at zoom-in n, and the first image pixel of the block, shown x n, at
// zoom-out 1/n.
long long imageCoordinate(long long shown, const Zoom& zoom);
// The image pixel under window pixel (wx, wy), pan holding the zoomed
// image; false where the window shows no image.
bool imagePixel(const Pan& pan, const Zoom& zoom, int wx, int wy, int& ix, int& iy);

// The offset along one axis, before it is brought within the edges, that
// keeps the image point under window pixel pointer (offset + pointer shown
// pixels at zoom from, the pixel's centre) under the same window pixel at
// zoom to: the new offset + pointer is the shown pixel at zoom to that holds
// that point, the one to the left of (above) it when the point lies on the
// border of two, so that a step of the ladder at the top-left corner keeps
// the corner. Zooming in and then out again under the same pointer gives the
// offset back. Wide enough for any int offset and pointer.
long long anchoredOffset(int offset, int pointer, const Zoom& from, const Zoom& to);
// A zoom step from from to to of a width x height image under window pixel
// (pointerX, pointerY): pan, which holds the image zoomed at from, takes the
// image zoomed at to and the anchored offset, brought within the edges. to
// must be within the limits of maxSide for a Pan (largestShownSide).
void zoomPan(
    Pan& pan, const Zoom& from, const Zoom& to, int width, int height, int pointerX, int pointerY);

// The zoom as the overlay writes it: "1", "3", "1/4".
std::string zoomText(const Zoom& zoom);

} // namespace viewer

#endif
