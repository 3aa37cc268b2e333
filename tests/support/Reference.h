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

// Past a comment that starts at s[i]: a "#" and the rest of its line, up to
// and including the next line feed or carriage return.
inline size_t pastComment(const std::string& s, size_t i)
{
    while (i < s.size() && s[i] != '\n' && s[i] != '\r')
        ++i;
    return i < s.size() ? i + 1 : i;
}

// Why a decimal raster broke off.
enum class Failure { None, BadByte, OutOfRange, Ended };

// A decimal raster: separators and comments, then count samples, each after
// white space and comments: an optional sign and digits. Between samples a
// comment may stand wherever white space may, directly after a sample's last
// digit too. For 8-bit samples the value lies in -32768..32767 and is stored
// as its low 8 bits (Pgm::read), or, held only (readImage), lies in 0..255;
// for 16-bit samples it lies in 0..65535 and is stored as it is.
template <class Sample> struct RasterOf {
    bool done = false;
    std::vector<Sample> samples; // unreached ones 0
    size_t stop = 0; // after the last digit needed (when done)
    bool metEnd = false; // the scan ran into the end of the text
    Failure failure = Failure::None; // when not done
    size_t stored = 0; // samples stored
};
using Raster = RasterOf<unsigned char>;
using WideRaster = RasterOf<uint16_t>;

inline bool inRange(long value, unsigned char, bool heldOnly)
{
    return heldOnly ? value >= 0 && value <= 255 : value >= -32768 && value <= 32767;
}
inline bool inRange(long value, uint16_t, bool) { return value >= 0 && value <= 65535; }

template <class Sample>
RasterOf<Sample> rasterOf(const std::string& s, size_t count, bool heldOnly = false)
{
    RasterOf<Sample> r;
    r.samples.assign(count, 0);
    const size_t n = s.size();
    size_t i = 0;
    auto broke = [&](Failure why, size_t k) {
        r.metEnd = i >= n;
        r.failure = why;
        r.stored = k;
        return r;
    };
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (static_cast<signed char>(c) <= 32) {
            ++i;
        } else if (c == '#') {
            i = pastComment(s, i);
        } else {
            break;
        }
    }
    for (size_t k = 0; k < count; ++k) {
        for (;;) {
            while (i < n && white(static_cast<unsigned char>(s[i])))
                ++i;
            if (i >= n || s[i] != '#')
                break;
            i = pastComment(s, i);
        }
        bool negative = false;
        if (i < n && (s[i] == '+' || s[i] == '-')) {
            negative = s[i] == '-';
            ++i;
        }
        if (i >= n || !digit(static_cast<unsigned char>(s[i])))
            return broke(i >= n ? Failure::Ended : Failure::BadByte, k);
        long magnitude = 0;
        while (i < n && digit(static_cast<unsigned char>(s[i]))) {
            magnitude = std::min(magnitude * 10 + (s[i] - '0'), 1000000L);
            ++i;
        }
        const long value = negative ? -magnitude : magnitude;
        if (!inRange(value, Sample(), heldOnly))
            return broke(Failure::OutOfRange, k);
        r.samples[k] = static_cast<Sample>(value);
        if (i >= n && k + 1 < count)
            return broke(Failure::Ended, k + 1);
    }
    r.done = true;
    r.stop = i;
    r.metEnd = i >= n;
    r.stored = count;
    return r;
}

inline Raster raster(const std::string& s, size_t count)
{
    return rasterOf<unsigned char>(s, count);
}
inline WideRaster wideRaster(const std::string& s, size_t count)
{
    return rasterOf<uint16_t>(s, count);
}

// The magic and the three header numbers; end is where the header ends.
struct Header {
    std::string magic;
    long long numbers[3] = { 0, 0, 0 };
    size_t end = 0;
};

// False when the magic is neither "P2" nor "P5" or the header does not parse.
inline bool header(const std::string& s, Header& h)
{
    const size_t n = s.size();
    size_t i = 0;
    while (i < n && white(static_cast<unsigned char>(s[i])))
        ++i;
    // The magic token ends at white space, and a comment may follow it
    // directly.
    const size_t magic = i;
    while (i < n && !white(static_cast<unsigned char>(s[i])) &&
        !(s[i] == '#' &&
            (s.compare(magic, i - magic, "P2") == 0 || s.compare(magic, i - magic, "P5") == 0)))
        ++i;
    h.magic = s.substr(magic, i - magic);
    if (h.magic != "P2" && h.magic != "P5")
        return false;

    for (int taken = 0; taken < 3;) {
        if (i >= n)
            return false;
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '#') {
            i = pastComment(s, i);
        } else if (static_cast<signed char>(c) > 32) {
            bool negative = false;
            if (s[i] == '+' || s[i] == '-') {
                negative = s[i] == '-';
                ++i;
            }
            if (i >= n || !digit(static_cast<unsigned char>(s[i])))
                return false;
            long long magnitude = 0;
            while (i < n && digit(static_cast<unsigned char>(s[i]))) {
                magnitude = std::min(magnitude * 10 + (s[i] - '0'), 10000000000LL);
                ++i;
            }
            const long long value = negative ? -magnitude : magnitude;
            if (value < INT_MIN || value > INT_MAX)
                return false;
            h.numbers[taken++] = value;
        } else {
            ++i;
        }
    }
    h.end = i;
    return true;
}

// The whole file, as an 8-bit record.
struct Image {
    bool result = false;
    bool loaded = false;
    int width = 0, height = 0, maxValue = 0;
    std::vector<unsigned char> samples;
};

// The whole file, as a record of samples up to 16 bits.
struct WideImage {
    bool result = false;
    bool loaded = false;
    int width = 0, height = 0, maxValue = 0;
    std::vector<uint16_t> samples;
};

// Both records: the header's numbers, a maximum value from minMax to maxMax, and
// a file long enough for its raster before anything is taken; "P5" samples
// are the last bytes of the file, one a sample up to a maximum value of 255
// and two (most significant first) above it; "P2" samples are scanned.
template <class Record, class Sample>
Record readRecord(const std::string& s, int minMax, int maxMax, bool heldOnly = false)
{
    Record image;
    Header h;
    if (!header(s, h))
        return image;
    const long long* numbers = h.numbers;
    const long long pixels = numbers[0] * numbers[1];
    if (numbers[0] < 0 || numbers[1] < 0 || pixels > INT_MAX || numbers[2] < minMax ||
        numbers[2] > maxMax)
        return image;
    const long long available = static_cast<long long>(s.size() - h.end);
    const bool text = h.magic == "P2";
    const long long bytesPerSample = numbers[2] > 255 ? 2 : 1;
    if (available < (text ? 2 * pixels : bytesPerSample * pixels))
        return image;

    image.loaded = true;
    image.width = static_cast<int>(numbers[0]);
    image.height = static_cast<int>(numbers[1]);
    image.maxValue = static_cast<int>(numbers[2]);
    const size_t count = static_cast<size_t>(pixels);
    if (text) {
        RasterOf<Sample> r = rasterOf<Sample>(s.substr(h.end), count, heldOnly);
        image.result = r.done;
        image.samples = std::move(r.samples);
        return image;
    }
    image.result = true;
    image.samples.resize(count);
    const unsigned char* raw = reinterpret_cast<const unsigned char*>(s.data()) + s.size() -
        static_cast<size_t>(bytesPerSample) * count;
    for (size_t k = 0; k < count; ++k)
        image.samples[k] =
            static_cast<Sample>(bytesPerSample == 2 ? raw[2 * k] << 8 | raw[2 * k + 1] : raw[k]);
    return image;
}

// An 8-bit record takes any maximum value up to 255.
inline Image read(const std::string& s)
{
    return readRecord<Image, unsigned char>(s, INT_MIN, 255);
}

// readImage's 8-bit record: as read, but "P2" samples only from 0 to 255.
inline Image readImageNarrow(const std::string& s)
{
    return readRecord<Image, unsigned char>(s, INT_MIN, 255, true);
}

// A wide record takes maximum values 1 to 65535.
inline WideImage readWide(const std::string& s)
{
    return readRecord<WideImage, uint16_t>(s, 1, 65535);
}

// readImage's reading of a PBM ("P1", "P4") or PAM ("P7") file, into the
// record its maximum value calls for (PBM: maximum value 1, 1 for white).
struct FamilyImage {
    bool isFamily = false; // the magic is "P1", "P4" or "P7"
    bool result = false;
    bool loaded = false;
    int width = 0, height = 0, maxValue = 0;
    std::vector<uint16_t> samples;
};

// A signed decimal number in the 32-bit range at s[i], as a header holds it.
inline bool headerNumber(const std::string& s, size_t& i, long long& value)
{
    const size_t n = s.size();
    bool negative = false;
    if (i < n && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    if (i >= n || !digit(static_cast<unsigned char>(s[i])))
        return false;
    long long magnitude = 0;
    while (i < n && digit(static_cast<unsigned char>(s[i]))) {
        magnitude = std::min(magnitude * 10 + (s[i] - '0'), 10000000000LL);
        ++i;
    }
    value = negative ? -magnitude : magnitude;
    return value >= INT_MIN && value <= INT_MAX;
}

// A PAM header's lines after the magic, up to the line feed after ENDHDR:
// WIDTH, HEIGHT, DEPTH, MAXVAL once each, TUPLTYPE at most once.
inline bool pamHeader(const std::string& s, size_t& i, long long (&numbers)[4], std::string& type)
{
    const char* const keys[4] = { "WIDTH", "HEIGHT", "DEPTH", "MAXVAL" };
    bool seen[4] = {}, seenType = false;
    const size_t n = s.size();
    const auto blanks = [&] {
        while (i < n && s[i] != '\n' && white(static_cast<unsigned char>(s[i])))
            ++i;
    };
    const auto lineEnd = [&] {
        blanks();
        if (i >= n || s[i] != '\n')
            return false;
        ++i;
        return true;
    };
    for (;;) {
        blanks();
        if (i >= n)
            return false;
        if (s[i] == '\n') {
            ++i;
            continue;
        }
        if (s[i] == '#') {
            i = pastComment(s, i);
            continue;
        }
        const size_t start = i;
        while (i < n && !white(static_cast<unsigned char>(s[i])))
            ++i;
        const std::string key = s.substr(start, i - start);
        if (key == "ENDHDR") {
            if (!lineEnd())
                return false;
            break;
        }
        if (key == "TUPLTYPE") {
            if (seenType)
                return false;
            seenType = true;
            blanks();
            const size_t from = i;
            while (i < n && s[i] != '\n')
                ++i;
            if (i >= n)
                return false;
            type = s.substr(from, i - from);
            while (!type.empty() && white(static_cast<unsigned char>(type.back())))
                type.pop_back();
            ++i;
            continue;
        }
        int k = 0;
        while (k < 4 && key != keys[k])
            ++k;
        if (k == 4 || seen[k])
            return false;
        seen[k] = true;
        blanks();
        if (!headerNumber(s, i, numbers[k]) || !lineEnd())
            return false;
    }
    return seen[0] && seen[1] && seen[2] && seen[3];
}

inline FamilyImage readFamily(const std::string& s)
{
    FamilyImage image;
    const size_t n = s.size();
    size_t i = 0;
    while (i < n && white(static_cast<unsigned char>(s[i])))
        ++i;
    const size_t magicAt = i;
    const auto isMagic = [&](size_t len) {
        const std::string t = s.substr(magicAt, len);
        return t == "P1" || t == "P2" || t == "P4" || t == "P5" || t == "P7";
    };
    while (
        i < n && !white(static_cast<unsigned char>(s[i])) && !(s[i] == '#' && isMagic(i - magicAt)))
        ++i;
    const std::string magic = s.substr(magicAt, i - magicAt);
    if (magic != "P1" && magic != "P4" && magic != "P7")
        return image;
    image.isFamily = true;
    long long w = 0, h = 0, depth = 1, max = 1;
    if (magic == "P7") {
        long long numbers[4] = {};
        std::string type;
        if (!pamHeader(s, i, numbers, type))
            return image;
        w = numbers[0];
        h = numbers[1];
        depth = numbers[2];
        max = numbers[3];
        const bool grey = type.empty() || type == "GRAYSCALE" || type == "BLACKANDWHITE";
        const bool alpha = type == "GRAYSCALE_ALPHA" || type == "BLACKANDWHITE_ALPHA";
        if (w < 0 || h < 0 || w * h > INT_MAX || !(grey || alpha) || depth != (alpha ? 2 : 1) ||
            max < 1 || max > 65535)
            return image;
    } else {
        long long* numbers[2] = { &w, &h };
        for (int taken = 0; taken < 2;) {
            if (i >= n)
                return image;
            if (s[i] == '#') {
                i = pastComment(s, i);
            } else if (static_cast<signed char>(s[i]) > 32) {
                if (!headerNumber(s, i, *numbers[taken++]))
                    return image;
                if (taken == 1 ? w < 0 : h < 0 || w * h > INT_MAX)
                    return image;
            } else {
                ++i;
            }
        }
    }
    const long long pixels = w * h;
    const long long sampleBytes = max > 255 ? 2 : 1;
    const long long available = static_cast<long long>(n - i);
    const long long need = pixels == 0 ? 0
        : magic == "P1"                ? pixels + 1
        : magic == "P4"                ? 1 + h * ((w + 7) / 8)
                                       : pixels * depth * sampleBytes;
    if (available < need)
        return image;
    image.loaded = true;
    image.width = static_cast<int>(w);
    image.height = static_cast<int>(h);
    image.maxValue = static_cast<int>(max);
    const size_t count = static_cast<size_t>(pixels);
    image.samples.assign(count, 0);
    const unsigned char* raw = reinterpret_cast<const unsigned char*>(s.data()) + i;
    if (magic == "P1") {
        size_t k = 0;
        for (size_t j = i; j < n && k < count; ++j) {
            const char c = s[j];
            if (c == '#')
                j = pastComment(s, j) - 1;
            else if (c == '0' || c == '1')
                image.samples[k++] = c == '0';
            else if (!white(static_cast<unsigned char>(c)))
                break;
        }
        image.result = k == count;
    } else if (magic == "P4") {
        const size_t rowBytes = static_cast<size_t>((w + 7) / 8);
        for (size_t k = 0; k < count; ++k) {
            const size_t x = k % static_cast<size_t>(w), y = k / static_cast<size_t>(w);
            const unsigned char byte = raw[1 + y * rowBytes + x / 8];
            image.samples[k] = ((byte >> (7 - x % 8)) & 1) ? 0 : 1;
        }
        image.result = true;
    } else {
        const size_t tuple = static_cast<size_t>(depth * sampleBytes);
        for (size_t k = 0; k < count; ++k) {
            const unsigned char* p = raw + k * tuple;
            image.samples[k] = static_cast<uint16_t>(sampleBytes == 2 ? p[0] << 8 | p[1] : p[0]);
        }
        image.result = true;
    }
    return image;
}

} // namespace reference

#endif
