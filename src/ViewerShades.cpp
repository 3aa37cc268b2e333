/*
 * Turns image samples into 8-bit grey pixels by way of a lookup table, so the rounding arithmetic
 * runs once per possible sample value and not once per pixel. Shades::prepare settles the range,
 * rebuilds the table and picks the pixels to return, and fill then maps the samples through that
 * table. The two halves share the object's state, with samples_ marking work still to be done.
 * forget must come between two images, or the second is stretched by the first one's range.
 */
#include "ViewerShades.h"

#include <algorithm>
#include <limits>
#include <new>
#include <type_traits>

namespace viewer {

namespace {

// round(numerator x 255 / denominator) for 0 <= numerator < denominator,
// halves up: (2 x numerator x 255 + denominator) / (2 x denominator).
int scaled(int numerator, int denominator)
{
    // For 1 of 2 this is (510 + 2) / 4 = 128, so 127.5 goes up. With 16-bit samples the sum stays
    // below 34 million, well within a 32-bit int.
    return (2 * numerator * 255 + denominator) / (2 * denominator);
}

template <class Sample> bool isIdentity(const std::vector<unsigned char>& table)
{
    // Two-byte samples can't be drawn as bytes, even if their table changed nothing.
    if (!std::is_same<Sample, unsigned char>::value)
        return false;
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i] != i)
            return false;
    return true;
}

template <class Sample>
void applyTable(const unsigned char* table, const Sample* samples, size_t count, unsigned char* out)
{
    for (size_t i = 0; i < count; ++i)
        out[i] = table[samples[i]];
}

} // namespace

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

template <class Sample> Range sampleRange(const Sample* samples, size_t count)
{
    if (count == 0)
        return {};
    // Both start at the opposite extreme, so the first sample replaces them.
    Sample low = std::numeric_limits<Sample>::max();
    Sample high = 0;
    for (size_t i = 0; i < count; ++i) {
        low = std::min(low, samples[i]);
        high = std::max(high, samples[i]);
    }
    return { low, high };
}

template <class Sample>
std::vector<unsigned char> levelTable(int maxValue, bool stretch, const Range& range)
{
    std::vector<unsigned char> table(size_t(std::numeric_limits<Sample>::max()) + 1);
    // Without the second test a flat image would come out black, since stretchLevel gives 0 at
    // low.
    const bool stretched = stretch && range.low < range.high;
    for (size_t s = 0; s < table.size(); ++s)
        table[s] =
            static_cast<unsigned char>(stretched ? stretchLevel(int(s), range.low, range.high)
                                                 : maxValueLevel(int(s), maxValue));
    return table;
}

template <class Sample>
const unsigned char* Shades::prepare(
    const Sample* samples, size_t count, int maxValue, bool stretch)
{
    // Cleared first, so that after any early return below fill() has nothing to do.
    samples_ = nullptr;
    if (stretch && !rangeKnown_) {
        range_ = sampleRange(samples, count);
        rangeKnown_ = true;
    }
    table_ = levelTable<Sample>(maxValue, stretch, range_);
    // An image without samples has nothing to draw, whatever its buffer.
    static const unsigned char nothing = 0;
    if (count == 0) {
        buffer_.reset();
        return &nothing;
    }
    // An 8-bit image stretched from 0..255 also ends here, as each level then equals its sample.
    if (isIdentity<Sample>(table_)) {
        buffer_.reset();
        return reinterpret_cast<const unsigned char*>(samples);
    }
    // One image keeps its count, so a buffer once made is made again in place.
    if (!buffer_)
        buffer_.reset(new (std::nothrow) unsigned char[count]);
    if (!buffer_)
        return nullptr;
    samples_ = samples;
    count_ = count;
    wide_ = sizeof(Sample) == 2;
    // The bytes are not yet the new levels: they are uninitialized or from the previous rule until
    // fill() runs.
    return buffer_.get();
}

void Shades::fill()
{
    if (!samples_)
        return;
    if (wide_)
        applyTable(table_.data(), static_cast<const uint16_t*>(samples_), count_, buffer_.get());
    else
        applyTable(
            table_.data(), static_cast<const unsigned char*>(samples_), count_, buffer_.get());
    samples_ = nullptr;
}

void Shades::forget()
{
    // table_ can stay, because every prepare() builds it anew.
    buffer_.reset();
    samples_ = nullptr;
    rangeKnown_ = false;
    range_ = {};
}

// The template bodies are visible only here, so another sample type needs its own lines both here
// and in the header.
template Range sampleRange(const unsigned char*, size_t);
template Range sampleRange(const uint16_t*, size_t);
template std::vector<unsigned char> levelTable<unsigned char>(int, bool, const Range&);
template std::vector<unsigned char> levelTable<uint16_t>(int, bool, const Range&);
template const unsigned char* Shades::prepare(const unsigned char*, size_t, int, bool);
template const unsigned char* Shades::prepare(const uint16_t*, size_t, int, bool);

} // namespace viewer
