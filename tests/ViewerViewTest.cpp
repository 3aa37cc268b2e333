// The viewer's view of an image: pan by keys and by dragging, the pointer
// line, the contrast stretch.
#include "ViewerSupport.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace viewertest;

// A window of 120 x 90 over an image of 300 x 200 shows the part at the pan
// offset, one window pixel per image pixel, handed to OpenGL as one part of
// the window's size. The keys move it by 16 (a tenth of the window is less),
// Page Up/Down by the window's height, and never past the edges (180, 110).
TEST_F(ViewerWindow, PanKeysShowEveryPartOfALargerImage)
{
    writeP5(dir.file("p.pgm"), 300, 200, pattern(300, 200));
    auto run = startTraced({ "p.pgm" });
    const WindowId w = waitForWindow(*run, 300, 200);
    ASSERT_NE(w, noWindow);
    resize(screen.display(), w, 120, 90);
    ASSERT_EQ(waitForWindow(*run, 120, 90), w);
    struct Stop {
        unsigned long key;
        int x, y;
        const char* name;
    };
    const Stop stops[] = {
        { 0, 0, 0, "start" },
        { XK_Right, 16, 0, "Right" },
        { XK_Down, 16, 16, "Down" },
        { XK_End, 180, 110, "End" },
        { XK_Right, 180, 110, "Right at the right edge" },
        { XK_Down, 180, 110, "Down at the bottom edge" },
        { XK_Left, 164, 110, "Left" },
        { XK_Home, 0, 0, "Home" },
        { XK_Left, 0, 0, "Left at the left edge" },
        { XK_Up, 0, 0, "Up at the top edge" },
        { XK_Next, 0, 90, "Page Down" },
        { XK_Next, 0, 110, "Page Down to the bottom edge" },
        { XK_Prior, 0, 20, "Page Up" },
    };
    for (const Stop& stop : stops) {
        SCOPED_TRACE(stop.name);
        const size_t before = stop.key ? frameCount(*run) : 0;
        if (stop.key) {
            pressKey(screen.display(), w, stop.key);
            // A character key redraws: its frame shows what the key before
            // it did, whether or not that key redrew.
            pressKey(screen.display(), w, XK_q);
        }
        const std::string want = drawn(120, 90, stop.x, stop.y);
        EXPECT_EQ(waitForFrame(*run, before, [&](const Frame& f) { return f.drawn == want; }).drawn,
            want);
        const Picture p = waitForPicture(
            w, [&](const Picture& q) { return mismatches(q, stop.x, stop.y, patternLevel) == 0; });
        EXPECT_EQ(mismatches(p, stop.x, stop.y, patternLevel), 0);
    }
    quit(*run, w);
    EXPECT_EQ(run->output(), "");
}

// The left button drags the image along with the pointer, within the edges.
TEST_F(ViewerWindow, DraggingPansTheImage)
{
    const std::vector<unsigned char> px = writePattern("p.pgm", 300, 200);
    auto run = startTraced({ "p.pgm" });
    const WindowId w = waitForWindow(*run, 300, 200);
    ASSERT_NE(w, noWindow);
    resize(screen.display(), w, 120, 90);
    ASSERT_EQ(waitForWindow(*run, 120, 90), w);
    Display* d = screen.display();
    const auto showsPartAt = [&](int x, int y) {
        const std::string want = drawn(120, 90, x, y);
        EXPECT_EQ(
            waitForFrame(*run, 0, [&](const Frame& f) { return f.drawn == want; }).drawn, want);
        const Picture p = waitForPicture(
            w, [&](const Picture& q) { return mismatches(q, x, y, patternLevel) == 0; });
        EXPECT_EQ(mismatches(p, x, y, patternLevel), 0) << x << ", " << y;
    };
    movePointer(d, w, 100, 80);
    pressButton(d, 1);
    movePointer(d, w, 40, 30);
    showsPartAt(60, 50);
    movePointer(d, w, 10, 5);
    showsPartAt(90, 75);
    releaseButton(d, 1);
    // Without the button the pointer only moves: the pointer line shows the
    // pixel under it, at the same offset.
    movePointer(d, w, 100, 80);
    const std::string under = "x 190  y 155: " + std::to_string(px[155 * 300 + 190]);
    const Frame f = waitForFrame(
        *run, 0, [&](const Frame& f) { return f.lines.size() == 4 && f.lines[3] == under; });
    EXPECT_EQ(f.drawn, drawn(120, 90, 90, 75));
    // Far past the edges, the view stops at them.
    pressButton(d, 1);
    movePointer(d, w, -400, -400);
    showsPartAt(180, 110);
    movePointer(d, w, 500, 500);
    showsPartAt(0, 0);
    releaseButton(d, 1);
    quit(*run, w);
}

// While the pointer is over the image a fourth line under the three gives
// the pixel's coordinates, pan included, and its stored sample; it goes when
// the pointer leaves the window.
TEST_F(ViewerWindow, PointerLineShowsThePixelUnderThePointer)
{
    const int w = 150, h = 100;
    const std::vector<unsigned char> px = writePattern("t.pgm", w, h);
    auto run = startTraced({ "t.pgm" });
    const WindowId win = waitForWindow(*run, w, h);
    ASSERT_NE(win, noWindow);
    Display* d = screen.display();
    const auto lineFor = [&](int x, int y) {
        return "x " + std::to_string(x) + "  y " + std::to_string(y) + ": " +
            std::to_string(px[size_t(y) * w + x]);
    };
    movePointer(d, win, 37, 50);
    const Frame f = waitForFrame(*run, 0, [&](const Frame& f) { return f.lines.size() == 4; });
    EXPECT_EQ(f.lines,
        (std::vector<std::string>{ "Name: t.pgm", "Width: 150", "Height: 100", lineFor(37, 50) }));
    EXPECT_EQ(f.drawn, drawn(w, h, 0, 0));
    // In the same font and colour, 14 rows under the third.
    const std::vector<TextBand> bands =
        textBands(waitForPicture(win, [](const Picture& q) { return textBands(q).size() == 4; }));
    ASSERT_EQ(bands.size(), 4u);
    EXPECT_EQ(bands[3].top, 14 * 4 - 9);
    EXPECT_GE(bands[3].left, 1);
    EXPECT_EQ(bands[3].bottom - bands[3].top, bands[2].bottom - bands[2].top);

    // Pan included: at End in a 120 x 90 window the offset is (30, 10).
    resize(d, win, 120, 90);
    ASSERT_EQ(waitForWindow(*run, 120, 90), win);
    pressKey(d, win, XK_End);
    const std::string panned = lineFor(67, 60);
    EXPECT_EQ(waitForFrame(*run, 0,
                  [&](const Frame& f) { return f.lines.size() == 4 && f.lines[3] == panned; })
                  .drawn,
        drawn(120, 90, 30, 10));

    movePointer(d, win, -20, -20);
    EXPECT_EQ(
        waitForFrame(*run, 0, [](const Frame& f) { return f.lines.size() == 3; }).lines.size(), 3u);
    quit(*run, win);
}

// A window that opens under a still pointer is entered without a position:
// no line until the pointer moves, and then the right one.
TEST_F(ViewerWindow, PointerLineWaitsForThePointerToMove)
{
    const std::vector<unsigned char> px = writePattern("t.pgm", 150, 100);
    Display* d = screen.display();
    movePointerOnScreen(d, 100 + 60, 100 + 70);
    auto run = startTraced({ "t.pgm" });
    const WindowId win = waitForWindow(*run, 150, 100);
    ASSERT_NE(win, noWindow);
    ASSERT_EQ(geometry(d, win).x, 100);
    waitForFrame(*run, 0, [](const Frame&) { return true; });
    EXPECT_EQ(redrawOn(*run, win, XK_q).lines.size(), 3u);
    movePointer(d, win, 61, 70);
    const std::string line = "x 61  y 70: " + std::to_string(px[70 * 150 + 61]);
    EXPECT_EQ(waitForFrame(*run, 0,
                  [&](const Frame& f) { return f.lines.size() == 4 && f.lines[3] == line; })
                  .lines.back(),
        line);
    quit(*run, win);
}

// A wide image's line gives the 16-bit sample as stored, not the grey shown.
// Beside the image the line goes, and moving the pointer there redraws
// nothing.
TEST_F(ViewerWindow, PointerLineOfAWideImageGivesTheStoredSample)
{
    const int w = 90, h = 70;
    std::vector<uint16_t> px(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            px[size_t(y) * w + x] = static_cast<uint16_t>(2000 + 37 * x + 101 * y);
    writeRawP5(dir.file("w.pgm"), w, h, 65535, px);
    auto run = startTraced({ "w.pgm" });
    const WindowId win = waitForWindow(*run, w, h);
    ASSERT_NE(win, noWindow);
    Display* d = screen.display();
    movePointer(d, win, 25, 40);
    const std::string robust = "stretch 0.5-99.5%";
    EXPECT_EQ(waitForFrame(*run, 0,
                  [](const Frame& f) { return f.lines.size() == 4 && f.lines[3][0] == 'x'; })
                  .lines,
        (std::vector<std::string>{
            "Name: w.pgm", "Width: 90", "Height: 70", "x 25  y 40: 6965  " + robust }));

    resize(d, win, 200, 150);
    ASSERT_EQ(waitForWindow(*run, 200, 150), win);
    movePointer(d, win, 150, 30);
    const Frame beside =
        waitForFrame(*run, 0, [&](const Frame& f) { return f.lines.back() == robust; });
    EXPECT_EQ(beside.lines.back(), robust);
    EXPECT_EQ(beside.drawn, drawn(w, h, 0, 0));
    const size_t count = frameCount(*run);
    for (const int x : { 160, 170, 199 })
        movePointer(d, win, x, 100);
    EXPECT_FALSE(waitFor([&] { return frameCount(*run) > count; }, 0.3))
        << "moving the pointer beside the image redrew";
    movePointer(d, win, 89, 69);
    EXPECT_EQ(
        waitForFrame(*run, count, [&](const Frame& f) { return f.lines[3] != robust; }).lines[3],
        "x 89  y 69: 12262  " + robust);
    quit(*run, win);
}

// The robust range of samples: the 0.5th and 99.5th percentiles (nearest
// rank) of those that are neither 0 nor the maximum value, from a sort; false
// when no sample is counted.
bool robustRange(const std::vector<uint16_t>& px, int maxValue, int& lo, int& hi)
{
    std::vector<int> counted;
    for (const uint16_t s : px)
        if (s != 0 && s != maxValue)
            counted.push_back(s);
    if (counted.empty())
        return false;
    std::sort(counted.begin(), counted.end());
    const long long n = static_cast<long long>(counted.size());
    // The smallest v with at least share / 1000 of the samples <= v: the
    // sample at rank ceil(share x n / 1000).
    const auto rank = [&](long long share) {
        return counted[size_t(std::max(1LL, (share * n + 999) / 1000) - 1)];
    };
    lo = rank(5);
    hi = rank(995);
    return true;
}

// F2 cycles through three mappings and back: the maximum-value rule; the
// image's smallest..largest sample as black..white; the robust stretch,
// whose black..white is the 0.5th..99.5th percentile of the samples that are
// neither 0 nor the maximum value (clamped beyond it), so that a depth
// image's holes and saturated pixels do not take its levels. A flat image,
// or one without counted samples, shows as the rules say. An 8-bit image
// opens under the maximum-value rule, a wide one in the robust stretch, from
// which F2 goes on through the same cycle. Images 13 rows tall have no room
// for text.
TEST_F(ViewerWindow, StretchTogglesWithF2)
{
    struct StretchCase {
        const char* name;
        int maxValue;
        int low, span; // samples low .. low + span
        int holes, saturated; // samples 0 and maxValue among them
    };
    for (const StretchCase c : { StretchCase{ "8-bit 100..140", 255, 100, 40, 0, 0 },
             StretchCase{ "wide 1000..2000", 65535, 1000, 1000, 0, 0 },
             StretchCase{ "depth with holes and saturation", 65535, 1000, 1000, 40, 5 },
             StretchCase{ "only 0 and the maximum", 4000, 0, 0, 30, 30 },
             StretchCase{ "flat", 100, 77, 0, 0, 0 } }) {
        SCOPED_TRACE(c.name);
        const int w = 61, h = 13;
        std::vector<uint16_t> px(size_t(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                px[size_t(y) * w + x] =
                    static_cast<uint16_t>(c.low + (c.span ? (x * 13 + y * 71) % (c.span + 1) : 0));
        px.front() = static_cast<uint16_t>(c.low);
        px.back() = static_cast<uint16_t>(c.low + c.span);
        for (int k = 0; k < c.holes; ++k)
            px[size_t(1 + 7 * k)] = 0;
        for (int k = 0; k < c.saturated; ++k)
            px[size_t(2 + 11 * k)] = static_cast<uint16_t>(c.maxValue);
        writeRawP5(dir.file("s.pgm"), w, h, c.maxValue, px);

        const auto stretchOf = [&](int low, int high) {
            std::vector<int> levels = shownLevels(px, c.maxValue);
            if (low < high)
                for (size_t i = 0; i < px.size(); ++i)
                    levels[i] = px[i] <= low ? 0
                        : px[i] >= high      ? 255
                                             : shownLevel(px[i] - low, high - low);
            return levels;
        };
        const std::vector<int> plain = shownLevels(px, c.maxValue);
        const int low = *std::min_element(px.begin(), px.end());
        const int high = *std::max_element(px.begin(), px.end());
        const std::vector<int> minMax = stretchOf(low, high);
        int lo = low, hi = high;
        robustRange(px, c.maxValue, lo, hi);
        const std::vector<int> robust = stretchOf(lo, hi);

        auto run = startTraced({ "s.pgm" });
        const WindowId win = waitForWindow(*run, w, h);
        ASSERT_NE(win, noWindow);
        // As read, then after each F2.
        const std::vector<int>* eightBit[] = { &plain, &minMax, &robust, &plain };
        const std::vector<int>* wide[] = { &robust, &plain, &minMax, &robust };
        const std::vector<int>* const* steps = c.maxValue > 255 ? wide : eightBit;
        for (int step = 0; step < 4; ++step) {
            if (step > 0) {
                redrawOn(*run, win, XK_F2);
            }
            const std::vector<int>& levels = *steps[step];
            const Picture p = waitForPicture(
                win, [&](const Picture& q) { return difference(q, w, h, levels).pixels == 0; });
            EXPECT_EQ(difference(p, w, h, levels).pixels, 0) << "step " << step;
        }
        quit(*run, win);
    }
}

} // namespace
