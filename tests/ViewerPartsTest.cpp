// The viewer's parts that need no window: the grey levels of samples under
// the maximum-value rule and the stretch, the display buffer made through
// one lookup table, and the pan offset. The window tests (ViewerDepthTest.cpp,
// ViewerViewTest.cpp) show the same end to end.
#include "ViewerPan.h"
#include "ViewerShades.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using viewer::Move;
using viewer::Pan;
using viewer::Range;
using viewer::Shades;

// round(s x 255 / maxValue) with halves up, worked out from the remainder
// rather than from one division: white from the maximum value on.
int expectedLevel(int s, int maxValue)
{
    if (s >= maxValue)
        return 255;
    const long long product = 255LL * s;
    const long long level = product / maxValue;
    return int(2 * (product - level * maxValue) >= maxValue ? level + 1 : level);
}

// Maximum values with exact halves (2, 10, 510, 1000), with none (255,
// 65535), the limits of both records and a few in between.
const int maxValues[] = { 1, 2, 3, 10, 15, 100, 128, 254, 255, 256, 510, 1000, 1023, 4095, 32767,
    65534, 65535 };

TEST(ViewerLevels, MaximumValueRuleIsExactAndWhiteAboveTheMaximum)
{
    for (const int maxValue : maxValues) {
        SCOPED_TRACE("maximum value " + std::to_string(maxValue));
        int wrong = 0;
        for (int s = 0; s <= 65535; ++s)
            wrong += viewer::maxValueLevel(s, maxValue) != expectedLevel(s, maxValue);
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(viewer::maxValueLevel(0, maxValue), 0);
        EXPECT_EQ(viewer::maxValueLevel(maxValue, maxValue), 255);
    }
    // Halves go up: 1 of 2 is 127.5, 300 of 1000 is 76.5.
    EXPECT_EQ(viewer::maxValueLevel(1, 2), 128);
    EXPECT_EQ(viewer::maxValueLevel(300, 1000), 77);
    EXPECT_EQ(viewer::maxValueLevel(299, 1000), 76);
}

// A maximum value of 0 or below (the 8-bit record keeps such headers) leaves
// the samples as they stand.
TEST(ViewerLevels, MaximumValueOfZeroOrBelowLeavesSamplesAsTheyStand)
{
    for (const int maxValue : { 0, -1, -32768 }) {
        const std::vector<unsigned char> table =
            viewer::levelTable<unsigned char>(maxValue, false, {});
        ASSERT_EQ(table.size(), 256u);
        for (int s = 0; s < 256; ++s)
            EXPECT_EQ(table[size_t(s)], s) << "maximum value " << maxValue;
    }
}

TEST(ViewerLevels, TablesCoverEverySampleValue)
{
    const std::vector<unsigned char> narrow = viewer::levelTable<unsigned char>(15, false, {});
    ASSERT_EQ(narrow.size(), 256u);
    EXPECT_EQ(narrow[5], 85);
    EXPECT_EQ(narrow[15], 255);
    EXPECT_EQ(narrow[16], 255);
    EXPECT_EQ(narrow[255], 255);
    const std::vector<unsigned char> wide = viewer::levelTable<uint16_t>(4095, false, {});
    ASSERT_EQ(wide.size(), 65536u);
    for (int s = 0; s <= 65535; s += 97)
        EXPECT_EQ(wide[size_t(s)], expectedLevel(s, 4095)) << s;
    EXPECT_EQ(wide[65535], 255);
}

TEST(ViewerLevels, StretchMapsTheRangeToBlackAndWhiteExactly)
{
    struct Case {
        int low, high;
    };
    for (const Case c : { Case{ 100, 140 }, Case{ 1000, 2000 }, Case{ 0, 1 }, Case{ 7, 9 },
             Case{ 0, 65535 }, Case{ 65534, 65535 } }) {
        SCOPED_TRACE(std::to_string(c.low) + ".." + std::to_string(c.high));
        const std::vector<unsigned char> table =
            viewer::levelTable<uint16_t>(65535, true, Range{ c.low, c.high });
        int wrong = 0;
        for (int s = c.low; s <= c.high; ++s)
            wrong += table[size_t(s)] != expectedLevel(s - c.low, c.high - c.low);
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(table[size_t(c.low)], 0);
        EXPECT_EQ(table[size_t(c.high)], 255);
    }
    // Outside the range (never met in the image it was found in).
    EXPECT_EQ(viewer::stretchLevel(99, 100, 140), 0);
    EXPECT_EQ(viewer::stretchLevel(141, 100, 140), 255);
    // (120 - 100) x 255 / 40 is 127.5: up.
    EXPECT_EQ(viewer::stretchLevel(120, 100, 140), 128);
}

// A flat image has no range to stretch: it shows as under the maximum-value
// rule.
TEST(ViewerLevels, FlatImageStretchesToTheMaximumValueRule)
{
    EXPECT_EQ(viewer::levelTable<unsigned char>(100, true, Range{ 77, 77 }),
        viewer::levelTable<unsigned char>(100, false, {}));
    EXPECT_EQ(viewer::levelTable<uint16_t>(1000, true, Range{ 0, 0 }),
        viewer::levelTable<uint16_t>(1000, false, {}));
}

TEST(ViewerLevels, RangeIsTheSmallestAndLargestSample)
{
    const std::vector<uint16_t> wide = { 1500, 65535, 3, 70, 3 };
    const Range r = viewer::sampleRange(wide.data(), wide.size());
    EXPECT_EQ(r.low, 3);
    EXPECT_EQ(r.high, 65535);
    const std::vector<unsigned char> narrow = { 9, 9, 9 };
    const Range flat = viewer::sampleRange(narrow.data(), narrow.size());
    EXPECT_EQ(flat.low, 9);
    EXPECT_EQ(flat.high, 9);
    const Range none = viewer::sampleRange(narrow.data(), 0);
    EXPECT_EQ(none.low, 0);
    EXPECT_EQ(none.high, 0);
}

std::vector<unsigned char> drawn(const unsigned char* pixels, size_t count)
{
    return std::vector<unsigned char>(pixels, pixels + count);
}

// 8-bit images with maximum value 255 are drawn from their own buffer, under
// no stretch and under a stretch that changes nothing; every other rule
// draws from the display buffer.
TEST(ViewerShades, EightBitMaximum255IsDrawnFromTheImagesOwnBuffer)
{
    const std::vector<unsigned char> full = { 0, 17, 255, 128 };
    Shades shades;
    EXPECT_EQ(shades.make(full.data(), full.size(), 255, false), full.data());
    EXPECT_EQ(shades.make(full.data(), full.size(), 255, true), full.data());

    const std::vector<unsigned char> dim = { 0, 5, 15, 200 };
    Shades other;
    const unsigned char* pixels = other.make(dim.data(), dim.size(), 15, false);
    ASSERT_NE(pixels, nullptr);
    EXPECT_NE(pixels, dim.data());
    EXPECT_EQ(drawn(pixels, dim.size()), (std::vector<unsigned char>{ 0, 85, 255, 255 }));
    EXPECT_EQ(dim, (std::vector<unsigned char>{ 0, 5, 15, 200 })) << "the image changed";
}

TEST(ViewerShades, StretchOnAndOffAgain)
{
    const std::vector<uint16_t> depth = { 1000, 1500, 2000, 1250 };
    Shades shades;
    const unsigned char* plain = shades.make(depth.data(), depth.size(), 65535, false);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(drawn(plain, depth.size()), (std::vector<unsigned char>{ 4, 6, 8, 5 }));
    const unsigned char* stretched = shades.make(depth.data(), depth.size(), 65535, true);
    ASSERT_NE(stretched, nullptr);
    // 1250: 250 x 255 / 1000 = 63.75.
    EXPECT_EQ(drawn(stretched, depth.size()), (std::vector<unsigned char>{ 0, 128, 255, 64 }));
    const unsigned char* back = shades.make(depth.data(), depth.size(), 65535, false);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(drawn(back, depth.size()), (std::vector<unsigned char>{ 4, 6, 8, 5 }));
}

// The range belongs to one image: the next image's stretch uses its own.
TEST(ViewerShades, NextImageStretchesByItsOwnRange)
{
    const std::vector<unsigned char> first = { 100, 140 };
    const std::vector<unsigned char> second = { 0, 20, 40 };
    Shades shades;
    ASSERT_NE(shades.make(first.data(), first.size(), 255, true), nullptr);
    shades.forget();
    const unsigned char* pixels = shades.make(second.data(), second.size(), 255, true);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(drawn(pixels, second.size()), (std::vector<unsigned char>{ 0, 128, 255 }));
}

// The viewer fills the display buffer of its first image on another thread:
// prepare gives the pixels, fill fills them, once.
TEST(ViewerShades, PreparedPixelsAreFilledByFill)
{
    const std::vector<uint16_t> depth = { 0, 4095, 2048, 1 };
    Shades shades;
    const unsigned char* pixels = shades.prepare(depth.data(), depth.size(), 4095, false);
    ASSERT_NE(pixels, nullptr);
    EXPECT_TRUE(shades.unfilled());
    shades.fill();
    EXPECT_FALSE(shades.unfilled());
    EXPECT_EQ(drawn(pixels, depth.size()), (std::vector<unsigned char>{ 0, 255, 128, 0 }));
    // The image's own samples need no filling.
    const std::vector<unsigned char> full = { 3, 2, 1 };
    EXPECT_EQ(shades.prepare(full.data(), full.size(), 255, false), full.data());
    EXPECT_FALSE(shades.unfilled());
}

// An image without samples (0 x N) may have no buffer at all; it still gets
// pixels to draw, none of them, never the null that means no memory.
TEST(ViewerShades, ImageWithoutSamplesHasPixels)
{
    Shades shades;
    EXPECT_NE(shades.make(static_cast<const unsigned char*>(nullptr), 0, 255, false), nullptr);
    EXPECT_NE(shades.make(static_cast<const uint16_t*>(nullptr), 0, 1023, true), nullptr);
}

// ---------------------------------------------------------------------------
// Pan

struct Offset {
    int x, y;
};

void expectOffset(const Pan& pan, Offset want, const std::string& step)
{
    EXPECT_EQ(pan.x(), want.x) << step;
    EXPECT_EQ(pan.y(), want.y) << step;
}

// A window of 120 x 90 over an image of 300 x 200: steps of 16 (a tenth of
// the window is less), a page of 90, edges at 180 and 110.
TEST(ViewerPan, MovesStayWithinTheImage)
{
    Pan pan;
    pan.setImage(300, 200);
    pan.setWindow(120, 90);
    expectOffset(pan, { 0, 0 }, "start");
    EXPECT_FALSE(pan.move(Move::Left));
    EXPECT_FALSE(pan.move(Move::Up));
    EXPECT_FALSE(pan.move(Move::PageUp));
    EXPECT_FALSE(pan.move(Move::Home));
    struct Step {
        Move move;
        Offset after;
        const char* name;
    };
    const Step steps[] = {
        { Move::Right, { 16, 0 }, "Right" },
        { Move::Down, { 16, 16 }, "Down" },
        { Move::PageDown, { 16, 106 }, "Page Down" },
        { Move::PageDown, { 16, 110 }, "Page Down to the bottom edge" },
        { Move::PageUp, { 16, 20 }, "Page Up" },
        { Move::Left, { 0, 20 }, "Left" },
        { Move::End, { 180, 110 }, "End" },
        { Move::Up, { 180, 94 }, "Up" },
        { Move::Home, { 0, 0 }, "Home" },
    };
    for (const Step& s : steps) {
        EXPECT_TRUE(pan.move(s.move)) << s.name;
        expectOffset(pan, s.after, s.name);
    }
    pan.move(Move::End);
    EXPECT_FALSE(pan.move(Move::Right)) << "at the right edge";
    EXPECT_FALSE(pan.move(Move::Down)) << "at the bottom edge";
    EXPECT_FALSE(pan.move(Move::End));
    EXPECT_EQ(pan.shownWidth(), 120);
    EXPECT_EQ(pan.shownHeight(), 90);
}

TEST(ViewerPan, StepIsATenthOfTheWindowAndAtLeast16)
{
    Pan pan;
    pan.setImage(5000, 5000);
    pan.setWindow(1000, 150);
    pan.move(Move::Right);
    pan.move(Move::Down);
    expectOffset(pan, { 100, 16 }, "a step");
    pan.setWindow(170, 1700);
    pan.move(Move::Right);
    pan.move(Move::Down);
    expectOffset(pan, { 117, 186 }, "a step in the resized window");
}

// A window as large as the image or larger anchors it at the top-left
// corner in that direction; the other direction still pans.
TEST(ViewerPan, LargerWindowAnchorsTheImage)
{
    Pan pan;
    pan.setImage(100, 400);
    pan.setWindow(150, 100);
    for (const Move m : { Move::Right, Move::End, Move::Left }) {
        pan.move(m);
        EXPECT_EQ(pan.x(), 0);
    }
    pan.move(Move::End);
    expectOffset(pan, { 0, 300 }, "End");
    EXPECT_EQ(pan.shownWidth(), 100);
    // A window grown past the image brings the view back within its edges.
    pan.setWindow(150, 350);
    expectOffset(pan, { 0, 50 }, "taller window");
    pan.setWindow(150, 500);
    expectOffset(pan, { 0, 0 }, "window taller than the image");
    EXPECT_EQ(pan.shownHeight(), 400);
    EXPECT_FALSE(pan.move(Move::PageDown));
    // A new image starts at its top-left corner.
    pan.setWindow(50, 50);
    pan.move(Move::End);
    pan.setImage(100, 400);
    expectOffset(pan, { 0, 0 }, "new image");
}

TEST(ViewerPan, DragOffsetsAreBroughtWithinTheEdges)
{
    Pan pan;
    pan.setImage(300, 200);
    pan.setWindow(120, 90);
    EXPECT_TRUE(pan.moveTo(50, 40));
    expectOffset(pan, { 50, 40 }, "inside");
    EXPECT_FALSE(pan.moveTo(50, 40));
    EXPECT_TRUE(pan.moveTo(-1000, 5000));
    expectOffset(pan, { 0, 110 }, "past two edges");
    // Offsets and moves as far as an int reaches do not overflow.
    pan.setImage(2147483647, 1);
    EXPECT_TRUE(pan.moveTo(2147483647LL + 1000, 0));
    expectOffset(pan, { 2147483647 - 120, 0 }, "the widest image");
    EXPECT_FALSE(pan.move(Move::Right));
}

TEST(ViewerPan, ImagePixelUnderThePointer)
{
    Pan pan;
    pan.setImage(300, 200);
    pan.setWindow(120, 90);
    pan.moveTo(30, 20);
    int x = -1, y = -1;
    ASSERT_TRUE(pan.imagePixel(0, 0, x, y));
    EXPECT_EQ(x, 30);
    EXPECT_EQ(y, 20);
    ASSERT_TRUE(pan.imagePixel(119, 89, x, y));
    EXPECT_EQ(x, 149);
    EXPECT_EQ(y, 109);
    EXPECT_FALSE(pan.imagePixel(120, 5, x, y));
    EXPECT_FALSE(pan.imagePixel(5, -1, x, y));
    // Beside and below a small image the window shows none.
    pan.setImage(40, 30);
    EXPECT_TRUE(pan.imagePixel(39, 29, x, y));
    EXPECT_FALSE(pan.imagePixel(40, 0, x, y));
    EXPECT_FALSE(pan.imagePixel(0, 30, x, y));
}

} // namespace
