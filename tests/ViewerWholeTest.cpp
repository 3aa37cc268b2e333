// The whole image in view: zoom with the wheel (blocks in, exact block means
// out), F3 for the whole image, F11 for the whole screen, the pointer line
// at any zoom, and an overlay that reads on any image.
#include "ViewerSupport.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace viewertest;

// The greys of a w x h image zoomed in by n: each pixel an n x n block.
std::function<int(int, int)> zoomedIn(const std::vector<int>& levels, int w, int h, int n)
{
    return [=, &levels](int x, int y) {
        return x < w * n && y < h * n ? levels[size_t(y / n) * w + x / n] : 0;
    };
}

// The greys of a w x h image zoomed out by n: the mean of each n x n block
// (partial ones at the right and bottom), halves rounded up.
std::vector<int> zoomedOut(const std::vector<int>& levels, int w, int h, int n)
{
    const int rw = (w + n - 1) / n, rh = (h + n - 1) / n;
    std::vector<int> out(size_t(rw) * rh);
    for (int by = 0; by < rh; ++by)
        for (int bx = 0; bx < rw; ++bx) {
            long long sum = 0, count = 0;
            for (int y = by * n; y < std::min(h, by * n + n); ++y)
                for (int x = bx * n; x < std::min(w, bx * n + n); ++x) {
                    sum += levels[size_t(y) * w + x];
                    ++count;
                }
            out[size_t(by) * rw + bx] = int((2 * sum + count) / (2 * count));
        }
    return out;
}

std::function<int(int, int)> at(const std::vector<int>& levels, int w, int h)
{
    return [=, &levels](int x, int y) { return x < w && y < h ? levels[size_t(y) * w + x] : 0; };
}

std::vector<int> asInts(const std::vector<unsigned char>& px)
{
    return std::vector<int>(px.begin(), px.end());
}

class ViewerWhole : public ViewerWindow {
protected:
    // Turns the wheel one step (button 4 up, 5 down) over window pixel (x, y).
    void wheel(WindowId w, bool up, int x, int y)
    {
        movePointer(screen.display(), w, x, y);
        pressButton(screen.display(), up ? 4 : 5);
        releaseButton(screen.display(), up ? 4 : 5);
    }

    // The window once it has the size, and its picture once it shows level.
    Picture settle(
        Process& run, WindowId w, int width, int height, const std::function<int(int, int)>& level)
    {
        EXPECT_EQ(waitForWindow(run, width, height), w) << width << " x " << height;
        const Picture p = waitForPicture(w, [&](const Picture& q) {
            return q.width == width && q.height == height && mismatches(q, 0, 0, level) == 0;
        });
        EXPECT_EQ(mismatches(p, 0, 0, level), 0) << width << " x " << height;
        return p;
    }
};

// Wheel up zooms in a step of the ladder, each image pixel an n x n block
// of its grey, in the window as it stands; wheel down goes back the same
// way. The pointer line names the image pixel under the pointer and ends
// with the zoom; with the pointer away it is the zoom alone.
TEST_F(ViewerWhole, WheelZoomsInWithBlocksAndBack)
{
    const int w = 200, h = 100;
    const std::vector<int> levels = asInts(writePattern("z.pgm", w, h));
    auto run = startTraced({ "z.pgm" });
    const WindowId win = waitForWindow(*run, w, h);
    ASSERT_NE(win, noWindow);
    struct Step {
        bool up;
        int n;
    };
    for (const Step s : { Step{ true, 2 }, Step{ true, 3 }, Step{ false, 2 }, Step{ false, 1 } }) {
        SCOPED_TRACE("zoom " + std::to_string(s.n));
        wheel(win, s.up, 0, 0);
        const Picture p = settle(*run, win, w, h, zoomedIn(levels, w, h, s.n));
        EXPECT_EQ(mismatches(p, 0, 0, zoomedIn(levels, w, h, s.n)), 0);
    }

    wheel(win, true, 0, 0);
    wheel(win, true, 0, 0);
    settle(*run, win, w, h, zoomedIn(levels, w, h, 3));
    movePointer(screen.display(), win, 100, 31);
    const std::string line =
        "x 33  y 10: " + std::to_string(levels[size_t(10) * w + 33]) + "  zoom 3";
    EXPECT_EQ(waitForFrame(*run, 0,
                  [&](const Frame& f) { return f.lines.size() == 4 && f.lines[3] == line; })
                  .lines.back(),
        line);
    movePointer(screen.display(), win, w + 20, 10);
    EXPECT_EQ(waitForFrame(*run, 0,
                  [&](const Frame& f) { return f.lines.size() == 4 && f.lines[3] == "zoom 3"; })
                  .lines.back(),
        "zoom 3");
    quit(*run, win);
}

// Wheel down zooms out in the window as it stands, black beyond the image:
// each shown pixel is the exact mean of the n x n block of greys it covers,
// partial blocks at the right and bottom, for
// 8-bit and wide images, and of the stretched greys with the stretch on. An
// image 131 pixels across goes down to 1/3, the first step at which its
// longer side is at most 64 pixels.
TEST_F(ViewerWhole, WheelZoomsOutToExactBlockMeans)
{
    const int w = 131, h = 97;
    struct OutCase {
        const char* name;
        int maxValue;
        bool stretch;
    };
    for (const OutCase c : { OutCase{ "8-bit", 255, false }, OutCase{ "wide", 1000, false },
             OutCase{ "wide, stretched", 1000, true } }) {
        SCOPED_TRACE(c.name);
        std::vector<uint16_t> px(size_t(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                px[size_t(y) * w + x] = static_cast<uint16_t>(
                    (patternLevel(x, y) * c.maxValue / 255 + x % 3) % (c.maxValue + 1));
        if (c.stretch)
            for (uint16_t& sample : px)
                sample = static_cast<uint16_t>(300 + sample / 4);
        writeRawP5(dir.file("o.pgm"), w, h, c.maxValue, px);
        std::vector<int> levels = shownLevels(px, c.maxValue);
        if (c.stretch) {
            const int low = *std::min_element(px.begin(), px.end());
            const int high = *std::max_element(px.begin(), px.end());
            for (size_t i = 0; i < px.size(); ++i)
                levels[i] = shownLevel(px[i] - low, high - low);
        }
        auto run = startTraced({ "o.pgm" });
        const WindowId win = waitForWindow(*run, w, h);
        ASSERT_NE(win, noWindow);
        // A wide image opens in the robust stretch: F2 gives the maximum-value
        // rule, F2 again min..max.
        if (c.maxValue > 255)
            pressKey(screen.display(), win, XK_F2);
        if (c.stretch)
            pressKey(screen.display(), win, XK_F2);
        for (const int n : { 2, 3, 3 }) {
            SCOPED_TRACE("zoom 1/" + std::to_string(n));
            wheel(win, false, 0, 0);
            const int rw = (w + n - 1) / n, rh = (h + n - 1) / n;
            const std::vector<int> means = zoomedOut(levels, w, h, n);
            const Picture p = settle(*run, win, w, h, at(means, rw, rh));
            EXPECT_EQ(mismatches(p, 0, 0, at(means, rw, rh)), 0);
        }
        // The line names the block under the pointer and the exact mean of
        // its stored samples, to one decimal, halves up.
        movePointer(screen.display(), win, 5, 30);
        long long sum = 0;
        for (int y = 90; y < 93; ++y)
            for (int x = 15; x < 18; ++x)
                sum += px[size_t(y) * w + x];
        const long long tenths = (20 * sum + 9) / 18;
        const std::string line = "x 15-17  y 90-92: mean " + std::to_string(tenths / 10) + "." +
            std::to_string(tenths % 10) + (c.stretch ? "  stretch min-max" : "") + "  zoom 1/3";
        EXPECT_EQ(waitForFrame(*run, 0,
                      [&](const Frame& f) { return f.lines.size() == 4 && f.lines[3] == line; })
                      .lines.back(),
            line);
        quit(*run, win);
    }
}

// F3 picks the largest step at which the whole image fits the screen less
// 100 pixels each way, zooming a large image out and a tiny one in, and
// sizes the window to it; F3 again returns to 1:1 and the start-up window.
TEST_F(ViewerWhole, F3ShowsTheWholeImageAndBack)
{
    const Geometry s = screenGeometry(screen.display());
    struct FitCase {
        int w, h, n;
        bool out;
    };
    // On the tests' 1280 x 1024 screen: 3000 x 500 fits at 1/3, 10 x 8 at 32.
    for (const FitCase c : { FitCase{ 3000, 500, 3, true }, FitCase{ 10, 8, 32, false } }) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        const std::vector<int> levels = asInts(writePattern("f.pgm", c.w, c.h));
        const int startW = std::min(c.w, s.width - 100), startH = std::min(c.h, s.height - 100);
        auto run = startTraced({ "f.pgm" });
        const WindowId win = waitForWindow(*run, startW, startH);
        ASSERT_NE(win, noWindow);
        pressKey(screen.display(), win, XK_F3);
        if (c.out) {
            const int rw = (c.w + c.n - 1) / c.n, rh = (c.h + c.n - 1) / c.n;
            const std::vector<int> means = zoomedOut(levels, c.w, c.h, c.n);
            settle(*run, win, rw, rh, at(means, rw, rh));
        } else {
            settle(*run, win, c.w * c.n, c.h * c.n, zoomedIn(levels, c.w, c.h, c.n));
        }
        pressKey(screen.display(), win, XK_F3);
        settle(*run, win, startW, startH, at(levels, c.w, c.h));
        quit(*run, win);
    }
}

// F11 fills the screen with the window, the image at the top-left corner;
// zoom steps and F3 then change the view inside it (F3 fitting the screen
// itself), and F11 again gives back the window's earlier place and size.
TEST_F(ViewerWhole, F11FillsTheScreenAndGivesTheWindowBack)
{
    const Geometry s = screenGeometry(screen.display());
    const int w = 200, h = 150;
    const std::vector<int> levels = asInts(writePattern("u.pgm", w, h));
    auto run = startTraced({ "u.pgm" });
    const WindowId win = waitForWindow(*run, w, h);
    ASSERT_NE(win, noWindow);
    const Geometry before = geometry(screen.display(), win);

    pressKey(screen.display(), win, XK_F11);
    settle(*run, win, s.width, s.height, at(levels, w, h));
    const Geometry full = geometry(screen.display(), win);
    EXPECT_EQ(full.x, 0);
    EXPECT_EQ(full.y, 0);
    wheel(win, true, 0, 0);
    settle(*run, win, s.width, s.height, zoomedIn(levels, w, h, 2));
    // 1280 x 1024 holds 200 x 150 at 6 (1200 x 900), not at 8.
    pressKey(screen.display(), win, XK_F3);
    settle(*run, win, s.width, s.height, zoomedIn(levels, w, h, 6));

    pressKey(screen.display(), win, XK_F11);
    ASSERT_EQ(waitForWindow(*run, before.width, before.height), win);
    const Geometry back = geometry(screen.display(), win);
    EXPECT_EQ(back.x, before.x);
    EXPECT_EQ(back.y, before.y);
    quit(*run, win);
}

// The overlay's glyphs are white with a black outline (each pixel next to a
// glyph pixel that is not one itself), so that they read on a white page as
// on a black one.
TEST_F(ViewerWhole, OverlayReadsOnWhiteAndOnBlack)
{
    for (const int grey : { 255, 250, 0 }) {
        SCOPED_TRACE("grey " + std::to_string(grey));
        const int w = 120, h = 60;
        const std::vector<unsigned char> px(size_t(w) * h, static_cast<unsigned char>(grey));
        writeP5(dir.file("g.pgm"), w, h, px);
        std::unique_ptr<Process> run;
        WindowId win = noWindow;
        ASSERT_FALSE(show(run, "g.pgm", w, h, px, &win).empty());
        // Every pixel that is not the image's is a glyph's (white) or its
        // outline's (black, next to white); on white only the outline shows,
        // on black only the glyphs.
        const auto text = [&](const Picture& q) {
            int shown = 0;
            for (int y = 0; y < q.height; ++y)
                for (int x = 0; x < q.width; ++x)
                    shown += !q.isGrey(x, y, grey);
            return shown;
        };
        const Picture p = waitForPicture(win, [&](const Picture& q) { return text(q) > 200; });
        EXPECT_GT(text(p), 200);
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x)
                if (!p.isGrey(x, y, grey)) {
                    EXPECT_TRUE(isWhite(p, x, y) || isOutline(p, x, y)) << x << ", " << y;
                }
        quit(*run, win);
    }
}

// In a window smaller than the image the lines stay where they stand in an
// image-sized one (baselines 14, 28 and 42 pixels down), never closer.
TEST_F(ViewerWhole, LinesKeepTheirPlacesInASmallerWindow)
{
    const int w = 300, h = 200;
    const std::vector<unsigned char> px = writePattern("l.pgm", w, h);
    std::unique_ptr<Process> run;
    WindowId win = noWindow;
    const Picture start = show(run, "l.pgm", w, h, px, &win);
    ASSERT_FALSE(start.empty());
    const std::vector<TextBand> before =
        textBands(waitForPicture(win, [](const Picture& q) { return textBands(q).size() == 3; }));
    ASSERT_EQ(before.size(), 3u);
    resize(screen.display(), win, 150, 100);
    ASSERT_EQ(waitForWindow(*run, 150, 100), win);
    const std::vector<TextBand> after = textBands(waitForPicture(
        win, [](const Picture& q) { return q.width == 150 && textBands(q).size() == 3; }));
    ASSERT_EQ(after.size(), 3u);
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(after[k].top, before[k].top) << "line " << k + 1;
        EXPECT_EQ(after[k].left, before[k].left);
    }
    quit(*run, win);
}

} // namespace
