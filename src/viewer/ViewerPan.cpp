/*
 * Turns moves and resizes into a pan offset. A move computes a target that may lie outside the
 * image, and moveTo cuts it to the edges and reports a change. A new image resets the offset to 0,
 * while a new window size sends the old one through moveTo again.
 */
#include "viewer/ViewerPan.h"

#include <algorithm>

namespace viewer {

namespace {

int step(int side) { return std::max(16, side / 10); }

// An offset within 0 .. image - window (0 when the window is larger).
int within(long long offset, int image, int window)
{
    // The lower bound is applied last so that it wins when the window is larger: image 200, window
    // 300 gives at most -100, then 0.
    return int(std::max(0LL, std::min(offset, static_cast<long long>(image) - window)));
}

} // namespace

void Pan::setImage(int width, int height)
{
    imageWidth_ = width;
    imageHeight_ = height;
    x_ = y_ = 0;
}

void Pan::setWindow(int width, int height)
{
    windowWidth_ = width;
    windowHeight_ = height;
    moveTo(x_, y_);
}

bool Pan::move(Move move)
{
    long long x = x_, y = y_;
    switch (move) {
    case Move::Left:
        x -= step(windowWidth_);
        break;
    case Move::Right:
        x += step(windowWidth_);
        break;
    case Move::Up:
        y -= step(windowHeight_);
        break;
    case Move::Down:
        y += step(windowHeight_);
        break;
    case Move::PageUp:
        y -= windowHeight_;
        break;
    case Move::PageDown:
        y += windowHeight_;
        break;
    case Move::Home:
        x = y = 0;
        break;
    case Move::End:
        // Deliberately too far, as moveTo cuts it back: width 1000 in a window of 300 ends at 700.
        x = imageWidth_;
        y = imageHeight_;
        break;
    }
    return moveTo(x, y);
}

bool Pan::moveTo(long long x, long long y)
{
    const int newX = within(x, imageWidth_, windowWidth_);
    const int newY = within(y, imageHeight_, windowHeight_);
    const bool changed = newX != x_ || newY != y_;
    x_ = newX;
    y_ = newY;
    return changed;
}

int Pan::shownWidth() const { return std::max(0, std::min(windowWidth_, imageWidth_ - x_)); }

int Pan::shownHeight() const { return std::max(0, std::min(windowHeight_, imageHeight_ - y_)); }

bool Pan::imagePixel(int wx, int wy, int& ix, int& iy) const
{
    // Testing against the shown part keeps ix and iy inside the image; on false both stay
    // untouched.
    if (wx < 0 || wy < 0 || wx >= shownWidth() || wy >= shownHeight())
        return false;
    ix = x_ + wx;
    iy = y_ + wy;
    return true;
}

} // namespace viewer
