#include "viewer/ViewerShades.h"

#include "viewer/ViewerThreads.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <type_traits>

namespace viewer {

namespace {

// round(numerator x 255 / denominator) for 0 <= numerator < denominator,
// halves up: (2 x numerator x 255 + denominator) / (2 x denominator).
int scaled(int numerator, int denominator)
{
    return (2 * numerator * 255 + denominator) / (2 * denominator);
}

template <class Sample> bool isIdentity(const std::vector<unsigned char>& table)
{
    if (!std::is_same<Sample, unsigned char>::value)
        return false;
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i] != i)
            return false;
    return true;
}

// Parts of a pass start at multiples of 64 samples, so that no two threads
// write into one cache line of the display buffer.
constexpr size_t partGrain = 64;

// The histogram ways of one part: WAYS interleaved count arrays, so that
// runs of one value do not wait on one counter.
template <class Sample> constexpr unsigned ways = sizeof(Sample) == 1 ? 4 : 2;
template <class Sample> constexpr size_t values = size_t(std::numeric_limits<Sample>::max()) + 1;

template <class Sample>
void countPart(const Sample* samples, size_t begin, size_t end, uint32_t* counts)
{
    constexpr size_t n = values<Sample>;
    size_t i = begin;
    if (ways<Sample> == 4) {
        for (; i + 4 <= end; i += 4) {
            ++counts[samples[i]];
            ++counts[n + samples[i + 1]];
            ++counts[2 * n + samples[i + 2]];
            ++counts[3 * n + samples[i + 3]];
        }
    } else {
        for (; i + 2 <= end; i += 2) {
            ++counts[samples[i]];
            ++counts[n + samples[i + 1]];
        }
    }
    for (; i < end; ++i)
        ++counts[samples[i]];
}

template <class Sample>
void lookUp(const unsigned char* table, const Sample* samples, size_t count, unsigned char* out)
{
    for (size_t i = 0; i < count; ++i)
        out[i] = table[samples[i]];
}

} // namespace

Mapping nextMapping(Mapping mapping)
{
    switch (mapping) {
    case Mapping::MaxValue:
        return Mapping::MinMax;
    case Mapping::MinMax:
        return Mapping::Robust;
    case Mapping::Robust:
    case Mapping::Window:
        break;
    }
    return Mapping::MaxValue;
}

Mapping openingMapping(int maxValue, size_t count)
{
    return maxValue > 255 && count > 0 ? Mapping::Robust : Mapping::MaxValue;
}

const char* mappingLabel(Mapping mapping)
{
    switch (mapping) {
    case Mapping::MinMax:
        return "stretch min-max";
    case Mapping::Robust:
        return "stretch 0.5-99.5%";
    case Mapping::Window:
        return "window";
    case Mapping::MaxValue:
        break;
    }
    return "";
}

int maxValueLevel(int sample, int maxValue)
{
    if (maxValue <= 0)
        return std::min(sample, 255);
    return sample >= maxValue ? 255 : scaled(sample, maxValue);
}

int stretchLevel(int sample, int low, int high)
{
    if (sample <= low)
        return 0;
    return sample >= high ? 255 : scaled(sample - low, high - low);
}

Range draggedWindow(const Range& start, int dx, int dy, int top)
{
    const double width0 = std::max(1, start.high - start.low);
    const double width = std::max(1.0, std::round(width0 * std::exp2(dx / 100.0)));
    const double centre = (start.low + start.high) / 2.0 + dy * width0 / 100.0;
    if (width >= top)
        return { 0, std::max(top, 1) };
    const double low = std::clamp(std::round(centre - width / 2), 0.0, top - width);
    return { int(low), int(low + width) };
}

template <class Sample>
std::vector<uint32_t> histogram(const Sample* samples, size_t count, unsigned threads)
{
    constexpr size_t n = values<Sample>;
    constexpr size_t perPart = n * ways<Sample>;
    const unsigned parts = threads ? threads : passThreads(count);
    std::vector<uint32_t> scratch(perPart * parts, 0);
    splitWork(count, parts, partGrain, [&](size_t begin, size_t end, unsigned part) {
        countPart(samples, begin, end, scratch.data() + perPart * part);
    });
    std::vector<uint32_t> counts(n, 0);
    for (size_t way = 0; way < size_t(parts) * ways<Sample>; ++way) {
        const uint32_t* from = scratch.data() + n * way;
        for (size_t v = 0; v < n; ++v)
            counts[v] += from[v];
    }
    return counts;
}

Range countedRange(const std::vector<uint32_t>& counts)
{
    size_t low = 0;
    while (low < counts.size() && counts[low] == 0)
        ++low;
    if (low == counts.size())
        return {};
    size_t high = counts.size() - 1;
    while (counts[high] == 0)
        --high;
    return { int(low), int(high) };
}

bool robustRange(const std::vector<uint32_t>& counts, int maxValue, Range& range)
{
    // The maximum value's white: where samples stand as they are, 255.
    const size_t white = maxValue <= 0 ? 255 : size_t(maxValue);
    auto counted = [&](size_t v) -> uint64_t { return v == 0 || v == white ? 0 : counts[v]; };
    uint64_t total = 0;
    for (size_t v = 0; v < counts.size(); ++v)
        total += counted(v);
    if (total == 0)
        return false;
    // The smallest v with 1000 x count(<= v) >= thousandths x total.
    uint64_t below = 0;
    size_t v = 0;
    auto percentile = [&](uint64_t thousandths) {
        while (1000 * (below + counted(v)) < thousandths * total)
            below += counted(v++);
        return int(v);
    };
    range.low = percentile(5);
    range.high = percentile(995);
    return true;
}

template <class Sample>
std::vector<unsigned char> levelTable(int maxValue, Mapping mapping, const Range& range)
{
    std::vector<unsigned char> table(values<Sample>);
    const bool stretched = mapping != Mapping::MaxValue && range.low < range.high;
    for (size_t s = 0; s < table.size(); ++s)
        table[s] =
            static_cast<unsigned char>(stretched ? stretchLevel(int(s), range.low, range.high)
                                                 : maxValueLevel(int(s), maxValue));
    return table;
}

template <class Sample>
void applyTable(const unsigned char* table, const Sample* samples, size_t count, unsigned char* out,
    unsigned threads)
{
    // The pointers by value: stores through out could alias what a capture
    // by reference would read again for every sample.
    splitWork(count, threads ? threads : passThreads(count), partGrain,
        [table, samples, out](size_t begin, size_t end, unsigned) {
            lookUp(table, samples + begin, end - begin, out + begin);
        });
}

template <class Sample>
const unsigned char* Shades::prepare(
    const Sample* samples, size_t count, int maxValue, Mapping mapping)
{
    samples_ = nullptr;
    Range stretch;
    if (mapping == Mapping::Window) {
        stretch = window_;
    } else if (mapping != Mapping::MaxValue) {
        if (counts_.empty()) {
            counts_ = histogram(samples, count, passThreads(count, maxThreads_));
            range_ = countedRange(counts_);
            robust_ = {};
            robustRange(counts_, maxValue, robust_);
        }
        // No sample counted: lo..hi stays 0..0, never a range (0 is not
        // counted).
        if (mapping == Mapping::Robust && robust_.high == 0)
            mapping = Mapping::MinMax;
        stretch = mapping == Mapping::Robust ? robust_ : range_;
        if (stretch.low >= stretch.high)
            mapping = Mapping::MaxValue;
    }
    // The rule and its table hold from here only where the pixels can be
    // had: a mapping that fails leaves the one shown in force.
    std::vector<unsigned char> table = levelTable<Sample>(maxValue, mapping, stretch);
    const auto inForce = [&] {
        inForce_ = mapping;
        table_ = std::move(table);
    };
    // An image without samples has nothing to draw, whatever its buffer.
    static const unsigned char nothing = 0;
    if (count == 0) {
        buffer_.reset();
        inForce();
        return &nothing;
    }
    if (isIdentity<Sample>(table)) {
        buffer_.reset();
        inForce();
        return reinterpret_cast<const unsigned char*>(samples);
    }
    // A buffer of the image's count is made again in place (one of another
    // count is another image's: it goes first).
    if (buffer_ && bufferCount_ != count)
        buffer_.reset();
    if (!buffer_) {
        buffer_.reset(new (std::nothrow) unsigned char[count]);
        bufferCount_ = count;
    }
    if (!buffer_)
        return nullptr;
    inForce();
    samples_ = samples;
    count_ = count;
    wide_ = sizeof(Sample) == 2;
    return buffer_.get();
}

void Shades::fill()
{
    if (!samples_)
        return;
    const unsigned threads = passThreads(count_, maxThreads_);
    if (wide_)
        applyTable(
            table_.data(), static_cast<const uint16_t*>(samples_), count_, buffer_.get(), threads);
    else
        applyTable(table_.data(), static_cast<const unsigned char*>(samples_), count_,
            buffer_.get(), threads);
    samples_ = nullptr;
}

void Shades::forget()
{
    buffer_.reset();
    forgetImage();
}

void Shades::forgetImage()
{
    samples_ = nullptr;
    // Let go before the next image's table is made beside it.
    table_.clear();
    table_.shrink_to_fit();
    counts_.clear();
    counts_.shrink_to_fit();
    inForce_ = Mapping::MaxValue;
    range_ = {};
    robust_ = {};
}

template std::vector<uint32_t> histogram(const unsigned char*, size_t, unsigned);
template std::vector<uint32_t> histogram(const uint16_t*, size_t, unsigned);
template std::vector<unsigned char> levelTable<unsigned char>(int, Mapping, const Range&);
template std::vector<unsigned char> levelTable<uint16_t>(int, Mapping, const Range&);
template void applyTable(
    const unsigned char*, const unsigned char*, size_t, unsigned char*, unsigned);
template void applyTable(const unsigned char*, const uint16_t*, size_t, unsigned char*, unsigned);
template const unsigned char* Shades::prepare(const unsigned char*, size_t, int, Mapping);
template const unsigned char* Shades::prepare(const uint16_t*, size_t, int, Mapping);

} // namespace viewer
