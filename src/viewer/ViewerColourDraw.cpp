// The drawing half of false colour (ViewerColour.h): the frame's part through
// the map, with the flag colours from the stored samples, and the colour bar.
#include "viewer/ViewerColour.h"

#include "viewer/ViewerRedraw.h"
#include "viewer/ViewerSession.h"
#include "viewer/ViewerText.h"
#include "viewer/ViewerThreads.h"

#include <GL/glut.h>

#include <algorithm>
#include <string>
#include <vector>

namespace viewer {

namespace {

// The sample a maximum value saturates at, as the robust stretch has it.
int saturation(const ShownImage& image) { return image.maxValue() > 0 ? image.maxValue() : 255; }

} // namespace

void drawInColour(const Session& session, const DrawnPart& part)
{
    const ShownImage& image = *session.image;
    static std::vector<unsigned char> rgb;
    rgb.resize(size_t(part.width) * size_t(part.height) * 3);
    const std::array<Rgb, 256>& map = colourMap(session.view.colour);
    const bool oneForOne = !(session.view.zoom.out && session.view.zoom.factor > 1);
    const int white = saturation(image);
    const unsigned char* levels =
        part.pixels + size_t(part.skipY) * size_t(part.rowLength) + size_t(part.skipX);
    // The rows split over threads by the viewer's one rule, as its passes.
    const unsigned threads =
        std::min(passThreads(size_t(part.width) * size_t(part.height)), unsigned(part.height));
    image.visitSamples([&](const auto* samples) {
        const auto* raw = oneForOne
            ? samples + size_t(part.skipY) * size_t(image.width()) + size_t(part.skipX)
            : nullptr;
        const size_t rawRow = size_t(image.width()), row = size_t(part.rowLength);
        const auto rows = [&](size_t begin, size_t end, unsigned) {
            colourPixels(levels + begin * row, row, raw ? raw + begin * rawRow : nullptr, rawRow,
                part.width, int(end - begin), map, white,
                rgb.data() + begin * size_t(part.width) * 3);
        };
        splitWork(size_t(part.height), std::max(threads, 1u), 1, rows);
    });
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glDrawPixels(part.width, part.height, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
}

void drawColourBar(const Session& session)
{
    const View& view = session.view;
    if (view.colour == Colour::Grey)
        return;
    const int w = view.window.width, h = view.window.height;
    if (w < 2 || h < 2)
        return;
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, w, h, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // Level 0 at the left end, 255 at the right, 10 pixels high.
    const std::array<Rgb, 256>& map = colourMap(view.colour);
    const int bar = 10;
    for (int x = 0; x < w; ++x) {
        const Rgb c = map[size_t(x * 255 / (w - 1))];
        glColor3ub(c.r, c.g, c.b);
        glRecti(x, h - bar, x + 1, h);
    }
    // The raw samples that show as the two ends.
    const ShownImage& image = *session.image;
    const Shades& shades = image.shades();
    const Range ends =
        shades.inForce() == Mapping::MaxValue ? Range{ 0, saturation(image) } : shades.stretched();
    const std::string low = std::to_string(ends.low), high = std::to_string(ends.high);
    outlinedText(low, 2, h - bar - 3);
    outlinedText(high, w - 2 - 8 * int(high.size()), h - bar - 3);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
}

} // namespace viewer
