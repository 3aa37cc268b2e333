// Measuring in the viewer: the figures of a region that a drag with the right
// button marks, shown below the fourth line and written to standard output,
// against sums worked out here; the rectangle's outline; a click that removes
// it; its figures made again for a reloaded image of the same size.
#include "ViewerSupport.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace viewertest;

// "1484.9" for tenths 14849.
std::string tenths(long long t) { return std::to_string(t / 10) + "." + std::to_string(t % 10); }

// The figures of the samples that keep says to keep: count, then "  mean M
// std S  min A  max B" (nothing more without samples), mean and population
// standard deviation to one decimal, halves up.
std::string figures(const std::vector<long long>& kept)
{
    if (kept.empty())
        return "";
    long long sum = 0, min = kept[0], max = kept[0];
    long double squares = 0;
    for (const long long s : kept) {
        sum += s;
        min = std::min(min, s);
        max = std::max(max, s);
    }
    const long long n = static_cast<long long>(kept.size());
    for (const long long s : kept)
        squares +=
            (static_cast<long double>(s) * n - sum) * (static_cast<long double>(s) * n - sum);
    const long double std = std::sqrt(squares / n) / n;
    return "  mean " + tenths((20 * sum + n) / (2 * n)) + "  std " +
        tenths(static_cast<long long>(std::floor(std * 10 + 0.5L))) + "  min " +
        std::to_string(min) + "  max " + std::to_string(max);
}

// The two lines of a region of a w-wide image.
std::vector<std::string> expectedLines(
    const std::vector<uint16_t>& px, int w, int maxValue, int x, int y, int rw, int rh)
{
    std::vector<long long> all, kept;
    long long holes = 0, saturated = 0;
    for (int j = y; j < y + rh; ++j)
        for (int i = x; i < x + rw; ++i) {
            const long long s = px[size_t(j) * w + i];
            all.push_back(s);
            if (s == 0)
                ++holes;
            else if (s == maxValue)
                ++saturated;
            else
                kept.push_back(s);
        }
    const std::string m = std::to_string(maxValue);
    return { "region " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(rw) +
            "x" + std::to_string(rh) + ": " + std::to_string(all.size()) + " samples" +
            figures(all),
        "without 0 and " + m + ": " + std::to_string(kept.size()) + " samples (" +
            std::to_string(holes) + " of 0, " + std::to_string(saturated) + " of " + m + ")" +
            figures(kept) };
}

// An image with holes (0) and saturated samples (the maximum value) among
// readings from base to base + 160.
std::vector<uint16_t> depthLike(int w, int h, int maxValue, int base)
{
    std::vector<uint16_t> px(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int k = y * w + x;
            px[size_t(k)] = static_cast<uint16_t>(k % 23 == 5 ? 0
                    : k % 31 == 7                             ? maxValue
                                                              : base + (x * 7 + y * 13) % 161);
        }
    return px;
}

class ViewerMeasure : public ViewerWindow {
protected:
    // A drag with the right button from window pixel (x0, y0) over the
    // given points to the last one, released there.
    void rightDrag(WindowId w, const std::vector<std::pair<int, int>>& points)
    {
        Display* d = screen.display();
        movePointer(d, w, points[0].first, points[0].second);
        pressButton(d, 3);
        for (size_t k = 1; k < points.size(); ++k)
            movePointer(d, w, points[k].first, points[k].second);
        releaseButton(d, 3);
    }

    // Standard output, once it ends with the lines, and the frame that
    // shows them as its last two.
    void expectShown(Process& run, const std::vector<std::string>& lines, size_t& written)
    {
        const std::string text = lines[0] + "\n" + lines[1] + "\n";
        EXPECT_TRUE(waitFor([&] { return run.output().size() >= written + text.size(); }, 30));
        EXPECT_EQ(run.output().substr(written), text);
        written = run.output().size();
        const Frame f = waitForFrame(run, 0, [&](const Frame& f) {
            return f.lines.size() >= 5 &&
                std::vector<std::string>(f.lines.end() - 2, f.lines.end()) == lines;
        });
        ASSERT_GE(f.lines.size(), 5u);
        EXPECT_EQ(std::vector<std::string>(f.lines.end() - 2, f.lines.end()), lines);
    }
};

struct RegionCase {
    const char* name;
    int maxValue;
    int base;
};

// Rectangles on an 8-bit and a 16-bit image with holes and saturation: a
// 1 x 1 one, one dragged from bottom-right to top-left (its outline white,
// with black on both sides), the whole image (dragged past the window's
// edges), one at zoom 1/3 and one at zoom 4; each printed once and shown
// below the fourth line. A click removes it.
TEST_F(ViewerMeasure, RegionFiguresAreTheExactOnesOfTheStoredSamples)
{
    const int w = 240, h = 180;
    for (const RegionCase c :
        { RegionCase{ "8-bit", 255, 20 }, RegionCase{ "16-bit", 65535, 1411 } }) {
        SCOPED_TRACE(c.name);
        const std::vector<uint16_t> px = depthLike(w, h, c.maxValue, c.base);
        writeRawP5(dir.file("m.pgm"), w, h, c.maxValue, px);
        auto run = startTraced({ "m.pgm" });
        const WindowId win = waitForWindow(*run, w, h);
        ASSERT_NE(win, noWindow);
        size_t written = 0;

        rightDrag(win, { { 100, 100 }, { 101, 101 }, { 100, 100 } });
        expectShown(*run, expectedLines(px, w, c.maxValue, 100, 100, 1, 1), written);

        rightDrag(win, { { 200, 170 }, { 150, 130 }, { 120, 110 } });
        expectShown(*run, expectedLines(px, w, c.maxValue, 120, 110, 81, 61), written);
        // The outline lies just outside the rectangle (below the text):
        // white, black around.
        const Picture p =
            waitForPicture(win, [](const Picture& q) { return q.isGrey(119, 140, 255); });
        EXPECT_TRUE(p.isGrey(119, 140, 255));
        EXPECT_TRUE(p.isGrey(118, 140, 0));
        EXPECT_TRUE(p.isGrey(120, 140, 0));
        EXPECT_TRUE(p.isGrey(201, 140, 255));
        EXPECT_TRUE(p.isGrey(160, 109, 255));
        EXPECT_TRUE(p.isGrey(160, 171, 255));
        EXPECT_TRUE(p.isGrey(160, 172, 0));

        rightDrag(win, { { 0, 0 }, { 50, 50 }, { w + 30, h + 30 } });
        expectShown(*run, expectedLines(px, w, c.maxValue, 0, 0, w, h), written);

        // A click removes the rectangle and its lines, and writes nothing.
        rightDrag(win, { { 60, 60 } });
        const Frame none =
            waitForFrame(*run, 0, [](const Frame& f) { return f.lines.size() <= 4; });
        EXPECT_LE(none.lines.size(), 4u);
        const Picture gone =
            waitForPicture(win, [](const Picture& q) { return !q.isGrey(119, 140, 255); });
        EXPECT_FALSE(gone.isGrey(119, 140, 255));

        // Zoom 1/3 at the window's top-left corner (the window keeps its
        // size): window pixels 10..20 by 10..15 are image pixels 30..62 by
        // 30..47.
        movePointer(screen.display(), win, 0, 0);
        for (int k = 0; k < 2; ++k) {
            pressButton(screen.display(), 5);
            releaseButton(screen.display(), 5);
        }
        // The viewer has taken the zoom up once a frame draws it.
        const std::string third = drawn(w / 3, h / 3, 0, 0);
        ASSERT_EQ(
            waitForFrame(*run, 0, [&](const Frame& f) { return f.drawn == third; }).drawn, third);
        rightDrag(win, { { 10, 10 }, { 20, 15 } });
        expectShown(*run, expectedLines(px, w, c.maxValue, 30, 30, 33, 18), written);

        // Zoom 4 (1/2, 1, 2, 3, 4 up from 1/3), anchored at the pointer: the
        // frame's pan offset (x0, y0, in zoomed pixels) says which image
        // pixels the window shows. A rectangle from inside image pixel
        // (ix, iy) to inside (ix + 2, iy + 5) covers 3 x 6 of them.
        for (int k = 0; k < 5; ++k) {
            pressButton(screen.display(), 4);
            releaseButton(screen.display(), 4);
        }
        const Frame four = waitForFrame(*run, 0, [&](const Frame& f) {
            return f.lines.size() >= 4 && f.lines[3].find("zoom 4") != std::string::npos &&
                f.drawn.compare(0, 8, "240x180+") == 0;
        });
        int x0 = -1, y0 = -1;
        ASSERT_EQ(std::sscanf(four.drawn.c_str(), "240x180+%d+%d", &x0, &y0), 2) << four.drawn;
        const int ix = x0 / 4 + 10, iy = y0 / 4 + 5;
        rightDrag(win,
            { { 4 * ix - x0 + 1, 4 * iy - y0 + 2 },
                { 4 * (ix + 2) - x0 + 2, 4 * (iy + 5) - y0 + 3 } });
        expectShown(*run, expectedLines(px, w, c.maxValue, ix, iy, 3, 6), written);
        // Its outline follows the zoom: one pixel outside image pixel ix's
        // left edge and ix + 2's right edge.
        const int left = 4 * ix - x0 - 1, right = 4 * (ix + 3) - x0, row = 4 * iy - y0 + 10;
        const Picture z =
            waitForPicture(win, [&](const Picture& q) { return q.isGrey(left, row, 255); });
        EXPECT_TRUE(z.isGrey(left, row, 255));
        EXPECT_TRUE(z.isGrey(right, row, 255));
        quit(*run, win);
    }
}

// F5 of an image of the same size makes the region's figures again from the
// new samples, and writes them; one of another size removes the region.
TEST_F(ViewerMeasure, ReloadMakesTheFiguresAgain)
{
    const int w = 120, h = 90;
    const std::vector<uint16_t> first = depthLike(w, h, 4095, 1000);
    writeRawP5(dir.file("r.pgm"), w, h, 4095, first);
    auto run = startTraced({ "r.pgm" });
    const WindowId win = waitForWindow(*run, w, h);
    ASSERT_NE(win, noWindow);
    size_t written = 0;
    rightDrag(win, { { 20, 70 }, { 110, 30 } });
    expectShown(*run, expectedLines(first, w, 4095, 20, 30, 91, 41), written);

    const std::vector<uint16_t> second = depthLike(w, h, 4095, 2000);
    writeRawP5(dir.file("r.pgm"), w, h, 4095, second);
    pressKey(screen.display(), win, XK_F5);
    expectShown(*run, expectedLines(second, w, 4095, 20, 30, 91, 41), written);

    writeRawP5(dir.file("r.pgm"), w + 1, h, 4095, depthLike(w + 1, h, 4095, 2000));
    pressKey(screen.display(), win, XK_F5);
    ASSERT_EQ(waitForWindow(*run, w + 1, h), win);
    const Frame f = waitForFrame(
        *run, 0, [&](const Frame& f) { return f.lines.size() <= 4 && f.lines[1] == "Width: 121"; });
    EXPECT_LE(f.lines.size(), 4u);
    EXPECT_EQ(run->output().size(), written);
    quit(*run, win);
}

} // namespace

namespace {

// The window a drag from low..high by (dx, dy) gives, by the viewer's rule:
// right widens by a factor of 2 every 100 pixels, down moves the centre up by
// the starting width every 100 pixels, within 0..top, at least 1 wide.
std::pair<int, int> dragged(int low, int high, int dx, int dy, int top)
{
    const double width0 = std::max(1, high - low);
    const double width = std::max(1.0, std::round(width0 * std::exp2(dx / 100.0)));
    const double centre = (low + high) / 2.0 + dy * width0 / 100.0;
    if (width >= top)
        return { 0, top };
    const double lo = std::clamp(std::round(centre - width / 2), 0.0, top - width);
    return { int(lo), int(lo + width) };
}

struct LevelCase {
    const char* name;
    int maxValue;
    unsigned button; // 2, the middle one, or 1 with Shift
    int dx, dy;
};

// A window/level drag, with the middle button or Shift and the left one,
// from the mapping shown (the maximum-value rule of an 8-bit image, the
// robust stretch a wide one opens in): the fourth line gives the limits, the
// pixels are the stretch of them, and F2 goes on from the mapping before the
// drag. The image is 72 rows tall: the four lines take the rows down to 60,
// and the pixels are compared below them.
TEST_F(ViewerMeasure, WindowLevelDragStretchesTheLimitsItShows)
{
    const int w = 200, h = 72, belowText = 62;
    for (const LevelCase c : { LevelCase{ "8-bit, middle", 255, 2, -100, 30 },
             LevelCase{ "16-bit, Shift and left", 65535, 1, -150, -20 },
             LevelCase{ "16-bit, wider", 4095, 2, 60, 10 } }) {
        SCOPED_TRACE(c.name);
        std::vector<uint16_t> px(size_t(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                px[size_t(y) * w + x] =
                    static_cast<uint16_t>(c.maxValue == 255 ? x : 1000 + 5 * x + y);
        writeRawP5(dir.file("l.pgm"), w, h, c.maxValue, px);
        auto run = startTraced({ "l.pgm" });
        const WindowId win = waitForWindow(*run, w, h);
        ASSERT_NE(win, noWindow);
        Display* d = screen.display();
        // The limits shown at first: 0..255, or the robust ones.
        int low = 0, high = 255;
        if (c.maxValue != 255) {
            std::vector<int> counted(px.begin(), px.end());
            std::sort(counted.begin(), counted.end());
            const long long n = static_cast<long long>(counted.size());
            low = counted[size_t((5 * n + 999) / 1000 - 1)];
            high = counted[size_t((995 * n + 999) / 1000 - 1)];
        }
        const int top = c.maxValue == 255 ? 255 : 65535;
        const std::pair<int, int> window = dragged(low, high, c.dx, c.dy, top);
        const std::string words =
            "window " + std::to_string(window.first) + ".." + std::to_string(window.second);

        movePointer(d, win, 100, 6);
        if (c.button == 1)
            holdKey(d, XK_Shift_L, true);
        pressButton(d, c.button);
        movePointer(d, win, 100 + c.dx / 2, 6 + c.dy / 2);
        movePointer(d, win, 100 + c.dx, 6 + c.dy);
        releaseButton(d, c.button);
        if (c.button == 1)
            holdKey(d, XK_Shift_L, false);
        const Frame f = waitForFrame(*run, 0, [&](const Frame& f) {
            return f.lines.size() == 4 && f.lines[3].find(words) != std::string::npos;
        });
        ASSERT_EQ(f.lines.size(), 4u);
        EXPECT_NE(f.lines[3].find(words), std::string::npos) << f.lines[3];
        // Shift and the left button do not pan.
        EXPECT_EQ(f.drawn, drawn(w, h, 0, 0));
        std::vector<int> levels(px.size());
        for (size_t i = 0; i < px.size(); ++i)
            levels[i] = px[i] <= window.first ? 0
                : px[i] >= window.second
                ? 255
                : shownLevel(px[i] - window.first, window.second - window.first);
        // The pixels of the rows below the text that differ from levels.
        const auto differing = [&](const Picture& q) {
            int count = 0;
            for (int y = belowText; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    count += !q.isGrey(x, y, levels[size_t(y) * w + x]);
            return count;
        };
        const Picture p = waitForPicture(win, [&](const Picture& q) { return differing(q) == 0; });
        EXPECT_EQ(differing(p), 0);

        // F2 goes on from the mapping before the drag: min..max after the
        // maximum-value rule, the maximum-value rule after robust.
        pressKey(d, win, XK_F2);
        const std::string next = c.maxValue == 255 ? "stretch min-max" : "";
        const Frame after = waitForFrame(*run, 0, [&](const Frame& f) {
            return f.lines.size() >= 3 && f.lines.back().find("window") == std::string::npos &&
                (next.empty() || f.lines.back().find(next) != std::string::npos);
        });
        if (!next.empty())
            EXPECT_NE(after.lines.back().find(next), std::string::npos) << after.lines.back();
        else
            EXPECT_EQ(after.lines.back().find("stretch"), std::string::npos) << after.lines.back();
        quit(*run, win);
    }
}

} // namespace

#include "viewer/ViewerColour.h"

namespace {

bool isColour(const Picture& p, int x, int y, const viewer::Rgb& c)
{
    const unsigned char* q = p.at(x, y);
    return q[0] == c.r && q[1] == c.g && q[2] == c.b;
}

// F7 on a ramp of levels 0..255: grey, cubehelix, cyclic, grey. Level x
// shows as the map's colour x, but 0 (a hole) and 255 (the maximum value) in
// their flag colours; the colour bar along the bottom edge runs from the
// map's colour of 0 to that of 255, with the raw samples of its ends written
// above it; the fourth line says which map. A wide image's holes and
// saturated samples get the flags whatever the stretch.
TEST_F(ViewerMeasure, F7ShowsTheRampInFalseColourWithFlagsAndABar)
{
    const int w = 256, h = 100;
    std::vector<unsigned char> px(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            px[size_t(y) * w + x] = static_cast<unsigned char>(x);
    writeP5(dir.file("c.pgm"), w, h, px);
    auto run = startTraced({ "c.pgm" });
    const WindowId win = waitForWindow(*run, w, h);
    ASSERT_NE(win, noWindow);
    Display* d = screen.display();
    const auto rowIs = [&](const Picture& p, viewer::Colour c) {
        const auto& map = viewer::colourMap(c);
        for (int x = 0; x < w; ++x) {
            const viewer::Rgb want = c == viewer::Colour::Grey ? map[size_t(x)]
                : x == 0                                       ? viewer::holeColour
                : x == 255                                     ? viewer::saturationColour
                                                               : map[size_t(x)];
            if (!isColour(p, x, 70, want))
                return false;
        }
        return true;
    };
    for (const viewer::Colour c :
        { viewer::Colour::Cubehelix, viewer::Colour::Cyclic, viewer::Colour::Grey }) {
        SCOPED_TRACE(viewer::colourName(c));
        pressKey(d, win, XK_F7);
        const Picture p = waitForPicture(win, [&](const Picture& q) { return rowIs(q, c); });
        EXPECT_TRUE(rowIs(p, c));
        const auto& map = viewer::colourMap(c);
        if (c == viewer::Colour::Grey) {
            EXPECT_TRUE(p.isGrey(100, 95, 100)) << "the bar stays";
            const Frame f =
                waitForFrame(*run, 0, [](const Frame& f) { return f.lines.size() == 3; });
            EXPECT_EQ(f.lines.size(), 3u);
            continue;
        }
        EXPECT_TRUE(isColour(p, 0, 95, map[0]));
        EXPECT_TRUE(isColour(p, 255, 95, map[255]));
        EXPECT_TRUE(isColour(p, 128, 99, map[128]));
        // "0" at the left end and "255" at the right, white on black.
        const auto textIn = [&](int x0, int x1) {
            int white = 0;
            for (int y = 75; y < 90; ++y)
                for (int x = x0; x < x1; ++x)
                    white += p.isGrey(x, y, 255);
            return white;
        };
        EXPECT_GT(textIn(0, 12), 5);
        EXPECT_GT(textIn(228, 256), 15);
        EXPECT_EQ(textIn(100, 150), 0);
        const std::string words = std::string("colour ") + viewer::colourName(c);
        EXPECT_EQ(waitForFrame(*run, 0,
                      [&](const Frame& f) { return f.lines.size() == 4 && f.lines[3] == words; })
                      .lines.back(),
            words);
    }
    quit(*run, win);

    // A wide image in its robust stretch.
    std::vector<uint16_t> deep(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            deep[size_t(y) * w + x] = static_cast<uint16_t>(x == 10 ? 0
                    : x == 20                                       ? 65535
                                                                    : 1000 + 3 * x);
    writeRawP5(dir.file("c16.pgm"), w, h, 65535, deep);
    auto wide = startTraced({ "c16.pgm" });
    const WindowId win16 = waitForWindow(*wide, w, h);
    ASSERT_NE(win16, noWindow);
    pressKey(d, win16, XK_F7);
    const Picture p = waitForPicture(win16, [&](const Picture& q) {
        return isColour(q, 10, 70, viewer::holeColour) &&
            isColour(q, 20, 70, viewer::saturationColour);
    });
    EXPECT_TRUE(isColour(p, 10, 70, viewer::holeColour));
    EXPECT_TRUE(isColour(p, 20, 70, viewer::saturationColour));
    EXPECT_TRUE(isColour(p, 0, 70, viewer::colourMap(viewer::Colour::Cubehelix)[0]));
    EXPECT_TRUE(isColour(p, 255, 70, viewer::colourMap(viewer::Colour::Cubehelix)[255]));
    quit(*wide, win16);
}

// At zoom-out a pixel shows a block: it takes a flag colour where more than
// half of the block's samples are holes (0) or saturated (the maximum
// value), else the map's colour of the block's mean level, as grey shows it.
// 2 x 2 blocks of a 401 x 300 image at zoom 1/2 (the last column a block of
// 1 x 2): 3 holes of 4, 2 of 4 (half: not flagged), 3 saturated of 4, 1 hole
// of 4, and the edge's 2 holes of 2; an 8-bit image, whose levels are its
// samples, and a 16-bit one in its robust stretch.
TEST_F(ViewerMeasure, ZoomOutFlagsBlocksMostlyHolesOrSaturated)
{
    const int w = 401, h = 300;
    struct Block {
        int x, y, holes, saturated; // image pixels; holes, then saturated, in row order
    };
    const Block blocks[] = { { 40, 120, 3, 0 }, { 60, 120, 2, 0 }, { 80, 120, 0, 3 },
        { 100, 120, 1, 0 }, { 400, 120, 2, 0 } };
    for (const int maxValue : { 255, 4000 }) {
        SCOPED_TRACE("maximum value " + std::to_string(maxValue));
        const int plain = maxValue == 255 ? 100 : 2000;
        std::vector<uint16_t> px(size_t(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                px[size_t(y) * w + x] = static_cast<uint16_t>(plain + (x + y) % 7);
        for (const Block& b : blocks) {
            int k = 0;
            for (int y = b.y; y < b.y + 2; ++y)
                for (int x = b.x; x < std::min(w, b.x + 2); ++x, ++k)
                    px[size_t(y) * w + x] = static_cast<uint16_t>(k < b.holes ? 0
                            : k < b.holes + b.saturated                       ? maxValue
                                                                              : plain);
        }
        if (maxValue == 255)
            writeP5(dir.file("z.pgm"), w, h, std::vector<unsigned char>(px.begin(), px.end()));
        else
            writeRawP5(dir.file("z.pgm"), w, h, maxValue, px);
        auto run = startTraced({ "z.pgm" });
        const WindowId win = waitForWindow(*run, w, h);
        ASSERT_NE(win, noWindow);
        Display* d = screen.display();
        pressKey(d, win, XK_F7);
        movePointer(d, win, 0, 0);
        pressButton(d, 5);
        releaseButton(d, 5);
        const std::string half = drawn((w + 1) / 2, h / 2, 0, 0);
        ASSERT_EQ(
            waitForFrame(*run, 0, [&](const Frame& f) { return f.drawn == half; }).drawn, half);
        const auto& map = viewer::colourMap(viewer::Colour::Cubehelix);
        // The colour each block's pixel should have; for the 16-bit image
        // only whether it is a flag.
        const auto want = [&](const Block& b) {
            const int count = b.x + 2 > w ? 2 : 4;
            if (2 * b.holes > count)
                return viewer::holeColour;
            if (2 * b.saturated > count)
                return viewer::saturationColour;
            if (maxValue != 255)
                return map[0]; // no flag; the stretch's level is not worked out here
            int sum = 0;
            for (int k = 0; k < count; ++k)
                sum += k < b.holes ? 0 : k < b.holes + b.saturated ? 255 : plain;
            return map[size_t((2 * sum + count) / (2 * count))];
        };
        const auto shows = [&](const Picture& q) {
            for (const Block& b : blocks) {
                const unsigned char* c = q.at(b.x / 2, b.y / 2);
                const viewer::Rgb got{ c[0], c[1], c[2] }, expected = want(b);
                const bool flag =
                    expected == viewer::holeColour || expected == viewer::saturationColour;
                if (maxValue == 255 || flag
                        ? got != expected
                        : got == viewer::holeColour || got == viewer::saturationColour)
                    return false;
            }
            return true;
        };
        EXPECT_TRUE(shows(waitForPicture(win, shows)));
        quit(*run, win);
    }
}

} // namespace

namespace {

// F8 shows the histogram over the lower third of the window (at most 150
// rows): a bar a value here (254 bins for the values 1..254 that are neither
// 0 nor the maximum value, in a 256-pixel window), log1p(count) /
// log1p(largest count) of the height less a row, on black; the mapping's
// limits (0 and 255, beyond the bins) in yellow at the edges, columns 0 and
// 254 (the last bin's); F8 again hides it.
TEST_F(ViewerMeasure, F8ShowsAHistogramOfLogCounts)
{
    const int w = 256, h = 200;
    std::vector<unsigned char> px(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            px[size_t(y) * w + x] = static_cast<unsigned char>(y < 100 ? x : 128);
    writeP5(dir.file("h.pgm"), w, h, px);
    auto run = startTraced({ "h.pgm" });
    const WindowId win = waitForWindow(*run, w, h);
    ASSERT_NE(win, noWindow);
    const int height = (h - 4) / 3, top = h - height;
    const int most = height - 1;
    const int few = int(std::lround(std::log1p(100.0) / std::log1p(100.0 + 256 * 100) * most));
    pressKey(screen.display(), win, XK_F8);
    const auto shows = [&](const Picture& p) {
        return p.isGrey(50, h - 1, 200) && p.isGrey(50, h - few, 200) &&
            p.isGrey(50, h - few - 1, 0) && p.isGrey(128, h - most, 200) && p.isGrey(128, top, 0) &&
            isColour(p, 254, h - 20, { 255, 255, 0 }) && isColour(p, 0, h - 20, { 255, 255, 0 });
    };
    EXPECT_TRUE(shows(waitForPicture(win, shows)));
    pressKey(screen.display(), win, XK_F8);
    const Picture off =
        waitForPicture(win, [&](const Picture& q) { return q.isGrey(50, h - 1, 128); });
    EXPECT_TRUE(off.isGrey(50, h - 1, 128));
    EXPECT_TRUE(off.isGrey(50, h - few - 1, 128));
    quit(*run, win);
}

} // namespace
