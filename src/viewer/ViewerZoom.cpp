#include "viewer/ViewerZoom.h"

#include "viewer/ViewerPan.h"

#include <algorithm>

namespace viewer {

namespace {

bool isPowerOfTwo(int n) { return (n & (n - 1)) == 0; }

// A zoom's scale as the fraction up / down: n / 1 at zoom-in, 1 / n at
// zoom-out.
long long up(const Zoom& zoom) { return zoom.out ? 1 : zoom.factor; }
long long down(const Zoom& zoom) { return zoom.out ? zoom.factor : 1; }

// The step above zoom and the one below it, without limits.
Zoom stepUp(const Zoom& zoom)
{
    if (!zoom.out)
        return { ladderAfter(zoom.factor), false };
    const int factor = ladderBefore(zoom.factor);
    return { factor, factor > 1 };
}

Zoom stepDown(const Zoom& zoom)
{
    if (zoom.out || zoom.factor == 1)
        return { ladderAfter(zoom.factor), true };
    return { ladderBefore(zoom.factor), false };
}

long long longerShownSide(int width, int height, const Zoom& zoom)
{
    return std::max(shownSide(width, zoom), shownSide(height, zoom));
}

// a x b, or a value of the product's sign far beyond any offset (but still
// far from the ends of long long) where the product passes them.
long long saturatedProduct(long long a, long long b)
{
    const long long far = std::numeric_limits<long long>::max() / 4;
    long long product = 0;
    if (__builtin_mul_overflow(a, b, &product) || product > far || product < -far)
        return (a < 0) != (b < 0) ? -far : far;
    return product;
}

// floor(numerator / denominator) for a positive denominator.
long long floorDivide(long long numerator, long long denominator)
{
    const long long quotient = numerator / denominator;
    return numerator % denominator != 0 && numerator < 0 ? quotient - 1 : quotient;
}

} // namespace

int ladderAfter(int n)
{
    if (n <= 1)
        return 2;
    return isPowerOfTwo(n) ? n + n / 2 : n / 3 * 4;
}

int ladderBefore(int n)
{
    if (n <= 2)
        return 1;
    return isPowerOfTwo(n) ? n / 4 * 3 : n / 3 * 2;
}

bool larger(const Zoom& a, const Zoom& b)
{
    // Zoom-in factors count up, zoom-out factors down, and every zoom-out
    // step lies below 1:1.
    const long long keyA = a.out ? -static_cast<long long>(a.factor) : a.factor;
    const long long keyB = b.out ? -static_cast<long long>(b.factor) : b.factor;
    return keyA > keyB;
}

long long shownSide(int side, const Zoom& zoom)
{
    const long long n = zoom.factor;
    return zoom.out ? (side + n - 1) / n : side * n;
}

Zoom smallestZoom(int width, int height)
{
    Zoom zoom;
    if (width <= 0 || height <= 0)
        return zoom;
    while (longerShownSide(width, height, zoom) > smallestShownSide)
        zoom = stepDown(zoom);
    return zoom;
}

Zoom largestZoom(int width, int height, int maxSide)
{
    Zoom zoom;
    if (width <= 0 || height <= 0)
        return zoom;
    while (zoom.factor < largestZoomIn) {
        const Zoom next = stepUp(zoom);
        if (longerShownSide(width, height, next) > maxSide)
            break;
        zoom = next;
    }
    return zoom;
}

Zoom zoomIn(const Zoom& zoom, int width, int height, int maxSide)
{
    const Zoom next = stepUp(zoom);
    return larger(next, largestZoom(width, height, maxSide)) ? zoom : next;
}

Zoom zoomOut(const Zoom& zoom, int width, int height)
{
    const Zoom next = stepDown(zoom);
    return larger(smallestZoom(width, height), next) ? zoom : next;
}

Zoom withinLimits(const Zoom& zoom, int width, int height, int maxSide)
{
    const Zoom largest = largestZoom(width, height, maxSide);
    if (larger(zoom, largest))
        return largest;
    const Zoom smallest = smallestZoom(width, height);
    return larger(smallest, zoom) ? smallest : zoom;
}

Zoom fitZoom(int width, int height, int roomWidth, int roomHeight, int maxSide)
{
    const Zoom smallest = smallestZoom(width, height);
    Zoom zoom = largestZoom(width, height, maxSide);
    while (zoom != smallest &&
        (shownSide(width, zoom) > roomWidth || shownSide(height, zoom) > roomHeight))
        zoom = stepDown(zoom);
    return zoom;
}

long long imageCoordinate(long long shown, const Zoom& zoom)
{
    return zoom.out ? shown * zoom.factor : shown / zoom.factor;
}

bool imagePixel(const Pan& pan, const Zoom& zoom, int wx, int wy, int& ix, int& iy)
{
    int sx = 0, sy = 0;
    if (!pan.imagePixel(wx, wy, sx, sy))
        return false;
    ix = int(imageCoordinate(sx, zoom));
    iy = int(imageCoordinate(sy, zoom));
    return true;
}

long long anchoredOffset(int offset, int pointer, const Zoom& from, const Zoom& to)
{
    // The point is the centre of shown pixel s = offset + pointer at from:
    // (s + 1/2) x down(from) / up(from) image pixels, c = (2s + 1) x
    // down(from) x up(to) / (2 x up(from) x down(to)) shown pixels at to.
    // Shown pixel t holds the points in (t, t + 1]: ceil(c) - 1.
    const long long twiceCentre = 2 * (static_cast<long long>(offset) + pointer) + 1;
    const long long numerator = saturatedProduct(saturatedProduct(twiceCentre, down(from)), up(to));
    const long long denominator = 2 * up(from) * down(to);
    return floorDivide(numerator - 1, denominator) - pointer;
}

void zoomPan(
    Pan& pan, const Zoom& from, const Zoom& to, int width, int height, int pointerX, int pointerY)
{
    const long long x = anchoredOffset(pan.x(), pointerX, from, to);
    const long long y = anchoredOffset(pan.y(), pointerY, from, to);
    const long long most = largestShownSide;
    pan.setImage(
        int(std::min(shownSide(width, to), most)), int(std::min(shownSide(height, to), most)));
    pan.moveTo(x, y);
}

std::string zoomText(const Zoom& zoom)
{
    const std::string factor = std::to_string(zoom.factor);
    return zoom.out ? "1/" + factor : factor;
}

} // namespace viewer
