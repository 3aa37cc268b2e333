// The "P2" scanner: the byte-wise state machine of AsciiScanner, the scalar
// kernel, the hand-off to the bulk kernels, and the run-time choice of the
// kernel for this processor (the vector kernels are in PgmScanX86.cpp).
#include "reading/PgmScan.h"

#include "format/PgmChars.h"
#include "format/PgmSampleTraits.h"
#include "records/PgmBuffer.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#define PGMVIEW_X86 1
#include <cpuid.h>
#endif

namespace Image {
namespace scan {

namespace {

using chars::isWhite;

// Magnitudes saturate here: far enough past the highest sample of either
// record to fail every range test, small enough that one more digit cannot
// overflow.
constexpr uint32_t magnitudeCap = 99999;
static_assert(magnitudeCap > SampleTraits<uint16_t>::highestSample &&
        magnitudeCap > SampleTraits<unsigned char>::highestSample,
    "");

// The first byte from the given one on that is no separator, or the end:
// eight bytes at a time, since a header may be followed by any number of them.
const char* skipSeparators(const char* p, const char* end)
{
    // Adding 0x5F to a byte below 0x80 sets its top bit exactly from 0x21
    // on, without a carry into the next byte; bytes from 0x80 on are
    // separators and are masked out.
    constexpr uint64_t low7 = 0x7F7F7F7F7F7F7F7Full, lift = 0x5F5F5F5F5F5F5F5Full,
                       top = 0x8080808080808080ull;
    while (end - p >= 8) {
        uint64_t word;
        std::memcpy(&word, p, sizeof word);
        if ((((word & low7) + lift) & ~word & top) != 0)
            break;
        p += 8;
    }
    while (p < end && chars::isSeparator(static_cast<unsigned char>(*p)))
        ++p;
    return p;
}

std::atomic<Kernel> chosen{ nullptr };
std::atomic<WideKernel> chosenWide{ nullptr };

// Whole unsigned samples of up to sampleDigits digits that the record
// holds, each after white space.
template <class Sample>
const char* scalarScan(const char* p, const char* end, Sample** out, size_t left)
{
    Sample* o = *out;
    Sample* const stop = o + left;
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
        for (int n = 1; digit <= 9 && n < sampleDigits; ++n) {
            value = value * 10 + digit;
            digit = static_cast<unsigned char>(*++q) - '0';
        }
        if (digit <= 9 || value > static_cast<unsigned>(SampleTraits<Sample>::highestHeld))
            break; // a long number, or one the record does not hold: the byte-wise scan decides
        *o++ = SampleTraits<Sample>::store(false, value);
        p = q;
    }
    *out = o;
    return p;
}

} // namespace

const char* scalarKernel(const char* p, const char* end, unsigned char** out, size_t left)
{
    return scalarScan(p, end, out, left);
}

const char* scalarWideKernel(const char* p, const char* end, uint16_t** out, size_t left)
{
    return scalarScan(p, end, out, left);
}

#ifdef PGMVIEW_X86

namespace {

// Whether the system saves the AVX-512 state on a task switch: XCR0 has the
// SSE and AVX bits (1, 2) and the mask and upper ZMM bits (5 to 7) set.
bool zmmStateSaved()
{
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_OSXSAVE))
        return false;
    unsigned low, high;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    const unsigned wanted = 1u << 1 | 1u << 2 | 1u << 5 | 1u << 6 | 1u << 7;
    return (low & wanted) == wanted;
}

// The AVX-512 kernel is offered only with the byte permutes and the byte
// compress (VBMI, VBMI2): the processors that have them run 512-bit integer
// work without the steep clock drop of the first AVX-512 processors, which
// have neither and keep the AVX2 kernel (a rule of this project).
bool avx512Usable()
{
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
        __builtin_cpu_supports("avx512vbmi2") && zmmStateSaved();
}

std::vector<NamedKernel> detectKernels()
{
    std::vector<NamedKernel> kernels = { { "scalar", scalarKernel, scalarWideKernel } };
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("popcnt"))
        return kernels;
    if (__builtin_cpu_supports("ssse3"))
        kernels.push_back({ "ssse3", ssse3Kernel, ssse3WideKernel });
    if (__builtin_cpu_supports("avx2"))
        kernels.push_back({ "avx2", avx2Kernel, avx2WideKernel });
    if (avx512Usable())
        kernels.push_back({ "avx512", avx512Kernel, avx512WideKernel });
    return kernels;
}

} // namespace

#else

namespace {

std::vector<NamedKernel> detectKernels()
{
    return { { "scalar", scalarKernel, scalarWideKernel } };
}

} // namespace

#endif

const std::vector<NamedKernel>& supportedKernels()
{
    static const std::vector<NamedKernel> kernels = detectKernels();
    return kernels;
}

namespace {

// The kernel put in place, else the one of the best instruction set.
// member is the field of NamedKernel that holds a K.
template <class K, class Member> K activeOf(const std::atomic<K>& chosen, Member member)
{
    const K kernel = chosen.load(std::memory_order_relaxed);
    return kernel ? kernel : supportedKernels().back().*member;
}

// Puts the given kernel in place (null: back to the detected one); returns
// the one that was active.
template <class K, class Member> K replace(std::atomic<K>& chosen, Member member, K kernel)
{
    const K previous = activeOf(chosen, member);
    chosen.store(kernel, std::memory_order_relaxed);
    return previous;
}

} // namespace

Kernel activeKernel() { return activeOf(chosen, &NamedKernel::kernel); }
WideKernel activeWideKernel() { return activeOf(chosenWide, &NamedKernel::wide); }
Kernel useKernel(Kernel kernel) { return replace(chosen, &NamedKernel::kernel, kernel); }
WideKernel useKernel(WideKernel kernel) { return replace(chosenWide, &NamedKernel::wide, kernel); }

namespace {

template <class Sample> KernelFor<Sample> kernelFor();
template <> Kernel kernelFor<unsigned char>() { return activeKernel(); }
template <> WideKernel kernelFor<uint16_t>() { return activeWideKernel(); }

} // namespace

template <class Sample>
AsciiScanner<Sample>::AsciiScanner(Sample* dest, size_t count, bool betweenSamples, TextRule rule)
    : begin_(dest), out_(dest), stop_(dest + count),
      mostBelowZero_(static_cast<uint32_t>(-int64_t(textRange<Sample>(rule).lowest))),
      mostAboveZero_(static_cast<uint32_t>(textRange<Sample>(rule).highest)),
      phase_(betweenSamples ? Phase::Between : Phase::Search)
{
}

template <class Sample> bool AsciiScanner<Sample>::finishSample()
{
    if (!fits(negative_, magnitude_))
        return false;
    *out_++ = SampleTraits<Sample>::store(negative_, magnitude_);
    return true;
}

template <class Sample> void AsciiScanner<Sample>::clearRest()
{
    buffer::zeroFill(out_, static_cast<size_t>(stop_ - out_) * sizeof(Sample));
}

template <class Sample> const char* AsciiScanner<Sample>::fail(const char* p, Failure why)
{
    status_ = Status::Failed;
    failure_ = why;
    return p;
}

// The hand-off: the bulk kernel takes what it can from the given byte on, and
// the byte-wise scan goes on where it stopped.
template <class Sample> const char* AsciiScanner<Sample>::bulk(const char* p, const char* end)
{
    p = kernelFor<Sample>()(p, end, &out_, static_cast<size_t>(stop_ - out_));
    if (out_ == stop_)
        status_ = Status::Done;
    return p;
}

// The rest of a comment from the given byte on, up to and including the
// line feed or carriage return that ends it; returns where the scan goes on.
template <class Sample>
const char* AsciiScanner<Sample>::skipComment(const char* p, const char* end, Phase after)
{
    const void* lineFeed = std::memchr(p, '\n', static_cast<size_t>(end - p));
    const char* const before = lineFeed ? static_cast<const char*>(lineFeed) : end;
    const void* carriageReturn = std::memchr(p, '\r', static_cast<size_t>(before - p));
    const char* const stop = carriageReturn ? static_cast<const char*>(carriageReturn) : before;
    if (stop == end)
        return end;
    phase_ = after;
    return stop + 1;
}

// One step of the byte-wise scan, at the given byte (before the end);
// returns where the scan goes on. A byte that ends a sample is looked at again, as what follows the
// sample. When the scan ends, returns where it stopped.
template <class Sample> const char* AsciiScanner<Sample>::step(const char* p, const char* end)
{
    const unsigned c = static_cast<unsigned char>(*p);
    const unsigned digit = c - '0';
    switch (phase_) {
    case Phase::Search: // separators and comments before the first sample
        if (chars::isSeparator(static_cast<int>(c)))
            return skipSeparators(p + 1, end);
        if (c == '#') {
            phase_ = Phase::SearchComment;
            return p + 1;
        }
        if (out_ == stop_)
            status_ = Status::Done;
        else
            phase_ = Phase::Between;
        return p;
    case Phase::SearchComment:
        return skipComment(p, end, Phase::Search);
    case Phase::Between: // white space and comments between samples
        if (isWhite(c))
            return p + 1;
        if (digit <= 9) {
            negative_ = false;
            magnitude_ = digit;
            phase_ = Phase::Digits;
        } else if (c == '+' || c == '-') {
            negative_ = c == '-';
            magnitude_ = 0;
            phase_ = Phase::Sign;
        } else if (c == '#') {
            phase_ = Phase::Comment;
        } else {
            return fail(p, Failure::BadByte);
        }
        return p + 1;
    case Phase::Comment:
        return skipComment(p, end, Phase::Between);
    case Phase::Sign:
        if (digit > 9)
            return fail(p, Failure::BadByte);
        magnitude_ = digit;
        phase_ = Phase::Digits;
        return p + 1;
    case Phase::Digits:
        if (digit <= 9) {
            magnitude_ = std::min(magnitude_ * 10 + digit, magnitudeCap);
            return p + 1;
        }
        if (!finishSample())
            return fail(p, Failure::OutOfRange);
        if (out_ == stop_)
            status_ = Status::Done;
        else
            phase_ = Phase::Between;
        return p;
    }
    return p;
}

template <class Sample> size_t AsciiScanner<Sample>::scan(const char* buf, size_t held, bool atEnd)
{
    if (status_ != Status::More)
        return 0;
    const char* p = buf;
    const char* const end = buf + held;
    // Where the kernel may be tried next: after it stops at something it
    // does not take, the byte-wise scan first gets past that.
    const char* kernelFrom = p;
    while (p < end && status_ == Status::More) {
        if (phase_ == Phase::Between && p >= kernelFrom &&
            static_cast<size_t>(end - p) > kernelMargin) {
            const char* const from = p;
            p = bulk(p, end);
            const size_t wait =
                static_cast<size_t>(p - from) >= kernelStride ? kernelReach : kernelStride;
            kernelFrom = static_cast<size_t>(end - p) > wait ? p + wait : end;
        } else {
            p = step(p, end);
        }
    }
    if (status_ != Status::More)
        return static_cast<size_t>(p - buf);
    if (atEnd)
        finishAtEnd();
    return held;
}

// The end of the file ends a sample in progress like any other byte.
template <class Sample> void AsciiScanner<Sample>::finishAtEnd()
{
    metEnd_ = true;
    if (phase_ == Phase::Digits && !finishSample())
        fail(nullptr, Failure::OutOfRange);
    else if (out_ == stop_)
        status_ = Status::Done;
    else
        fail(nullptr, Failure::Ended);
}

template class AsciiScanner<unsigned char>;
template class AsciiScanner<uint16_t>;

} // namespace scan
} // namespace Image
