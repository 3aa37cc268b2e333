#include "PgmScan.h"

#include "PgmChars.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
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

// The hand-off: the bulk kernel takes what it can from p on, and the
// byte-wise scan goes on where it stopped.
const char* AsciiScanner::bulk(const char* p, const char* end)
{
    p = activeKernel()(p, end, &out_, static_cast<size_t>(stop_ - out_));
    if (out_ == stop_)
        status_ = Status::Done;
    return p;
}

// One byte of the byte-wise scan, at p; returns where the scan goes on. A
// byte that ends a sample is looked at again, as what follows the sample.
// When the scan ends, returns where it stopped.
const char* AsciiScanner::step(const char* p)
{
    const unsigned c = static_cast<unsigned char>(*p);
    const unsigned digit = c - '0';
    switch (phase_) {
    case Phase::Search: // separators and comment lines before the first sample
        if (chars::isSeparator(static_cast<int>(c)))
            return p + 1;
        if (c == '#') {
            phase_ = Phase::Comment;
            return p + 1;
        }
        if (out_ == stop_)
            status_ = Status::Done;
        else
            phase_ = Phase::Between;
        return p;
    case Phase::Comment:
        if (c == '\n')
            phase_ = Phase::Search;
        return p + 1;
    case Phase::Between:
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
        } else {
            status_ = Status::Failed;
            return p;
        }
        return p + 1;
    case Phase::Sign:
        if (digit > 9) {
            status_ = Status::Failed;
            return p;
        }
        magnitude_ = digit;
        phase_ = Phase::Digits;
        return p + 1;
    case Phase::Digits:
        if (digit <= 9) {
            magnitude_ = std::min(magnitude_ * 10 + digit, magnitudeCap);
            return p + 1;
        }
        if (!finishSample())
            status_ = Status::Failed;
        else if (out_ == stop_)
            status_ = Status::Done;
        else
            phase_ = Phase::Between;
        return p;
    }
    return p;
}

size_t AsciiScanner::scan(const char* buf, size_t held, bool atEnd)
{
    const char* p = buf;
    const char* const end = buf + held;
    // Where the kernel may be tried next: after it stops at something it
    // does not take, the byte-wise scan first gets past that.
    const char* kernelFrom = p;
    while (p < end && status_ == Status::More) {
        if (phase_ == Phase::Between && p >= kernelFrom &&
            static_cast<size_t>(end - p) > kernelMargin) {
            p = bulk(p, end);
            kernelFrom = static_cast<size_t>(end - p) > kernelStride ? p + kernelStride : end;
        } else {
            p = step(p);
        }
    }
    if (status_ != Status::More)
        return static_cast<size_t>(p - buf);
    if (atEnd)
        finishAtEnd();
    return held;
}

// The end of the file ends a sample in progress like any other byte.
void AsciiScanner::finishAtEnd()
{
    metEnd_ = true;
    if (phase_ == Phase::Digits && !finishSample())
        status_ = Status::Failed;
    else
        status_ = out_ == stop_ ? Status::Done : Status::Failed;
}

} // namespace scan
} // namespace Image
