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

void drawInColour(const Session& session, const DrawnPart& part)
{
    const ShownImage& image = *session.image;
    static std::vector<Packed> colours;
    colours.resize(size_t(part.width) * size_t(part.height));
    const PackedMap& map = packedMap(session.view.colour);
    const unsigned char* levels =
        part.pixels + size_t(part.skipY) * size_t(part.rowLength) + size_t(part.skipX);
    const size_t row = size_t(part.rowLength), width = size_t(part.width);
    // The pass writes four bytes a pixel: its rows split over threads by the
    // viewer's one rule, counted in the bytes written.
    const unsigned threads =
        std::min(passThreads(width * size_t(part.height) * sizeof(Packed)), unsigned(part.height));
    const auto split = [&](const auto& rows) {
        splitWork(size_t(part.height), std::max(threads, 1u), 1, rows);
    };
    if (part.reduced) {
        // Zoom-out: the flags of the blocks, where they have been made.
        const size_t flagRow = size_t(part.rowLength);
        const unsigned char* flags =
            part.flags ? part.flags + size_t(part.skipY) * flagRow + size_t(part.skipX) : nullptr;
        split([&](size_t begin, size_t end, unsigned) {
            colourLevels(levels + begin * row, row, flags ? flags + begin * flagRow : nullptr,
                flagRow, part.width, int(end - begin), map, colours.data() + begin * width);
        });
    } else {
        const int white = image.saturation();
        image.visitSamples([&](const auto* samples) {
            const size_t rawRow = size_t(image.width());
            const auto* raw = samples + size_t(part.skipY) * rawRow + size_t(part.skipX);
            split([&](size_t begin, size_t end, unsigned) {
                colourPixels(levels + begin * row, row, raw + begin * rawRow, rawRow, part.width,
                    int(end - begin), map, white, colours.data() + begin * width);
            });
        });
    }
    packedRows();
    glDrawPixels(part.width, part.height, GL_BGRA, GL_UNSIGNED_BYTE, colours.data());
}

void drawColourBar(const Session& session)
{
    const View& view = session.view;
    if (view.colour == Colour::Grey)
        return;
    const int w = view.window.width, h = view.window.height;
    if (w < 2 || h < 2)
        return;
    const WindowPixels pixels(w, h);
    // Level 0 at the left end, 255 at the right, 10 pixels high: one row of
    // pixels drawn 10 times as high.
    const PackedMap& map = packedMap(view.colour);
    const int bar = 10;
    static std::vector<Packed> row;
    row.resize(size_t(w));
    for (int x = 0; x < w; ++x)
        row[size_t(x)] = map.level[size_t(x * 255 / (w - 1))];
    packedRows();
    glRasterPos2i(0, h);
    glPixelZoom(1, float(bar));
    glDrawPixels(w, 1, GL_BGRA, GL_UNSIGNED_BYTE, row.data());
    glPixelZoom(1, 1);
    // The raw samples that show as the two ends.
    const Range ends = session.image->shownRange();
    const std::string low = std::to_string(ends.low), high = std::to_string(ends.high);
    outlinedText(low, 2, h - bar - 3);
    outlinedText(high, w - 2 - 8 * int(high.size()), h - bar - 3);
}

} // namespace viewer
