#include "viewer/ViewerHistogram.h"

#include "viewer/ViewerSession.h"
#include "viewer/ViewerText.h"

#include <GL/glut.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace viewer {

void drawHistogram(const Session& session)
{
    const View& view = session.view;
    const ShownImage& image = *session.image;
    const int w = view.window.width, h = view.window.height;
    if (!view.histogram || w < 2 || h < 8 || image.width() <= 0 || image.height() <= 0)
        return;
    const std::vector<uint32_t>& counts = image.histogramCounts();
    const int white = image.saturation();
    // The bins span the samples that are neither 0 nor the maximum value,
    // whose counts are written apart; all samples where only those are.
    std::vector<uint32_t> kept = counts;
    kept[0] = 0;
    if (size_t(white) < kept.size())
        kept[size_t(white)] = 0;
    const bool any = std::any_of(kept.begin(), kept.end(), [](uint32_t c) { return c != 0; });
    const Range range = countedRange(any ? kept : counts);
    // The lower part of the window, above the colour bar and its numbers.
    const int bottom = h - (view.colour == Colour::Grey ? 0 : 24);
    const int height = std::min(150, (bottom - 4) / 3);
    const int top = bottom - height;
    if (height < 4)
        return;
    const std::vector<uint64_t> bins = binned(any ? kept : counts, range.low, range.high, w);
    const uint64_t most = *std::max_element(bins.begin(), bins.end());
    const double scale = most > 0 ? (height - 1) / std::log1p(double(most)) : 0;

    // The band of the histogram as one image of grey levels, drawn as the
    // image is: black, a bar a bin as wide as its share of the window, rows
    // from the top.
    static std::vector<unsigned char> band;
    band.assign(size_t(w) * size_t(height), 0);
    const long long n = static_cast<long long>(bins.size());
    for (long long b = 0; b < n; ++b) {
        if (!bins[size_t(b)])
            continue;
        const int x0 = int(b * w / n), x1 = std::max(x0 + 1, int((b + 1) * w / n));
        const int bar = std::max(1, int(std::lround(std::log1p(double(bins[size_t(b)])) * scale)));
        for (int y = height - bar; y < height; ++y)
            std::fill_n(band.begin() + ptrdiff_t(size_t(y) * size_t(w) + size_t(x0)), x1 - x0,
                static_cast<unsigned char>(200));
    }
    const WindowPixels pixels(w, h);
    packedRows();
    glRasterPos2i(0, top);
    glPixelZoom(1, -1);
    glDrawPixels(w, height, GL_LUMINANCE, GL_UNSIGNED_BYTE, band.data());
    glPixelZoom(1, 1);
    // The limits of the mapping shown, in yellow; one beyond the bins at the
    // edge it lies beyond. Each a bitmap a pixel wide, as the text's glyphs
    // are drawn.
    const Range limits = image.shownRange();
    const long long span = static_cast<long long>(range.high) - range.low + 1;
    const std::vector<unsigned char> column(size_t(height), 0x80);
    glColor3ub(255, 255, 0);
    for (const int limit : { limits.low, limits.high }) {
        const int x = int((std::clamp(limit, range.low, range.high) - range.low) * w / span);
        glRasterPos2i(x, bottom);
        glBitmap(1, height, 0, 0, 0, 0, column.data());
    }
    const auto count = [&](int v) {
        return size_t(v) < counts.size() ? std::to_string(counts[size_t(v)]) : std::string("0");
    };
    outlinedText("0: " + count(0) + "  " + std::to_string(white) + ": " + count(white) +
            "  range " + std::to_string(range.low) + ".." + std::to_string(range.high),
        2, top + 13);
}

} // namespace viewer
