// The viewer's zoom without a window: the ladder and its limits for an
// image, the fit step, the image pixel under a window pixel and the pan
// offset anchored under the pointer.
#include "viewer/ViewerZoom.h"
#include "viewer/ViewerPan.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

using viewer::Pan;
using viewer::Zoom;

Zoom in(int n) { return { n, false }; }
Zoom out(int n) { return { n, true }; }

std::string text(const Zoom& zoom) { return viewer::zoomText(zoom); }

const int widest = INT_MAX; // 2^31 - 1 samples in one row or column

TEST(ViewerZoom, LadderAlternatesThreeHalvesAndFourThirds)
{
    const std::vector<int> ladder = { 1, 2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64, 96, 128, 192, 256,
        384, 512, 768, 1024, 1536, 2048 };
    for (size_t i = 0; i + 1 < ladder.size(); ++i) {
        EXPECT_EQ(viewer::ladderAfter(ladder[i]), ladder[i + 1]) << ladder[i];
        EXPECT_EQ(viewer::ladderBefore(ladder[i + 1]), ladder[i]) << ladder[i + 1];
    }
    EXPECT_EQ(viewer::ladderBefore(1), 1);
    EXPECT_EQ(viewer::ladderAfter(1 << 30), 3 << 29);
    EXPECT_EQ(viewer::ladderAfter(3 << 24), 1 << 26);
}

TEST(ViewerZoom, ShownSidesAre64BitAndRoundPartialBlocksUp)
{
    struct Case {
        int side;
        Zoom zoom;
        long long shown;
    };
    const Case cases[] = {
        { 0, in(32), 0 },
        { 0, out(4), 0 },
        { 7, in(1), 7 },
        { 7, out(2), 4 },
        { 8, out(2), 4 },
        { 1, out(128), 1 },
        { 8000, out(96), 84 },
        { 8000, out(128), 63 },
        { widest, in(32), 68719476704LL },
        { widest, out(1 << 25), 64 },
        { widest, out(3 << 23), 86 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(viewer::shownSide(c.side, c.zoom), c.shown) << c.side << " at " << text(c.zoom);
}

// The ends of the ladder for an image, and a walk from one end to the other
// through zoomIn and zoomOut, which stop there.
TEST(ViewerZoom, LimitsOfTheLadder)
{
    struct Case {
        int width, height, maxSide;
        Zoom smallest, largest;
    };
    const Case cases[] = {
        { 8000, 6000, widest, out(128), in(32) },
        { 6000, 8000, widest, out(128), in(32) },
        { 8000, 6000, 32767, out(128), in(4) },
        { 8000, 6000, 31999, out(128), in(3) },
        { 64, 64, widest, in(1), in(32) },
        { 64, 1, widest, in(1), in(32) },
        { 1, 64, widest, in(1), in(32) },
        { 65, 1, widest, out(2), in(32) },
        { 1, 128, widest, out(2), in(32) },
        { 1, 129, widest, out(3), in(32) },
        { 1, 1, widest, in(1), in(32) },
        // Without pixels: nothing to zoom.
        { 0, 0, widest, in(1), in(1) },
        { 0, 40, widest, in(1), in(1) },
        { 40, 0, widest, in(1), in(1) },
        { 0, 5000, widest, in(1), in(1) },
        { 5000, 0, widest, in(1), in(1) },
        { 1, 1, 1, in(1), in(1) },
        { 100, 30, 3000, out(2), in(24) },
        { 32767, 32767, widest, out(512), in(32) },
        { 32767, 32767, 32767, out(512), in(1) },
        { 46340, 46340, widest, out(768), in(32) },
        { widest, 1, widest, out(1 << 25), in(1) },
        { 1, widest, widest, out(1 << 25), in(1) },
        { widest / 32, 32, widest, out(1 << 20), in(32) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " up to " +
            std::to_string(c.maxSide));
        EXPECT_EQ(text(viewer::smallestZoom(c.width, c.height)), text(c.smallest));
        EXPECT_EQ(text(viewer::largestZoom(c.width, c.height, c.maxSide)), text(c.largest));

        Zoom zoom = c.largest;
        int steps = 0;
        for (Zoom next; (next = viewer::zoomOut(zoom, c.width, c.height)) != zoom; zoom = next) {
            ASSERT_TRUE(viewer::larger(zoom, next)) << text(zoom) << " to " << text(next);
            ASSERT_LT(++steps, 100);
        }
        EXPECT_EQ(text(zoom), text(c.smallest));
        const auto in = [&](Zoom from) {
            return viewer::zoomIn(from, c.width, c.height, c.maxSide);
        };
        for (Zoom next; (next = in(zoom)) != zoom; zoom = next) {
            ASSERT_TRUE(viewer::larger(next, zoom)) << text(zoom) << " to " << text(next);
            EXPECT_LE(viewer::shownSide(std::max(c.width, c.height), next), c.maxSide);
            --steps;
        }
        EXPECT_EQ(text(zoom), text(c.largest));
        EXPECT_EQ(steps, 0) << "the way up takes the steps of the way down";
    }
}

TEST(ViewerZoom, StepsCrossOneToOne)
{
    EXPECT_EQ(text(viewer::zoomOut(in(2), 8000, 6000)), "1");
    EXPECT_EQ(text(viewer::zoomOut(in(1), 8000, 6000)), "1/2");
    EXPECT_EQ(text(viewer::zoomIn(out(2), 8000, 6000)), "1");
    EXPECT_EQ(text(viewer::zoomIn(out(3), 8000, 6000)), "1/2");
    // A small image zoomed in comes back to 1:1 and no further.
    EXPECT_EQ(text(viewer::zoomOut(in(2), 40, 30)), "1");
    EXPECT_EQ(text(viewer::zoomOut(in(1), 40, 30)), "1");
}

TEST(ViewerZoom, WithinLimitsForANewImage)
{
    EXPECT_EQ(text(viewer::withinLimits(in(32), 8000, 6000, 32767)), "4");
    EXPECT_EQ(text(viewer::withinLimits(out(128), 64, 64)), "1");
    EXPECT_EQ(text(viewer::withinLimits(out(128), 1000, 100)), "1/16");
    EXPECT_EQ(text(viewer::withinLimits(out(4), 1000, 100)), "1/4");
    EXPECT_EQ(text(viewer::withinLimits(in(6), 1000, 100)), "6");
}

TEST(ViewerZoom, FitStepIsTheLargestThatFitsTheRoom)
{
    struct Case {
        int width, height, roomWidth, roomHeight, maxSide;
        Zoom fit;
    };
    const Case cases[] = {
        { 100, 50, 1820, 980, widest, in(16) },
        { 8000, 6000, 1820, 980, widest, out(8) },
        { 1820, 980, 1820, 980, widest, in(1) },
        { 1821, 980, 1820, 980, widest, out(2) },
        { 1820, 981, 1820, 980, widest, out(2) },
        { 10, 10, 1820, 980, widest, in(32) },
        { 10, 10, 1820, 980, 200, in(16) },
        { 0, 0, 1820, 980, widest, in(1) },
        { 0, 40, 1820, 980, widest, in(1) },
        { 5000, 0, 1820, 980, widest, in(1) },
        // No step fits: the smallest one.
        { 40, 40, 30, 30, widest, in(1) },
        { 8000, 6000, 0, 0, widest, out(128) },
        { 1, widest, 1820, 980, widest, out(3 << 20) },
        { widest, 1, 1820, 980, widest, out(3 << 19) },
    };
    for (const Case& c : cases)
        EXPECT_EQ(text(viewer::fitZoom(c.width, c.height, c.roomWidth, c.roomHeight, c.maxSide)),
            text(c.fit))
            << c.width << " x " << c.height << " in " << c.roomWidth << " x " << c.roomHeight;
}

TEST(ViewerZoom, ImagePixelUnderTheWindowPixel)
{
    Pan pan;
    int x = -1, y = -1;
    // 10 x 7 at 3: 30 x 21 shown pixels, the window at the bottom-right.
    pan.setImage(30, 21);
    pan.setWindow(12, 12);
    pan.move(viewer::Move::End);
    ASSERT_TRUE(viewer::imagePixel(pan, in(3), 0, 0, x, y));
    EXPECT_EQ(x, 6);
    EXPECT_EQ(y, 3);
    ASSERT_TRUE(viewer::imagePixel(pan, in(3), 11, 11, x, y));
    EXPECT_EQ(x, 9);
    EXPECT_EQ(y, 6);
    // 10 x 7 at 1/4: 3 x 2, the partial blocks' first pixels still inside.
    pan.setImage(3, 2);
    pan.setWindow(100, 100);
    ASSERT_TRUE(viewer::imagePixel(pan, out(4), 2, 1, x, y));
    EXPECT_EQ(x, 8);
    EXPECT_EQ(y, 4);
    EXPECT_FALSE(viewer::imagePixel(pan, out(4), 3, 0, x, y));
    EXPECT_FALSE(viewer::imagePixel(pan, out(4), 0, 2, x, y));
    // The widest image at its smallest step: the last block's first pixel.
    pan.setImage(64, 1);
    ASSERT_TRUE(viewer::imagePixel(pan, out(1 << 25), 63, 0, x, y));
    EXPECT_EQ(x, 63 << 25);
    EXPECT_EQ(y, 0);
}

TEST(ViewerZoom, AnchoredOffsets)
{
    struct Case {
        int offset, pointer;
        Zoom from, to;
        long long anchored;
    };
    const Case cases[] = {
        // Image pixel 10 under window pixel 10 stays there at 2 (shown 20).
        { 0, 10, in(1), in(2), 10 },
        { 10, 10, in(2), in(1), 0 },
        // A step at the corner keeps it; a jump anchors pixel 0's centre.
        { 0, 0, in(1), in(2), 0 },
        { 0, 0, in(1), in(32), 15 },
        { 0, 0, in(1), out(2), 0 },
        // Pixel 10's centre, image 10.5, lies in shown pixel 5 at 1/2.
        { 0, 10, in(1), out(2), -5 },
        // Shown pixel 4 at 1/2 is image pixels 8 and 9, centre 9.
        { 4, 0, out(2), in(1), 8 },
        { 4, 0, out(2), in(4), 35 },
        // 3 to 4: shown 7.5 is image 2.5, shown 10 at 4, in pixel 9.
        { 0, 7, in(3), in(4), 2 },
        { 100, 50, in(4), in(6), 175 },
        { 100, 50, out(6), out(4), 175 },
        // A pointer outside the window (left of it) anchors as well.
        { 0, -3, in(1), in(2), -3 },
        { 0, -3, in(2), in(1), 1 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(viewer::anchoredOffset(c.offset, c.pointer, c.from, c.to), c.anchored)
            << c.offset << " + " << c.pointer << " from " << text(c.from) << " to " << text(c.to);
    // The ends of int do not overflow; the sign holds.
    EXPECT_GE(viewer::anchoredOffset(INT_MAX, INT_MAX, out(1 << 30), in(32)), 1LL << 40);
    EXPECT_LE(viewer::anchoredOffset(0, INT_MIN, out(1 << 30), in(32)), -(1LL << 40));
    EXPECT_EQ(viewer::anchoredOffset(INT_MAX, 0, in(1), out(1 << 30)), 1);
}

// Zooming in and out again under the same pointer gives the offset back, for
// every pair of neighbouring steps and every shown pixel under the pointer.
TEST(ViewerZoom, InAndOutAgainKeepsTheOffset)
{
    std::vector<Zoom> ladder = { out(64), out(48), out(32), out(24), out(16), out(12), out(8),
        out(6), out(4), out(3), out(2), in(1), in(2), in(3), in(4), in(6), in(8), in(12), in(16),
        in(24), in(32) };
    int wrong = 0;
    for (size_t i = 0; i + 1 < ladder.size(); ++i)
        for (const int pointer : { 0, 1, 5, 333 })
            for (int offset = 0; offset < 600; ++offset) {
                const long long there =
                    viewer::anchoredOffset(offset, pointer, ladder[i], ladder[i + 1]);
                ASSERT_LE(there, INT_MAX);
                wrong +=
                    viewer::anchoredOffset(int(there), pointer, ladder[i + 1], ladder[i]) != offset;
            }
    EXPECT_EQ(wrong, 0);
}

TEST(ViewerZoom, ZoomPanKeepsThePointWithinTheEdges)
{
    Pan pan;
    pan.setImage(100, 80);
    pan.setWindow(50, 40);
    int x = -1, y = -1;
    // Pixel (30, 20) under window pixel (10, 10) stays there at 4.
    pan.moveTo(20, 10);
    viewer::zoomPan(pan, in(1), in(4), 100, 80, 10, 10);
    EXPECT_EQ(pan.x(), 111);
    EXPECT_EQ(pan.y(), 71);
    ASSERT_TRUE(viewer::imagePixel(pan, in(4), 10, 10, x, y));
    EXPECT_EQ(x, 30);
    EXPECT_EQ(y, 20);
    // At the bottom-right edge the offset goes no further than the edges.
    pan.move(viewer::Move::End);
    viewer::zoomPan(pan, in(4), in(6), 100, 80, 49, 39);
    EXPECT_EQ(pan.x(), 550);
    EXPECT_EQ(pan.y(), 440);
    ASSERT_TRUE(viewer::imagePixel(pan, in(6), 49, 39, x, y));
    EXPECT_EQ(x, 99);
    EXPECT_EQ(y, 79);
    // At the top-left corner, zoomed in at its first pixel, it stays.
    pan.move(viewer::Move::Home);
    viewer::zoomPan(pan, in(6), in(8), 100, 80, 0, 0);
    EXPECT_EQ(pan.x(), 0);
    EXPECT_EQ(pan.y(), 0);
    // Zoomed out to an image smaller than the window: anchored at the corner.
    pan.moveTo(400, 300);
    viewer::zoomPan(pan, in(8), out(2), 100, 80, 25, 20);
    EXPECT_EQ(pan.x(), 0);
    EXPECT_EQ(pan.y(), 0);
    EXPECT_EQ(pan.shownWidth(), 50);
    EXPECT_EQ(pan.shownHeight(), 40);
    // Below the image at 1/2: y goes as far as the bottom edge lets it.
    pan.setWindow(30, 60);
    viewer::zoomPan(pan, out(2), in(1), 100, 80, 20, 30);
    EXPECT_EQ(pan.x(), 20);
    EXPECT_EQ(pan.y(), 20);
    viewer::zoomPan(pan, in(1), out(2), 100, 80, 20, 30);
    EXPECT_EQ(pan.x(), 0);
    EXPECT_EQ(pan.y(), 0);
}

TEST(ViewerZoom, TextAsTheOverlayWritesIt)
{
    EXPECT_EQ(text(in(1)), "1");
    EXPECT_EQ(text(in(3)), "3");
    EXPECT_EQ(text(in(32)), "32");
    EXPECT_EQ(text(out(4)), "1/4");
    EXPECT_EQ(text(out(3 << 20)), "1/3145728");
}

} // namespace
