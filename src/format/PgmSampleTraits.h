// What each record's sample type decides, in one place: the maximum values
// the record takes, the samples it holds, the range of a "P2" sample for
// each read and what is stored of it, the digits of a sample the vector scan
// kernels take, and the bytes of a sample in the record's buffer. unsigned
// char is the sample of the 8-bit record (Pgm), uint16_t that of the 16-bit
// one (Pgm16); every reader, the scanner and the kernels read these facts
// from here. What an encoding decides (the bytes of a raw sample among them)
// is its row in format/Encodings.h. Internal to the image library.
#ifndef PGMVIEW_PGMSAMPLETRAITS_H
#define PGMVIEW_PGMSAMPLETRAITS_H

#include <climits>
#include <cstdint>

namespace Image {

// The most digits a sample in the range of either record has, leading zeros
// aside (32767, 65535).
constexpr int sampleDigits = 5;

template <class Sample> struct SampleTraits;

// Pgm: every maximum value up to 255 (0 and below too, a rule of this
// project); it holds samples 0 to 255. Its own read takes "P2" samples from
// -32768 to 32767 and stores their low 8 bits (-1 as 255, 300 as 44).
template <> struct SampleTraits<unsigned char> {
    static constexpr bool narrow = true;
    static constexpr int lowestMax = INT_MIN, highestMax = 255;
    static constexpr int lowestHeld = 0, highestHeld = 255;
    static constexpr int lowestSample = -32768, highestSample = 32767;
    // The vector kernels take samples of up to three digits and test each
    // against highestHeld.
    static constexpr int kernelDigits = 3;
    // Bytes of a sample in the record's buffer.
    static constexpr int bytesInMemory = 1;
    static unsigned char store(bool minus, uint32_t magnitude)
    {
        return static_cast<unsigned char>(minus ? 0u - magnitude : magnitude); // the low 8 bits
    }
};

// Pgm16: maximum values 1 to 65535; "P2" samples from 0 to 65535 ("-0" is
// 0), stored as they are: every read takes those it holds.
template <> struct SampleTraits<uint16_t> {
    static constexpr bool narrow = false;
    static constexpr int lowestMax = 1, highestMax = 65535;
    static constexpr int lowestHeld = 0, highestHeld = 65535;
    static constexpr int lowestSample = 0, highestSample = 65535;
    // The vector kernels take samples of up to five digits and test each
    // against highestHeld.
    static constexpr int kernelDigits = 5;
    static constexpr int bytesInMemory = 2;
    static uint16_t store(bool, uint32_t magnitude) { return static_cast<uint16_t>(magnitude); }
};

// A sample in a record's buffer is its type.
static_assert(SampleTraits<unsigned char>::bytesInMemory == sizeof(unsigned char), "");
static_assert(SampleTraits<uint16_t>::bytesInMemory == sizeof(uint16_t), "");
// What a record holds is stored as it is, by every read.
static_assert(
    SampleTraits<unsigned char>::lowestSample <= SampleTraits<unsigned char>::lowestHeld &&
        SampleTraits<unsigned char>::highestSample >= SampleTraits<unsigned char>::highestHeld,
    "");
static_assert(SampleTraits<uint16_t>::lowestSample == SampleTraits<uint16_t>::lowestHeld &&
        SampleTraits<uint16_t>::highestSample == SampleTraits<uint16_t>::highestHeld,
    "");

// Which "P2" samples a read takes. The records' own reads (Pgm::read,
// Pgm16::read) take lowestSample to highestSample, stored by store(); readImage
// and every read made through its rules (checkImage, RasterReader) take only
// the samples the record holds, lowestHeld to highestHeld, and fail on any
// other, as netpbm does. The two differ for Pgm alone, whose own rule is
// kept for the callers of Pgm::read (a rule of this project).
enum class TextRule { RecordsOwn, HeldOnly };

struct SampleRange {
    int lowest;
    int highest;
};

template <class Sample> constexpr SampleRange textRange(TextRule rule)
{
    using T = SampleTraits<Sample>;
    return rule == TextRule::HeldOnly ? SampleRange{ T::lowestHeld, T::highestHeld }
                                      : SampleRange{ T::lowestSample, T::highestSample };
}

// The maximum values a header may give: one record's, or those of either
// record (readHeader, readImage). They are narrow when they are the 8-bit
// record's alone, so that a higher one is a 16-bit image.
struct MaxValues {
    int lowest;
    int highest;
    bool narrow;
};

template <class Sample> constexpr MaxValues maxValuesOf()
{
    using T = SampleTraits<Sample>;
    return { T::lowestMax, T::highestMax, T::narrow };
}

// The lowest maximum value Pgm takes, the highest Pgm16 takes.
constexpr MaxValues eitherRecord = { SampleTraits<unsigned char>::lowestMax,
    SampleTraits<uint16_t>::highestMax, false };

// Whether an image of the maximum value, read by readImage, goes to the
// 16-bit record.
constexpr bool needsWideRecord(int maxValue)
{
    return maxValue > SampleTraits<unsigned char>::highestMax;
}

} // namespace Image

#endif
