#include "viewer/ViewerRegion.h"

#include "viewer/ViewerRedraw.h"
#include "viewer/ViewerText.h"

#include <GL/glut.h>

#include <algorithm>
#include <iostream>

namespace viewer {

namespace {

// The shown pixel under window coordinate w along an axis whose pan offset is
// offset and whose shown side is side, brought within the image.
long long shownAt(int w, int offset, long long side)
{
    return std::clamp<long long>(static_cast<long long>(offset) + w, 0, std::max(side, 1LL) - 1);
}

// The image pixels from..to (inclusive) that shown pixels a and b and those
// between show, within an image side of length side.
void imageSpan(long long a, long long b, const Zoom& zoom, int side, int& from, int& to)
{
    const long long low = std::min(a, b), high = std::max(a, b);
    if (zoom.out) {
        from = int(low * zoom.factor);
        to = int(std::min<long long>((high + 1) * zoom.factor, side) - 1);
    } else {
        from = int(low / zoom.factor);
        to = int(high / zoom.factor);
    }
}

// The rectangle that a drag from window pixel (pressX, pressY) to (x, y)
// covers.
Rectangle dragged(const Session& session, int x, int y)
{
    const View& view = session.view;
    const Region& region = view.region;
    const int width = session.image->width(), height = session.image->height();
    const long long shownW = shownSide(width, view.zoom), shownH = shownSide(height, view.zoom);
    int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    imageSpan(shownAt(region.pressX, view.pan.x(), shownW), shownAt(x, view.pan.x(), shownW),
        view.zoom, width, x0, x1);
    imageSpan(shownAt(region.pressY, view.pan.y(), shownH), shownAt(y, view.pan.y(), shownH),
        view.zoom, height, y0, y1);
    return spanned(x0, y0, x1, y1);
}

// The figures of the region, made and written to standard output.
void measure(Session& session)
{
    Region& region = session.view.region;
    const ShownImage& image = *session.image;
    region.lines = regionLines(region.rectangle, image.counts(region.rectangle), image.maxValue());
    for (const std::string& line : region.lines)
        std::cout << line << '\n';
    std::cout << std::flush;
}

// Where image coordinate c (a pixel's left or top edge) lies in window pixels.
long long windowAt(long long c, const Zoom& zoom, int offset, bool end)
{
    const long long shown =
        zoom.out ? (end ? (c + zoom.factor - 1) / zoom.factor : c / zoom.factor) : c * zoom.factor;
    return shown - offset;
}

} // namespace

void regionButton(Session& session, bool down, int x, int y)
{
    Region& region = session.view.region;
    const int width = session.image->width(), height = session.image->height();
    if (width <= 0 || height <= 0)
        return;
    if (down) {
        region.pressed = true;
        region.moved = false;
        region.pressX = x;
        region.pressY = y;
        return;
    }
    if (!region.pressed)
        return;
    region.pressed = false;
    if (!region.moved) {
        // A click: the region goes.
        if (region.shown || !region.lines.empty()) {
            region.shown = false;
            region.lines.clear();
            glutPostRedisplay();
        }
        return;
    }
    region.rectangle = dragged(session, x, y);
    region.shown = true;
    measure(session);
    glutPostRedisplay();
}

bool regionMotion(Session& session, int x, int y)
{
    Region& region = session.view.region;
    if (!region.pressed)
        return false;
    if (!region.moved && x == region.pressX && y == region.pressY)
        return true;
    region.moved = true;
    region.shown = true;
    region.lines.clear();
    region.rectangle = dragged(session, x, y);
    glutPostRedisplay();
    return true;
}

void regionImageChanged(Session& session, bool sameSize)
{
    Region& region = session.view.region;
    region.pressed = false;
    if (!sameSize) {
        region = Region();
        return;
    }
    if (region.shown && !region.lines.empty())
        measure(session);
}

void drawRegion(const Session& session)
{
    const View& view = session.view;
    const Region& region = view.region;
    if (!region.shown)
        return;
    const Rectangle& r = region.rectangle;
    // The window pixels the rectangle covers: left..right, top..bottom,
    // exclusive ends; the outline lies on the pixels just outside.
    const long long left = windowAt(r.x, view.zoom, view.pan.x(), false) - 1;
    const long long top = windowAt(r.y, view.zoom, view.pan.y(), false) - 1;
    const long long right = windowAt(r.x + r.width, view.zoom, view.pan.x(), true);
    const long long bottom = windowAt(r.y + r.height, view.zoom, view.pan.y(), true);
    const int w = view.window.width, h = view.window.height;
    // Far beyond the window is as good as just beyond it.
    const auto within = [](long long v, int side) {
        return int(std::clamp<long long>(v, -4, static_cast<long long>(side) + 4));
    };
    const int l = within(left, w), t = within(top, h), rt = within(right, w), b = within(bottom, h);

    const WindowPixels pixels(w, h);
    // The ring of pixels thick pixels wide just inside the frame from
    // (x0, y0) to (x1, y1), inclusive.
    const auto ring = [](int x0, int y0, int x1, int y1, int thick) {
        glRecti(x0, y0, x1 + 1, y0 + thick);
        glRecti(x0, y1 + 1 - thick, x1 + 1, y1 + 1);
        glRecti(x0, y0, x0 + thick, y1 + 1);
        glRecti(x1 + 1 - thick, y0, x1 + 1, y1 + 1);
    };
    glColor3f(0, 0, 0);
    ring(l - 1, t - 1, rt + 1, b + 1, 3);
    glColor3f(1, 1, 1);
    ring(l, t, rt, b, 1);
}

const std::vector<std::string>& regionOverlay(const Session& session)
{
    return session.view.region.lines;
}

} // namespace viewer
