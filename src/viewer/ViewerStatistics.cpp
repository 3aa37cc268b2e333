/*
 * Turns stored samples into counts by value, and the counts into the mean, deviation and extremes
 * that the viewer prints. regionCounts counts a rectangle, on several threads when it is large;
 * statistics reduces such counts to figures, and regionLines calls it twice, once with all values
 * and once without 0 and the white value. blockLine sums its samples directly, without counts.
 * Means and deviations are held as integer tenths, worked out in 128 bits where products could
 * pass 64, and become text in tenthsText.
 */
#include "viewer/ViewerStatistics.h"

#include "viewer/ViewerThreads.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace viewer {

namespace {

// Sums of squares pass 64 bits for the largest images: n x sum of squares is
// up to 2^32 x 2^32 x 2^32.
__extension__ typedef unsigned __int128 Wide;

// The largest r with r x r <= value.
Wide squareRoot(Wide value)
{
    // The floating-point root may be off by rounding, so the two loops step it down or up to the
    // exact integer root.
    Wide root = Wide(std::sqrt(static_cast<long double>(value)));
    while (root > 0 && root * root > value)
        --root;
    while ((root + 1) * (root + 1) <= value)
        ++root;
    return root;
}

// round(numerator / denominator), halves up, for denominator > 0.
Wide rounded(Wide numerator, Wide denominator)
{
    // Adding half the denominator before the division does the rounding: 7 / 2 gives (14 + 2) / 4
    // = 4.
    return (2 * numerator + denominator) / (2 * denominator);
}

std::string figures(const Statistics& s)
{
    return "  mean " + tenthsText(s.meanTenths) + "  std " + tenthsText(s.stdTenths) + "  min " +
        std::to_string(s.min) + "  max " + std::to_string(s.max);
}

template <class Sample> constexpr size_t values = size_t(std::numeric_limits<Sample>::max()) + 1;

} // namespace

Rectangle spanned(int x0, int y0, int x1, int y1)
{
    // Both corners belong to the rectangle, hence the + 1: x from 5 to 2 gives x = 2 and width 4.
    return { std::min(x0, x1), std::min(y0, y1), std::abs(x1 - x0) + 1, std::abs(y1 - y0) + 1 };
}

Statistics statistics(const std::vector<uint64_t>& counts, const std::vector<bool>& left)
{
    Statistics s;
    Wide sum = 0, squares = 0;
    bool any = false;
    for (size_t v = 0; v < counts.size(); ++v) {
        if (!counts[v] || (v < left.size() && left[v]))
            continue;
        // Values come in rising order, so the first one counted is the minimum and the last the
        // maximum.
        if (!any)
            s.min = int(v);
        any = true;
        s.max = int(v);
        s.count += counts[v];
        sum += Wide(v) * counts[v];
        squares += Wide(v) * v * counts[v];
    }
    if (!s.count)
        return s;
    const Wide n = s.count;
    s.meanTenths = uint64_t(rounded(10 * sum, n));
    // std x 10 = sqrt(100 x (n x squares - sum^2)) / n; rounded, that is
    // floor((sqrt(400 x d) + n) / 2n), and the floor of the root may stand
    // for the root since 2n is an integer.
    const Wide spread = n * squares - sum * sum;
    // For the samples 1 and 2, n = 2, sum = 3, squares = 5 and spread = 1; the root of 400 is 20
    // and (20 + 2) / 4 = 5, a deviation of 0.5. The spread is never negative, so the unsigned
    // subtraction above cannot wrap.
    s.stdTenths = uint64_t((squareRoot(400 * spread) + n) / (2 * n));
    return s;
}

template <class Sample>
std::vector<uint64_t> regionCounts(const Sample* samples, int width, const Rectangle& region)
{
    constexpr size_t n = values<Sample>;
    const size_t area = size_t(region.width) * size_t(region.height);
    // No more parts than rows, since the rows are what is split.
    const unsigned parts = std::min<unsigned>(passThreads(area), unsigned(region.height));
    // One full table for each part, so the threads count without a lock; at least one table even
    // for a region of no rows.
    std::vector<uint64_t> scratch(n * std::max(parts, 1u), 0);
    const auto count = [&](size_t begin, size_t end, unsigned part) {
        uint64_t* counts = scratch.data() + n * part;
        for (size_t row = begin; row < end; ++row) {
            const Sample* p = samples + (size_t(region.y) + row) * size_t(width) + size_t(region.x);
            for (int i = 0; i < region.width; ++i)
                ++counts[p[i]];
        }
    };
    splitWork(size_t(region.height), std::max(parts, 1u), 1, count);
    std::vector<uint64_t> counts(scratch.begin(), scratch.begin() + long(n));
    for (unsigned part = 1; part < parts; ++part)
        for (size_t v = 0; v < n; ++v)
            counts[v] += scratch[n * part + v];
    return counts;
}

std::vector<uint64_t> widened(const std::vector<uint32_t>& counts)
{
    return std::vector<uint64_t>(counts.begin(), counts.end());
}

std::vector<uint64_t> binned(const std::vector<uint32_t>& counts, int low, int high, int bins)
{
    const uint64_t n = uint64_t(high - low) + 1;
    const uint64_t b = std::min<uint64_t>(n, uint64_t(std::max(bins, 1)));
    std::vector<uint64_t> out(b, 0);
    // With 10 values in 4 bins, v x 4 / 10 puts 3, 2, 3 and 2 values into bins 0 to 3.
    for (uint64_t v = 0; v < n; ++v)
        out[v * b / n] += counts[size_t(low) + v];
    return out;
}

std::string tenthsText(uint64_t tenths)
{
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

std::vector<std::string> regionLines(
    const Rectangle& region, const std::vector<uint64_t>& counts, int maxValue)
{
    const Statistics all = statistics(counts);
    std::string first = "region " + std::to_string(region.x) + "," + std::to_string(region.y) +
        " " + std::to_string(region.width) + "x" + std::to_string(region.height) + ": " +
        std::to_string(all.count) + " samples";
    if (all.count)
        first += figures(all);
    const size_t white = maxValue <= 0 ? 255 : size_t(maxValue);
    std::vector<bool> left(counts.size(), false);
    left[0] = true;
    const uint64_t holes = counts.empty() ? 0 : counts[0];
    uint64_t saturated = 0;
    // A white value beyond the table has no count, so nothing is left out for it and saturated
    // stays 0.
    if (white < counts.size()) {
        left[white] = true;
        saturated = counts[white];
    }
    const Statistics kept = statistics(counts, left);
    const std::string w = std::to_string(white);
    std::string second = "without 0 and " + w + ": " + std::to_string(kept.count) + " samples (" +
        std::to_string(holes) + " of 0, " + std::to_string(saturated) + " of " + w + ")";
    if (kept.count)
        second += figures(kept);
    return { first, second };
}

template <class Sample>
std::string blockLine(const Sample* samples, int width, const Rectangle& block)
{
    uint64_t sum = 0;
    for (int y = block.y; y < block.y + block.height; ++y)
        for (int x = block.x; x < block.x + block.width; ++x)
            sum += samples[size_t(y) * size_t(width) + size_t(x)];
    // The divisor of the mean below, so the block must hold at least one pixel.
    const uint64_t count = uint64_t(block.width) * uint64_t(block.height);
    const auto side = [](int from, int length) {
        return length == 1 ? std::to_string(from)
                           : std::to_string(from) + "-" + std::to_string(from + length - 1);
    };
    return "x " + side(block.x, block.width) + "  y " + side(block.y, block.height) + ": mean " +
        tenthsText(uint64_t(rounded(Wide(10) * sum, count)));
}

// The template bodies are in this file, so other files can link only to the two sample types
// instantiated here.
template std::vector<uint64_t> regionCounts(const unsigned char*, int, const Rectangle&);
template std::vector<uint64_t> regionCounts(const uint16_t*, int, const Rectangle&);
template std::string blockLine(const unsigned char*, int, const Rectangle&);
template std::string blockLine(const uint16_t*, int, const Rectangle&);

} // namespace viewer
