// The viewer's figures of a part of an image (ViewerStatistics.h): exact
// means and population standard deviations from counts of each value, the
// two lines of a region, the counts of a rectangle over threads, and the
// zoom-out pointer line's block mean.
#include "viewer/ViewerStatistics.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace {

using viewer::Rectangle;

struct StatisticsCase {
    const char* name;
    std::vector<std::pair<size_t, uint64_t>> counted; // value, count
    int maxValue;
    std::vector<std::string> lines;
};

std::ostream& operator<<(std::ostream& os, const StatisticsCase& c) { return os << c.name; }

std::vector<uint64_t> countsOf(const std::vector<std::pair<size_t, uint64_t>>& counted)
{
    std::vector<uint64_t> counts(65536, 0);
    for (const auto& c : counted)
        counts[c.first] += c.second;
    return counts;
}

const Rectangle region{ 3, 4, 5, 6 };
const uint64_t huge = uint64_t(1) << 40;

// The lines of a region for counts worked out by hand: nothing left after
// leaving out 0 and the maximum value, all holes, one sample, the largest
// sums (2^40 samples of each end of the 16-bit range, whose sums of squares
// pass 64 bits), a deviation that rounds up at the half.
const StatisticsCase statisticsCases[] = {
    { "only holes and saturation", { { 0, 3 }, { 65535, 2 } }, 65535,
        { "region 3,4 5x6: 5 samples  mean 26214.0  std 32105.5  min 0  max 65535",
            "without 0 and 65535: 0 samples (3 of 0, 2 of 65535)" } },
    { "all holes", { { 0, 30 } }, 4095,
        { "region 3,4 5x6: 30 samples  mean 0.0  std 0.0  min 0  max 0",
            "without 0 and 4095: 0 samples (30 of 0, 0 of 4095)" } },
    { "one sample", { { 1485, 1 } }, 65535,
        { "region 3,4 5x6: 1 samples  mean 1485.0  std 0.0  min 1485  max 1485",
            "without 0 and 65535: 1 samples (0 of 0, 0 of 65535)  mean 1485.0  std 0.0  min 1485  "
            "max 1485" } },
    { "the largest sums", { { 0, huge }, { 65535, huge }, { 65534, huge }, { 1, huge } }, 65535,
        { "region 3,4 5x6: 4398046511104 samples  mean 32767.5  std 32767.0  min 0  max 65535",
            "without 0 and 65535: 2199023255552 samples (1099511627776 of 0, 1099511627776 of "
            "65535)  mean 32767.5  std 32766.5  min 1  max 65534" } },
    // 1 and 2: mean 1.5, std 0.5.
    { "halves round up", { { 1, 1 }, { 2, 1 }, { 255, 1 } }, 255,
        { "region 3,4 5x6: 3 samples  mean 86.0  std 119.5  min 1  max 255",
            "without 0 and 255: 2 samples (0 of 0, 1 of 255)  mean 1.5  std 0.5  min 1  max 2" } },
};

class ViewerStatistics : public ::testing::TestWithParam<StatisticsCase> { };

TEST_P(ViewerStatistics, RegionLines)
{
    const StatisticsCase& c = GetParam();
    std::vector<uint64_t> counts = countsOf(c.counted);
    if (c.maxValue <= 255)
        counts.resize(256);
    EXPECT_EQ(viewer::regionLines(region, counts, c.maxValue), c.lines);
}

INSTANTIATE_TEST_SUITE_P(Cases, ViewerStatistics, ::testing::ValuesIn(statisticsCases),
    [](const ::testing::TestParamInfo<StatisticsCase>& info) {
        std::string name;
        for (const char* p = info.param.name; *p; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

// A rectangle's counts split over threads are its counts one by one, and the
// rectangle of two corners is the same in either order.
TEST(ViewerStatisticsParts, RegionCountsOverThreadsCountEverySampleOnce)
{
    const int w = 2048, h = 1100;
    std::vector<uint16_t> px(size_t(w) * h);
    for (size_t i = 0; i < px.size(); ++i)
        px[i] = static_cast<uint16_t>((i * 2654435761u) >> 7);
    const Rectangle r = viewer::spanned(2040, 1090, 3, 5);
    EXPECT_EQ(r.x, 3);
    EXPECT_EQ(r.y, 5);
    EXPECT_EQ(r.width, 2038);
    EXPECT_EQ(r.height, 1086);
    std::vector<uint64_t> expected(65536, 0);
    for (int y = r.y; y < r.y + r.height; ++y)
        for (int x = r.x; x < r.x + r.width; ++x)
            ++expected[px[size_t(y) * w + x]];
    EXPECT_EQ(viewer::regionCounts(px.data(), w, r), expected);
}

// The zoom-out line names the block and its exact mean.
TEST(ViewerStatisticsParts, BlockLineGivesTheBlockAndItsMean)
{
    const std::vector<unsigned char> px = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 };
    EXPECT_EQ(viewer::blockLine(px.data(), 4, Rectangle{ 0, 0, 2, 2 }), "x 0-1  y 0-1: mean 3.5");
    EXPECT_EQ(viewer::blockLine(px.data(), 4, Rectangle{ 3, 2, 1, 1 }), "x 3  y 2: mean 12.0");
    EXPECT_EQ(viewer::blockLine(px.data(), 4, Rectangle{ 1, 0, 3, 3 }), "x 1-3  y 0-2: mean 7.0");
    const std::vector<uint16_t> deep = { 1484, 1485, 1485, 1485, 1485, 1485, 1485, 1485, 1485,
        1485 };
    EXPECT_EQ(
        viewer::blockLine(deep.data(), 10, Rectangle{ 0, 0, 10, 1 }), "x 0-9  y 0: mean 1484.9");
}

} // namespace

namespace {

// Bins share the values evenly and take each once; never more bins than
// values.
TEST(ViewerStatisticsParts, BinsTakeEveryValueOnce)
{
    std::vector<uint32_t> counts(65536, 0);
    for (size_t v = 1000; v <= 2000; ++v)
        counts[v] = uint32_t(v);
    const std::vector<uint64_t> bins = viewer::binned(counts, 1000, 2000, 640);
    ASSERT_EQ(bins.size(), 640u);
    uint64_t total = 0;
    for (const uint64_t b : bins)
        total += b;
    EXPECT_EQ(total, uint64_t(1500) * 1001);
    // 1001 values in 640 bins: bin 0 holds 1000 and 1001 (0 x 640 / 1001 and
    // 1 x 640 / 1001 are 0), the last holds 2000 alone.
    EXPECT_EQ(bins[0], 2001u);
    EXPECT_EQ(bins.back(), 2000u);
    EXPECT_EQ(viewer::binned(counts, 1500, 1502, 640), (std::vector<uint64_t>{ 1500, 1501, 1502 }));
}

} // namespace
