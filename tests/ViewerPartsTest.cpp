// The viewer's parts that need no window: the grey levels of samples under
// the maximum-value rule and the stretch, the display buffer made through
// one lookup table, and the pan offset. The window tests (ViewerDepthTest.cpp,
// ViewerViewTest.cpp) show the same end to end.
#include "viewer/ViewerPan.h"
#include "viewer/ViewerShades.h"
#include "viewer/ViewerThreads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace {

using viewer::Mapping;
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
            viewer::levelTable<unsigned char>(maxValue, Mapping::MaxValue, {});
        ASSERT_EQ(table.size(), 256u);
        for (int s = 0; s < 256; ++s)
            EXPECT_EQ(table[size_t(s)], s) << "maximum value " << maxValue;
    }
}

TEST(ViewerLevels, TablesCoverEverySampleValue)
{
    const std::vector<unsigned char> narrow =
        viewer::levelTable<unsigned char>(15, Mapping::MaxValue, {});
    ASSERT_EQ(narrow.size(), 256u);
    EXPECT_EQ(narrow[5], 85);
    EXPECT_EQ(narrow[15], 255);
    EXPECT_EQ(narrow[16], 255);
    EXPECT_EQ(narrow[255], 255);
    const std::vector<unsigned char> wide =
        viewer::levelTable<uint16_t>(4095, Mapping::MaxValue, {});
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
            viewer::levelTable<uint16_t>(65535, Mapping::MinMax, Range{ c.low, c.high });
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
    EXPECT_EQ(viewer::levelTable<unsigned char>(100, Mapping::MinMax, Range{ 77, 77 }),
        viewer::levelTable<unsigned char>(100, Mapping::MaxValue, {}));
    EXPECT_EQ(viewer::levelTable<uint16_t>(1000, Mapping::MinMax, Range{ 0, 0 }),
        viewer::levelTable<uint16_t>(1000, Mapping::MaxValue, {}));
}

// The range min..max stretches, as the histogram gives it.
TEST(ViewerLevels, RangeIsTheSmallestAndLargestSample)
{
    const auto range = [](const auto& samples, size_t count) {
        return viewer::countedRange(viewer::histogram(samples.data(), count));
    };
    const std::vector<uint16_t> wide = { 1500, 65535, 3, 70, 3 };
    const Range r = range(wide, wide.size());
    EXPECT_EQ(r.low, 3);
    EXPECT_EQ(r.high, 65535);
    const std::vector<unsigned char> narrow = { 9, 9, 9 };
    const Range flat = range(narrow, narrow.size());
    EXPECT_EQ(flat.low, 9);
    EXPECT_EQ(flat.high, 9);
    const Range none = range(narrow, 0);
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
    EXPECT_EQ(shades.make(full.data(), full.size(), 255, Mapping::MaxValue), full.data());
    EXPECT_EQ(shades.make(full.data(), full.size(), 255, Mapping::MinMax), full.data());

    const std::vector<unsigned char> dim = { 0, 5, 15, 200 };
    Shades other;
    const unsigned char* pixels = other.make(dim.data(), dim.size(), 15, Mapping::MaxValue);
    ASSERT_NE(pixels, nullptr);
    EXPECT_NE(pixels, dim.data());
    EXPECT_EQ(drawn(pixels, dim.size()), (std::vector<unsigned char>{ 0, 85, 255, 255 }));
    EXPECT_EQ(dim, (std::vector<unsigned char>{ 0, 5, 15, 200 })) << "the image changed";
}

TEST(ViewerShades, StretchOnAndOffAgain)
{
    const std::vector<uint16_t> depth = { 1000, 1500, 2000, 1250 };
    Shades shades;
    const unsigned char* plain = shades.make(depth.data(), depth.size(), 65535, Mapping::MaxValue);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(drawn(plain, depth.size()), (std::vector<unsigned char>{ 4, 6, 8, 5 }));
    const unsigned char* stretched =
        shades.make(depth.data(), depth.size(), 65535, Mapping::MinMax);
    ASSERT_NE(stretched, nullptr);
    // 1250: 250 x 255 / 1000 = 63.75.
    EXPECT_EQ(drawn(stretched, depth.size()), (std::vector<unsigned char>{ 0, 128, 255, 64 }));
    const unsigned char* back = shades.make(depth.data(), depth.size(), 65535, Mapping::MaxValue);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(drawn(back, depth.size()), (std::vector<unsigned char>{ 4, 6, 8, 5 }));
}

// The range belongs to one image: the next image's stretch uses its own.
TEST(ViewerShades, NextImageStretchesByItsOwnRange)
{
    const std::vector<unsigned char> first = { 100, 140 };
    const std::vector<unsigned char> second = { 0, 20, 40 };
    Shades shades;
    ASSERT_NE(shades.make(first.data(), first.size(), 255, Mapping::MinMax), nullptr);
    shades.forget();
    const unsigned char* pixels = shades.make(second.data(), second.size(), 255, Mapping::MinMax);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(drawn(pixels, second.size()), (std::vector<unsigned char>{ 0, 128, 255 }));
}

// The viewer fills the display buffer of its first image on another thread:
// prepare gives the pixels, fill fills them, once.
TEST(ViewerShades, PreparedPixelsAreFilledByFill)
{
    const std::vector<uint16_t> depth = { 0, 4095, 2048, 1 };
    Shades shades;
    const unsigned char* pixels =
        shades.prepare(depth.data(), depth.size(), 4095, Mapping::MaxValue);
    ASSERT_NE(pixels, nullptr);
    EXPECT_TRUE(shades.unfilled());
    shades.fill();
    EXPECT_FALSE(shades.unfilled());
    EXPECT_EQ(drawn(pixels, depth.size()), (std::vector<unsigned char>{ 0, 255, 128, 0 }));
    // The image's own samples need no filling.
    const std::vector<unsigned char> full = { 3, 2, 1 };
    EXPECT_EQ(shades.prepare(full.data(), full.size(), 255, Mapping::MaxValue), full.data());
    EXPECT_FALSE(shades.unfilled());
}

// An image without samples (0 x N) may have no buffer at all; it still gets
// pixels to draw, none of them, never the null that means no memory.
TEST(ViewerShades, ImageWithoutSamplesHasPixels)
{
    Shades shades;
    EXPECT_NE(shades.make(static_cast<const unsigned char*>(nullptr), 0, 255, Mapping::MaxValue),
        nullptr);
    EXPECT_NE(
        shades.make(static_cast<const uint16_t*>(nullptr), 0, 1023, Mapping::MinMax), nullptr);
}

// ---------------------------------------------------------------------------
// Mappings

TEST(ViewerMappings, F2CyclesThroughTheThreeMappings)
{
    EXPECT_EQ(viewer::nextMapping(Mapping::MaxValue), Mapping::MinMax);
    EXPECT_EQ(viewer::nextMapping(Mapping::MinMax), Mapping::Robust);
    EXPECT_EQ(viewer::nextMapping(Mapping::Robust), Mapping::MaxValue);
    EXPECT_STREQ(viewer::mappingLabel(Mapping::MaxValue), "");
    EXPECT_STREQ(viewer::mappingLabel(Mapping::MinMax), "stretch min-max");
    EXPECT_STREQ(viewer::mappingLabel(Mapping::Robust), "stretch 0.5-99.5%");
}

// A window/level drag: right doubles the width every 100 pixels, left
// halves it, down moves the centre up by the starting width every 100
// pixels; within 0..top and at least 1 wide.
TEST(ViewerMappings, WindowLevelDragMovesAndScalesTheWindow)
{
    struct Case {
        Range start;
        int dx, dy, top;
        Range window;
    };
    for (const Case c : { Case{ { 0, 255 }, -100, 0, 255, { 64, 192 } },
             Case{ { 100, 200 }, 0, 100, 65535, { 200, 300 } },
             Case{ { 1000, 2000 }, 100, -50, 65535, { 0, 2000 } },
             Case{ { 200, 250 }, 0, 100, 255, { 205, 255 } },
             Case{ { 10, 20 }, 0, -1000, 255, { 0, 10 } },
             Case{ { 0, 255 }, 300, 0, 255, { 0, 255 } },
             Case{ { 100, 102 }, -1000, 0, 255, { 101, 102 } } }) {
        const Range r = viewer::draggedWindow(c.start, c.dx, c.dy, c.top);
        EXPECT_EQ(r.low, c.window.low)
            << c.start.low << ".." << c.start.high << " " << c.dx << "," << c.dy;
        EXPECT_EQ(r.high, c.window.high)
            << c.start.low << ".." << c.start.high << " " << c.dx << "," << c.dy;
    }
}

// A wide image opens in the robust stretch, an 8-bit one (and one without
// samples) under the maximum-value rule.
TEST(ViewerMappings, WideImagesOpenInTheRobustStretch)
{
    EXPECT_EQ(viewer::openingMapping(255, 100), Mapping::MaxValue);
    EXPECT_EQ(viewer::openingMapping(1, 100), Mapping::MaxValue);
    EXPECT_EQ(viewer::openingMapping(256, 100), Mapping::Robust);
    EXPECT_EQ(viewer::openingMapping(65535, 1), Mapping::Robust);
    EXPECT_EQ(viewer::openingMapping(65535, 0), Mapping::MaxValue);
}

// The robust range worked out apart from the code: the counted samples
// sorted, and the percentile p (in thousandths) of N of them the one at rank
// ceil(p x N / 1000), counting from 1. False when none is counted.
template <class Sample>
bool referenceRobust(const std::vector<Sample>& samples, int maxValue, Range& range)
{
    const int white = maxValue <= 0 ? 255 : maxValue;
    std::vector<int> counted;
    for (const Sample s : samples)
        if (s != 0 && s != white)
            counted.push_back(s);
    if (counted.empty())
        return false;
    std::sort(counted.begin(), counted.end());
    const size_t n = counted.size();
    range.low = counted[(5 * n + 999) / 1000 - 1];
    range.high = counted[(995 * n + 999) / 1000 - 1];
    return true;
}

// The level of s under the stretch of low..high, from expectedLevel.
int expectedStretch(int s, int low, int high)
{
    return s <= low ? 0 : expectedLevel(s - low, high - low);
}

// Each of the three mappings of one image, pixel by pixel against the
// reference, with the mapping in force that each gives.
template <class Sample>
void expectMappings(
    Shades& shades, const std::vector<Sample>& samples, int maxValue, Mapping robustInForce)
{
    Range robust;
    const bool counted = referenceRobust(samples, maxValue, robust);
    const int low = *std::min_element(samples.begin(), samples.end());
    const int high = *std::max_element(samples.begin(), samples.end());
    for (const Mapping mapping : { Mapping::MaxValue, Mapping::MinMax, Mapping::Robust }) {
        SCOPED_TRACE(std::string("mapping ") + viewer::mappingLabel(mapping));
        const unsigned char* pixels =
            shades.make(samples.data(), samples.size(), maxValue, mapping);
        ASSERT_NE(pixels, nullptr);
        Mapping inForce = mapping;
        if (mapping == Mapping::Robust)
            inForce = robustInForce;
        else if (mapping == Mapping::MinMax && low == high)
            inForce = Mapping::MaxValue;
        EXPECT_EQ(shades.inForce(), inForce);
        int wrong = 0;
        for (size_t i = 0; i < samples.size(); ++i) {
            const int s = samples[i];
            int want = 0;
            if (inForce == Mapping::MaxValue)
                want = maxValue <= 0 ? std::min(s, 255) : expectedLevel(s, maxValue);
            else if (inForce == Mapping::MinMax)
                want = expectedStretch(s, low, high);
            else
                want = expectedStretch(s, robust.low, robust.high);
            wrong += pixels[i] != want;
        }
        EXPECT_EQ(wrong, 0);
    }
    EXPECT_EQ(shades.range().low, low);
    EXPECT_EQ(shades.range().high, high);
    if (counted) {
        EXPECT_EQ(shades.robust().low, robust.low);
        EXPECT_EQ(shades.robust().high, robust.high);
    }
}

std::vector<uint16_t> counting(int from, int to)
{
    std::vector<uint16_t> v;
    for (int s = from; s <= to; ++s)
        v.push_back(uint16_t(s));
    return v;
}

// The percentile rule: the range by hand, the reference agreeing, and each
// mapping's levels.
TEST(ViewerMappings, RobustRangeIsTheNearestRankPercentiles)
{
    struct Case {
        const char* name;
        std::vector<uint16_t> samples;
        int maxValue;
        bool wide;
        bool counted;
        Range want;
        Mapping inForce;
    };
    const Case cases[] = {
        { "three samples", { 10, 30, 20 }, 255, false, true, { 10, 30 }, Mapping::Robust },
        { "ties", { 5, 7, 5, 5, 5 }, 255, false, true, { 5, 7 }, Mapping::Robust },
        // 200 samples: the top one is the 0.5 % above 99.5 %; of 201, the
        // lowest is below 0.5 % too (1.005 samples).
        { "200 samples", counting(1, 200), 1000, true, true, { 1, 199 }, Mapping::Robust },
        { "201 samples", counting(1, 201), 1000, true, true, { 2, 200 }, Mapping::Robust },
        { "all 0 or the maximum value", { 0, 255, 0, 255 }, 255, false, false, {},
            Mapping::MinMax },
        { "all 0 or the maximum value, 16-bit", { 4095, 0, 4095 }, 4095, true, false, {},
            Mapping::MinMax },
        { "all 0", { 0, 0 }, 255, false, false, {}, Mapping::MaxValue },
        { "one sample counted", { 0, 77, 255, 0 }, 255, false, true, { 77, 77 },
            Mapping::MaxValue },
        { "one value counted, 16-bit", { 0, 900, 900, 65535 }, 65535, true, true, { 900, 900 },
            Mapping::MaxValue },
        // Samples as they stand: 255 is the white left out.
        { "maximum value 0", { 0, 255, 3, 9 }, 0, false, true, { 3, 9 }, Mapping::Robust },
        { "maximum value -1", { 255, 40, 1, 255 }, -1, false, true, { 1, 40 }, Mapping::Robust },
        // Samples above the maximum value are neither 0 nor it: counted.
        { "above the maximum value", { 0, 100, 50, 200 }, 100, false, true, { 50, 200 },
            Mapping::Robust },
        { "above the maximum value, 16-bit", { 1000, 300, 5000, 0 }, 1000, true, true,
            { 300, 5000 }, Mapping::Robust },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Range ref;
        ASSERT_EQ(referenceRobust(c.samples, c.maxValue, ref), c.counted);
        Range got{ -1, -1 };
        Shades shades;
        if (c.wide) {
            EXPECT_EQ(viewer::robustRange(
                          viewer::histogram(c.samples.data(), c.samples.size()), c.maxValue, got),
                c.counted);
            expectMappings(shades, c.samples, c.maxValue, c.inForce);
        } else {
            const std::vector<unsigned char> narrow(c.samples.begin(), c.samples.end());
            EXPECT_EQ(viewer::robustRange(
                          viewer::histogram(narrow.data(), narrow.size()), c.maxValue, got),
                c.counted);
            expectMappings(shades, narrow, c.maxValue, c.inForce);
        }
        if (c.counted) {
            EXPECT_EQ(ref.low, c.want.low);
            EXPECT_EQ(ref.high, c.want.high);
            EXPECT_EQ(got.low, c.want.low);
            EXPECT_EQ(got.high, c.want.high);
        }
        EXPECT_EQ(shades.inForce(), c.inForce);
    }
}

// A depth image: 1000..2000 with a patch of 0 (no reading) and a few pixels
// of 65535 (saturated). Min..max spends its levels on the gap between 2000
// and 65535; robust uses all of 0..255 on the readings.
TEST(ViewerMappings, DepthImageStretchesToTheFullRange)
{
    const int width = 640, height = 480;
    std::vector<uint16_t> depth(size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            depth[size_t(y) * width + x] = uint16_t(1000 + (x * 3 + y * 7) % 1001);
    for (int y = 100; y < 120; ++y)
        for (int x = 200; x < 220; ++x)
            depth[size_t(y) * width + x] = 0;
    for (int k = 0; k < 5; ++k)
        depth[size_t(k) * 50000 + 7] = 65535;
    Shades shades;
    expectMappings(shades, depth, 65535, Mapping::Robust);
    const unsigned char* pixels = shades.make(depth.data(), depth.size(), 65535, Mapping::Robust);
    ASSERT_NE(pixels, nullptr);
    const auto levels = std::minmax_element(pixels, pixels + depth.size());
    EXPECT_EQ(*levels.first, 0);
    EXPECT_EQ(*levels.second, 255);
    // Under min..max the readings take a few levels only.
    const unsigned char* minMax = shades.make(depth.data(), depth.size(), 65535, Mapping::MinMax);
    EXPECT_LE(*std::max_element(minMax + 300 * width, minMax + 301 * width), 8);
    // The next image has its own histogram.
    shades.forget();
    const std::vector<uint16_t> next = { 0, 40000, 50000, 65535 };
    expectMappings(shades, next, 65535, Mapping::Robust);
}

// The passes split over threads give what one plain pass gives, at every
// split and at the size where the default starts threads.
TEST(ViewerMappings, PassesOverThreadsAgreeWithOnePlainPass)
{
    std::vector<uint16_t> wide(3u << 20);
    uint32_t x = 12345;
    for (uint16_t& s : wide) {
        x = x * 1103515245u + 12345u;
        s = uint16_t((x >> 16) % 3000 + (x >> 31) * 60000);
    }
    const std::vector<unsigned char> narrow(wide.begin(), wide.end());
    std::vector<uint32_t> wideCounts(65536), narrowCounts(256);
    for (size_t i = 0; i < wide.size(); ++i) {
        ++wideCounts[wide[i]];
        ++narrowCounts[narrow[i]];
    }
    const std::vector<unsigned char> table =
        viewer::levelTable<uint16_t>(4000, Mapping::MaxValue, {});
    for (const unsigned threads : { 0u, 1u, 2u, 3u, 8u }) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        EXPECT_EQ(viewer::histogram(wide.data(), wide.size(), threads), wideCounts);
        EXPECT_EQ(viewer::histogram(narrow.data(), narrow.size(), threads), narrowCounts);
        // A few samples over many threads.
        EXPECT_EQ(
            viewer::histogram(narrow.data(), 5, threads), viewer::histogram(narrow.data(), 5, 1));
        std::vector<unsigned char> out(wide.size(), 1);
        viewer::applyTable(table.data(), wide.data(), wide.size(), out.data(), threads);
        int wrong = 0;
        for (size_t i = 0; i < wide.size(); ++i)
            wrong += out[i] != table[wide[i]];
        EXPECT_EQ(wrong, 0);
    }
    EXPECT_EQ(viewer::passThreads(1000), 1u);
    EXPECT_EQ(viewer::passThreads((1u << 20) - 1), 1u);
    EXPECT_LE(viewer::passThreads(64u << 20), 8u);
    EXPECT_EQ(viewer::passThreads(64u << 20, 1), 1u);
}

// The worker threads serve passes from several threads at once, and a pass
// started inside a part of another: every unit of every pass is worked once,
// by the part whose bounds hold it.
TEST(ViewerParts, PassesFromManyThreadsAndWithinPartsCoverEveryUnitOnce)
{
    constexpr size_t count = 10007;
    constexpr unsigned parts = 7;
    const auto pass = [&](std::vector<int>& seen, bool nested) {
        viewer::splitWork(count, parts, 16, [&](size_t begin, size_t end, unsigned part) {
            EXPECT_EQ(begin, size_t(count * part / parts) / 16 * 16);
            for (size_t i = begin; i < end; ++i)
                ++seen[i];
            if (nested && part == 3) {
                std::vector<int> inner(count, 0);
                viewer::splitWork(count, parts, 1, [&](size_t b, size_t e, unsigned) {
                    for (size_t i = b; i < e; ++i)
                        ++inner[i];
                });
                EXPECT_EQ(std::count(inner.begin(), inner.end(), 1), std::ptrdiff_t(count));
            }
        });
    };
    std::vector<std::vector<int>> seen(6, std::vector<int>(count, 0));
    std::vector<std::thread> callers;
    for (size_t c = 0; c < seen.size(); ++c)
        callers.emplace_back([&, c] {
            for (int round = 0; round < 50; ++round)
                pass(seen[c], c % 2 == 1);
        });
    for (std::thread& caller : callers)
        caller.join();
    for (const std::vector<int>& s : seen)
        EXPECT_EQ(std::count(s.begin(), s.end(), 50), std::ptrdiff_t(count));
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
