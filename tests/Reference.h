// A plain model of what reading a PGM file gives, written straight from the
// format's rules, for tests and fuzz targets to hold the real reader to.
#ifndef PGMVIEW_REFERENCE_H
#define PGMVIEW_REFERENCE_H

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

namespace reference {

inline bool white(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool digit(unsigned char c) { return c >= '0' && c <= '9'; }

// A decimal raster: separators and comment lines, then count samples, each
// after white space: an optional sign and digits, from -32768 to 32767,
// stored as its low 8 bits.
struct Raster {
    bool done = false;
    std::vector<unsigned char> samples; // unreached ones 0
    size_t stop = 0; // after the last digit needed (when done)
    bool metEnd = false; // the scan ran into the end of the text
};

inline Raster raster(const std::string& s, size_t count)
{
    Raster r;
    r.samples.assign(count, 0);
    const size_t n = s.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (static_cast<signed char>(c) <= 32) {
            ++i;
        } else if (c == '#') {
            while (i < n && s[i] != '\n')
                ++i;
            if (i < n)
                ++i;
        } else {
            break;
        }
    }
    for (size_t k = 0; k < count; ++k) {
        while (i < n && white(static_cast<unsigned char>(s[i])))
            ++i;
        bool negative = false;
        if (i < n && (s[i] == '+' || s[i] == '-')) {
            negative = s[i] == '-';
            ++i;
        }
        if (i >= n || !digit(static_cast<unsigned char>(s[i]))) {
            r.metEnd = i >= n;
            return r;
        }
        long magnitude = 0;
        while (i < n && digit(static_cast<unsigned char>(s[i]))) {
            magnitude = std::min(magnitude * 10 + (s[i] - '0'), 1000000L);
            ++i;
        }
        if (magnitude > (negative ? 32768 : 32767)) {
            r.metEnd = i >= n;
            return r;
        }
        r.samples[k] = static_cast<unsigned char>(negative ? -magnitude : magnitude);
        if (i >= n && k + 1 < count) {
            r.metEnd = true;
            return r;
        }
    }
    r.done = true;
    r.stop = i;
    r.metEnd = i >= n;
    return r;
}

// The whole file.
struct Image {
    bool result = false;
    bool loaded = false;
    int width = 0, height = 0, maxValue = 0;
    std::vector<unsigned char> samples;
};

inline Image read(const std::string& s)
{
    Image image;
    const size_t n = s.size();
    size_t i = 0;
    while (i < n && white(static_cast<unsigned char>(s[i])))
        ++i;
    const size_t magic = i;
    while (i < n && !white(static_cast<unsigned char>(s[i])))
        ++i;
    const std::string token = s.substr(magic, i - magic);
    if (token != "P2" && token != "P5")
        return image;

    long long numbers[3];
    for (int taken = 0; taken < 3;) {
        if (i >= n)
            return image;
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '#') {
            while (i < n && s[i] != '\n')
                ++i;
            if (i < n)
                ++i;
        } else if (static_cast<signed char>(c) > 32) {
            bool negative = false;
            if (s[i] == '+' || s[i] == '-') {
                negative = s[i] == '-';
                ++i;
            }
            if (i >= n || !digit(static_cast<unsigned char>(s[i])))
                return image;
            long long magnitude = 0;
            while (i < n && digit(static_cast<unsigned char>(s[i]))) {
                magnitude = std::min(magnitude * 10 + (s[i] - '0'), 10000000000LL);
                ++i;
            }
            const long long value = negative ? -magnitude : magnitude;
            if (value < INT_MIN || value > INT_MAX)
                return image;
            numbers[taken++] = value;
        } else {
            ++i;
        }
    }
    const long long pixels = numbers[0] * numbers[1];
    if (numbers[0] < 0 || numbers[1] < 0 || pixels > INT_MAX || numbers[2] > 255)
        return image;
    const long long available = static_cast<long long>(n - i);
    const bool text = token == "P2";
    if (available < (text ? 2 * pixels : pixels))
        return image;

    image.loaded = true;
    image.width = static_cast<int>(numbers[0]);
    image.height = static_cast<int>(numbers[1]);
    image.maxValue = static_cast<int>(numbers[2]);
    if (text) {
        Raster r = raster(s.substr(i), static_cast<size_t>(pixels));
        image.result = r.done;
        image.samples = std::move(r.samples);
    } else {
        image.result = true;
        image.samples.assign(s.end() - pixels, s.end());
    }
    return image;
}

} // namespace reference

#endif
