#include "PgmScan.h"

#include "PgmChars.h"

#include <atomic>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define PGMVIEW_X86 1
#endif

namespace Image {
namespace scan {

namespace {

using chars::isWhite;

// Magnitudes saturate here: far enough past 32768 to fail the range test,
// small enough that one more digit cannot overflow.
constexpr uint32_t magnitudeCap = 99999;

std::atomic<Kernel> chosen{ nullptr };
} // namespace

const char* scalarKernel(const char* p, const char* end, unsigned char** out, size_t left)
{
    unsigned char* o = *out;
    unsigned char* const stop = o + left;
    const char* const limit = end - kernelMargin;
    while (p < limit && o < stop) {
        const unsigned c = static_cast<unsigned char>(*p);
        if (isWhite(c)) {
            ++p;
            continue;
        }
        unsigned value = c - '0';
        if (value > 9)
            break;
        const char* q = p + 1;
        unsigned digit = static_cast<unsigned char>(*q) - '0';
        for (int n = 1; digit <= 9 && n < 5; ++n) {
            value = value * 10 + digit;
            digit = static_cast<unsigned char>(*++q) - '0';
        }
        if (digit <= 9 || value > 32767)
            break; // a long or out-of-range number: the byte-wise scan decides
        *o++ = static_cast<unsigned char>(value);
        p = q;
    }
    *out = o;
    return p;
}

#ifdef PGMVIEW_X86

namespace {

// For each 8-bit mask, the positions of its set bits in ascending order,
// then 0x80 (which makes a byte shuffle write 0): packs the marked bytes of
// eight to the front.
struct PackTable {
    alignas(16) unsigned char index[256][8];
    PackTable()
    {
        for (int mask = 0; mask < 256; ++mask) {
            int n = 0;
            for (int bit = 0; bit < 8; ++bit)
                if (mask & (1 << bit))
                    index[mask][n++] = static_cast<unsigned char>(bit);
            while (n < 8)
                index[mask][n++] = 0x80;
        }
    }
};
const PackTable packTable;

} // namespace

// Sixteen bytes a step. A step takes a block only when it holds nothing but
// digits and white space, and no run of four digits or more (samples of a
// file with maximum value 255 or less have at most three, leading zeros
// aside); otherwise the kernel stops before it. A sample is stored when the
// byte after its last digit arrives, so a number may straddle two blocks: its
// value's low byte is the sum, modulo 256, of each digit times its power of
// ten, taken from the block shifted by one to three bytes.
__attribute__((target("ssse3,popcnt"))) const char* ssse3Kernel(
    const char* p, const char* end, unsigned char** out, size_t left)
{
    unsigned char* o = *out;
    unsigned char* committed = o;
    unsigned char* const stop = o + left;
    const char* resume = p;
    const __m128i times10 = _mm_setr_epi8(0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 0, 0, 0, 0, 0, 0);
    const __m128i times100 = _mm_setr_epi8(0, 100, char(200), 44, char(144), char(244), 88,
        char(188), 32, char(132), 0, 0, 0, 0, 0, 0);
    const __m128i zeroChar = _mm_set1_epi8('0'), nine = _mm_set1_epi8(9);
    const __m128i space = _mm_set1_epi8(' '), tab = _mm_set1_epi8('\t'), four = _mm_set1_epi8(4);
    const __m128i eight = _mm_set1_epi8(8);
    // The byte before the first block counts as white space.
    __m128i lastDigits = _mm_setzero_si128(), lastValues = _mm_setzero_si128();
    while (end - p >= 16 && stop - o >= 16) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // Unsigned range tests: x lies in 0..limit when min(x, limit) == x.
        const __m128i offset = _mm_sub_epi8(c, zeroChar);
        const __m128i digit = _mm_cmpeq_epi8(_mm_min_epu8(offset, nine), offset);
        const __m128i control = _mm_sub_epi8(c, tab);
        const __m128i white = _mm_or_si128(
            _mm_cmpeq_epi8(c, space), _mm_cmpeq_epi8(_mm_min_epu8(control, four), control));
        const __m128i value = _mm_and_si128(offset, digit);

        // Digit flags k bytes back.
        const __m128i d1 = _mm_alignr_epi8(digit, lastDigits, 15);
        const __m128i d2 = _mm_alignr_epi8(digit, lastDigits, 14);
        const __m128i d3 = _mm_alignr_epi8(digit, lastDigits, 13);
        const __m128i longRun = _mm_and_si128(_mm_and_si128(digit, d1), _mm_and_si128(d2, d3));
        if (_mm_movemask_epi8(_mm_or_si128(
                _mm_xor_si128(_mm_or_si128(digit, white), _mm_cmpeq_epi8(c, c)), longRun)))
            break;

        const int ends = _mm_movemask_epi8(_mm_andnot_si128(digit, d1));
        if (ends) {
            const __m128i v1 = _mm_alignr_epi8(value, lastValues, 15);
            const __m128i v2 = _mm_alignr_epi8(value, lastValues, 14);
            const __m128i v3 = _mm_and_si128(_mm_alignr_epi8(value, lastValues, 13), d2);
            const __m128i sample = _mm_add_epi8(
                _mm_add_epi8(v1, _mm_shuffle_epi8(times10, v2)), _mm_shuffle_epi8(times100, v3));

            const int low = ends & 0xFF, high = ends >> 8;
            const __m128i packLow =
                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(packTable.index[low]));
            const __m128i packHigh = _mm_add_epi8(
                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(packTable.index[high])), eight);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_shuffle_epi8(sample, packLow));
            o += __builtin_popcount(static_cast<unsigned>(low));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_shuffle_epi8(sample, packHigh));
            o += __builtin_popcount(static_cast<unsigned>(high));
        }
        lastDigits = digit;
        lastValues = value;
        p += 16;
        // Digits at the end of the block start a sample that the next block
        // finishes; the byte-wise scan takes over before them if need be.
        const unsigned digitMask = static_cast<unsigned>(_mm_movemask_epi8(digit));
        resume = p - __builtin_clz(~(digitMask << 16));
        committed = o;
    }
    *out = committed;
    return resume;
}

// The same as ssse3Kernel, 32 bytes a step. Shifting a 256-bit register by
// k bytes across its two 128-bit lanes takes the previous block's upper lane
// beside the current block's lower one, then a per-lane alignr.
__attribute__((target("avx2,popcnt"))) const char* avx2Kernel(
    const char* p, const char* end, unsigned char** out, size_t left)
{
    unsigned char* o = *out;
    unsigned char* committed = o;
    unsigned char* const stop = o + left;
    const char* resume = p;
    const __m256i times10 = _mm256_setr_epi8(0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 0, 0, 0, 0, 0,
        0, 0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 0, 0, 0, 0, 0, 0);
    const __m256i times100 = _mm256_setr_epi8(0, 100, char(200), 44, char(144), char(244), 88,
        char(188), 32, char(132), 0, 0, 0, 0, 0, 0, 0, 100, char(200), 44, char(144), char(244), 88,
        char(188), 32, char(132), 0, 0, 0, 0, 0, 0);
    const __m256i zeroChar = _mm256_set1_epi8('0'), nine = _mm256_set1_epi8(9);
    const __m256i space = _mm256_set1_epi8(' '), tab = _mm256_set1_epi8('\t');
    const __m256i four = _mm256_set1_epi8(4);
    const __m128i eight = _mm_set1_epi8(8);
    __m256i lastDigits = _mm256_setzero_si256(), lastValues = _mm256_setzero_si256();
    while (end - p >= 32 && stop - o >= 32) {
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i offset = _mm256_sub_epi8(c, zeroChar);
        const __m256i digit = _mm256_cmpeq_epi8(_mm256_min_epu8(offset, nine), offset);
        const __m256i control = _mm256_sub_epi8(c, tab);
        const __m256i white = _mm256_or_si256(_mm256_cmpeq_epi8(c, space),
            _mm256_cmpeq_epi8(_mm256_min_epu8(control, four), control));
        const __m256i value = _mm256_and_si256(offset, digit);

        const __m256i digitsBefore = _mm256_permute2x128_si256(lastDigits, digit, 0x21);
        const __m256i d1 = _mm256_alignr_epi8(digit, digitsBefore, 15);
        const __m256i d2 = _mm256_alignr_epi8(digit, digitsBefore, 14);
        const __m256i d3 = _mm256_alignr_epi8(digit, digitsBefore, 13);
        const __m256i longRun =
            _mm256_and_si256(_mm256_and_si256(digit, d1), _mm256_and_si256(d2, d3));
        const __m256i refused = _mm256_or_si256(
            _mm256_xor_si256(_mm256_or_si256(digit, white), _mm256_cmpeq_epi8(c, c)), longRun);
        if (!_mm256_testz_si256(refused, refused))
            break;

        const unsigned ends =
            static_cast<unsigned>(_mm256_movemask_epi8(_mm256_andnot_si256(digit, d1)));
        if (ends) {
            const __m256i valuesBefore = _mm256_permute2x128_si256(lastValues, value, 0x21);
            const __m256i v1 = _mm256_alignr_epi8(value, valuesBefore, 15);
            const __m256i v2 = _mm256_alignr_epi8(value, valuesBefore, 14);
            const __m256i v3 = _mm256_and_si256(_mm256_alignr_epi8(value, valuesBefore, 13), d2);
            const __m256i sample =
                _mm256_add_epi8(_mm256_add_epi8(v1, _mm256_shuffle_epi8(times10, v2)),
                    _mm256_shuffle_epi8(times100, v3));

            const __m128i halves[2] = { _mm256_castsi256_si128(sample),
                _mm256_extracti128_si256(sample, 1) };
            for (int part = 0; part < 4; ++part) {
                const unsigned mask = (ends >> (8 * part)) & 0xFF;
                __m128i pack =
                    _mm_loadl_epi64(reinterpret_cast<const __m128i*>(packTable.index[mask]));
                if (part & 1)
                    pack = _mm_add_epi8(pack, eight);
                _mm_storel_epi64(
                    reinterpret_cast<__m128i*>(o), _mm_shuffle_epi8(halves[part >> 1], pack));
                o += __builtin_popcount(mask);
            }
        }
        lastDigits = digit;
        lastValues = value;
        p += 32;
        const unsigned digitMask = static_cast<unsigned>(_mm256_movemask_epi8(digit));
        resume = p - (digitMask == ~0u ? 32 : __builtin_clz(~digitMask));
        committed = o;
    }
    *out = committed;
    return resume;
}

namespace {

std::vector<NamedKernel> detectKernels()
{
    std::vector<NamedKernel> kernels = { { "scalar", scalarKernel } };
    __builtin_cpu_init();
    if (__builtin_cpu_supports("popcnt") && __builtin_cpu_supports("ssse3"))
        kernels.push_back({ "ssse3", ssse3Kernel });
    if (__builtin_cpu_supports("popcnt") && __builtin_cpu_supports("avx2"))
        kernels.push_back({ "avx2", avx2Kernel });
    return kernels;
}

} // namespace

#else

namespace {

std::vector<NamedKernel> detectKernels() { return { { "scalar", scalarKernel } }; }

} // namespace

#endif

const std::vector<NamedKernel>& supportedKernels()
{
    static const std::vector<NamedKernel> kernels = detectKernels();
    return kernels;
}

Kernel activeKernel()
{
    const Kernel kernel = chosen.load(std::memory_order_relaxed);
    if (kernel)
        return kernel;
    static const Kernel detected = supportedKernels().back().kernel;
    return detected;
}

Kernel useKernel(Kernel kernel)
{
    const Kernel previous = activeKernel();
    chosen.store(kernel, std::memory_order_relaxed); // null: back to the detected one
    return previous;
}

AsciiScanner::AsciiScanner(unsigned char* dest, size_t count) : out_(dest), stop_(dest + count) { }

bool AsciiScanner::finishSample()
{
    if (magnitude_ > (negative_ ? 32768u : 32767u))
        return false;
    *out_++ = static_cast<unsigned char>(negative_ ? 0u - magnitude_ : magnitude_);
    return true;
}

void AsciiScanner::clearRest()
{
    std::memset(out_, 0, static_cast<size_t>(stop_ - out_));
    out_ = stop_;
}

size_t AsciiScanner::scan(const char* buf, size_t held, bool atEnd)
{
    const char* p = buf;
    const char* const end = buf + held;
    const Kernel kernel = activeKernel();
    // Where the kernel may be tried next: after it stops at something it
    // does not take, the byte-wise scan first gets past that.
    const char* kernelFrom = p;
    while (p < end) {
        if (phase_ == Phase::Between && p >= kernelFrom &&
            static_cast<size_t>(end - p) > kernelMargin) {
            p = kernel(p, end, &out_, static_cast<size_t>(stop_ - out_));
            if (out_ == stop_) {
                status_ = Status::Done;
                return static_cast<size_t>(p - buf);
            }
            kernelFrom = static_cast<size_t>(end - p) > kernelStride ? p + kernelStride : end;
            continue; // it may have taken the chunk to its end
        }
        const unsigned c = static_cast<unsigned char>(*p);
        const unsigned digit = c - '0';
        switch (phase_) {
        case Phase::Search: // separators and comment lines before the first sample
            if (chars::isSeparator(static_cast<int>(c))) {
                ++p;
            } else if (c == '#') {
                phase_ = Phase::Comment;
                ++p;
            } else if (out_ == stop_) {
                status_ = Status::Done;
                return static_cast<size_t>(p - buf);
            } else {
                phase_ = Phase::Between;
            }
            break;
        case Phase::Comment:
            if (c == '\n')
                phase_ = Phase::Search;
            ++p;
            break;
        case Phase::Between:
            if (isWhite(c)) {
                ++p;
            } else if (digit <= 9) {
                negative_ = false;
                magnitude_ = digit;
                phase_ = Phase::Digits;
                ++p;
            } else if (c == '+' || c == '-') {
                negative_ = c == '-';
                magnitude_ = 0;
                phase_ = Phase::Sign;
                ++p;
            } else {
                status_ = Status::Failed;
                return static_cast<size_t>(p - buf);
            }
            break;
        case Phase::Sign:
            if (digit > 9) {
                status_ = Status::Failed;
                return static_cast<size_t>(p - buf);
            }
            magnitude_ = digit;
            phase_ = Phase::Digits;
            ++p;
            break;
        case Phase::Digits:
            if (digit <= 9) {
                magnitude_ = magnitude_ * 10 + digit;
                if (magnitude_ > magnitudeCap)
                    magnitude_ = magnitudeCap;
                ++p;
                break;
            }
            // The byte after the digits ends the sample and is looked at
            // again as the start of the next one.
            if (!finishSample()) {
                status_ = Status::Failed;
                return static_cast<size_t>(p - buf);
            }
            phase_ = Phase::Between;
            if (out_ == stop_) {
                status_ = Status::Done;
                return static_cast<size_t>(p - buf);
            }
            break;
        }
    }
    if (!atEnd)
        return held;

    // The end of the file ends a sample in progress like any other byte.
    metEnd_ = true;
    if (phase_ == Phase::Digits && !finishSample())
        status_ = Status::Failed;
    else
        status_ = out_ == stop_ ? Status::Done : Status::Failed;
    return held;
}

} // namespace scan
} // namespace Image
