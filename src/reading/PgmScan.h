// Scanner for the decimal samples of a "P2" raster, fed chunk by chunk, for
// 8-bit and 16-bit records alike. Internal to the image library; tests use it
// to compare the scan kernels.
#ifndef PGMVIEW_PGMSCAN_H
#define PGMVIEW_PGMSCAN_H

#include "format/PgmSampleTraits.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Image {
namespace scan {

// Bytes taken from the stream at a time.
constexpr size_t chunkBytes = 128 * 1024;

// Bulk kernels. Each stores whole samples from the bytes it is given,
// starting between two samples, while they are plain (white space, then a
// few digits, then white space: up to SampleTraits<Sample>::kernelDigits
// digits for the vector kernels, sampleDigits for the scalar one) and held
// by the record as they are (SampleTraits: up to highestHeld), and returns
// where the byte-wise scan is to go on: between two samples again, with the
// output pointer advanced by the samples stored before that point (at most
// as many as the room left). A kernel never reads at or past the end of its
// bytes. Sample is the record's sample type; every sample a kernel takes,
// each rule of the scanner takes alike (see AsciiScanner), so one kernel
// serves both.
template <class Sample>
using KernelFor = const char* (*)(const char* p, const char* end, Sample** out, size_t left);
using Kernel = KernelFor<unsigned char>;
using WideKernel = KernelFor<uint16_t>;

// The scanner hands a chunk to the kernel only while more than kernelMargin
// bytes of it are left. The scalar kernel stops kernelMargin bytes before the
// end, so that it may look at a whole number and the byte after it (six
// bytes) without testing for the end; the vector kernels need one whole block
// (up to 64 bytes) to take anything. Two AVX2 blocks make a call worth its
// cost; what is left after it, the byte-wise scan takes.
constexpr size_t kernelMargin = 64;
// Where a kernel stops, the byte-wise scan takes over until it has dealt
// with what the kernel did not take; only then is the kernel tried again.
// A vector kernel stops right before a byte it does not take, or before the
// digits that run into it (sampleDigits at most for a plain sample): within
// kernelReach bytes of it. It stops before a whole block (up to 64 bytes)
// and the digits that ran into that block (kernelDigits at most) when a
// sample in it is above highestHeld or when its input or output ends: within
// kernelStride bytes. The scalar kernel stops right
// before the number it refuses. After a call that took kernelStride bytes or
// more, the byte-wise scan goes on for at least kernelReach bytes (and until
// it is between two samples) before the kernel is tried again; after one
// that took less, for at least kernelStride bytes, so that a file full of
// what the kernels refuse is not handed to them again and again for nothing.
constexpr size_t kernelReach = 8;
constexpr size_t kernelStride = 72;

const char* scalarKernel(const char* p, const char* end, unsigned char** out, size_t left);
const char* scalarWideKernel(const char* p, const char* end, uint16_t** out, size_t left);
#if defined(__x86_64__) || defined(__i386__)
// Need SSSE3 and POPCNT; AVX2 and POPCNT; AVX-512 F, BW, VL, VBMI, VBMI2
// and POPCNT, with the vector and mask registers saved by the system.
const char* ssse3Kernel(const char* p, const char* end, unsigned char** out, size_t left);
const char* ssse3WideKernel(const char* p, const char* end, uint16_t** out, size_t left);
const char* avx2Kernel(const char* p, const char* end, unsigned char** out, size_t left);
const char* avx2WideKernel(const char* p, const char* end, uint16_t** out, size_t left);
const char* avx512Kernel(const char* p, const char* end, unsigned char** out, size_t left);
const char* avx512WideKernel(const char* p, const char* end, uint16_t** out, size_t left);
#endif

// The kernels this processor can run, the plainest first: for 8-bit and for
// 16-bit samples.
struct NamedKernel {
    const char* name;
    Kernel kernel;
    WideKernel wide;
};
const std::vector<NamedKernel>& supportedKernels();

// The kernels chosen for this processor, and a way to put others in their
// place (for tests and benchmarks). Each returns the previous one; null puts
// back the ones chosen for this processor.
Kernel activeKernel();
WideKernel activeWideKernel();
Kernel useKernel(Kernel kernel);
WideKernel useKernel(WideKernel kernel);

// Puts a kernel in place for as long as it lives (for tests and benchmarks).
template <class K> class KernelInUse {
public:
    explicit KernelInUse(K kernel) : previous_(useKernel(kernel)) { }
    ~KernelInUse() { useKernel(previous_); }
    KernelInUse(const KernelInUse&) = delete;
    KernelInUse& operator=(const KernelInUse&) = delete;

private:
    K previous_;
};

enum class Status { More, Done, Failed };

// Why a scan failed.
enum class Failure {
    None,
    BadByte, // where a sample or its digits had to follow, another byte stood
    OutOfRange, // a sample outside the sample type's range
    Ended, // the file ended before the last sample
};

// A sample is white space, then an optional sign and decimal digits; the
// byte after its last digit (white space, or whatever it is) ends it.
// Comments are white space: a "#" wherever white space may stand (directly
// after a sample's last digit too), with the rest of its line up to and
// including the next line feed or carriage return. Before the first sample,
// every byte that is at most 32 as a signed char is skipped, too. The range
// is the rule's for Sample (textRange), and what is stored is Sample's
// (SampleTraits::store()):
//   unsigned char: the record's own rule takes -32768 to 32767, stored as
//   its low 8 bits (-1 as 255); held only, 0 to 255 ("-0" is 0);
//   uint16_t: 0 to 65535 ("-0" is 0) by either rule, stored as it is.
template <class Sample> class AsciiScanner {
public:
    // Stores count samples at dest. A scanner that goes on where another one
    // stopped after its last sample (the raster in blocks) starts between
    // two samples, where only white space and comments are passed over.
    AsciiScanner(Sample* dest, size_t count, bool betweenSamples = false,
        TextRule rule = TextRule::RecordsOwn);

    // Scans the bytes held in the chunk. With more input to come, every byte
    // is consumed and the state carries over to the next chunk; at the end of
    // the file, the chunk's last byte is the file's. Returns where the scan
    // stopped: after the last digit of the last sample when done, at the
    // byte that failed when failed.
    size_t scan(const char* buf, size_t held, bool atEnd);

    Status status() const { return status_; }
    // The scan ran into the end of the file.
    bool metEnd() const { return metEnd_; }
    // Why status() is Failed; None otherwise.
    Failure failure() const { return failure_; }
    // Samples stored so far.
    size_t stored() const { return static_cast<size_t>(out_ - begin_); }
    // Sets the samples that were not reached to 0, without committing pages
    // of the buffer that nothing reached.
    void clearRest();

private:
    enum class Phase {
        Search, // before the first sample
        SearchComment, // in a comment there
        Between, // between two samples
        Comment, // in a comment there
        Sign, // after the sign of a sample
        Digits, // in the digits of a sample
    };

    const char* bulk(const char* p, const char* end);
    const char* step(const char* p, const char* end);
    const char* skipComment(const char* p, const char* end, Phase after);
    const char* fail(const char* p, Failure why);
    // Whether a sample of the sign and magnitude is in the rule's range.
    bool fits(bool minus, uint32_t magnitude) const
    {
        return magnitude <= (minus ? mostBelowZero_ : mostAboveZero_);
    }
    bool finishSample();
    void finishAtEnd();

    Sample* const begin_;
    Sample* out_;
    Sample* const stop_;
    // The rule's range: the largest magnitude of a sample with a minus sign,
    // and without.
    uint32_t mostBelowZero_;
    uint32_t mostAboveZero_;
    Status status_ = Status::More;
    Failure failure_ = Failure::None;
    Phase phase_ = Phase::Search;
    bool negative_ = false;
    bool metEnd_ = false;
    uint32_t magnitude_ = 0;
};

extern template class AsciiScanner<unsigned char>;
extern template class AsciiScanner<uint16_t>;

} // namespace scan
} // namespace Image

#endif
