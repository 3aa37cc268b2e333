// The x86 vector scan kernels: the per-instruction-set operations, each set
// inside a region compiled for that instruction set, with the one kernel body
// (PgmScanKernel.inc) included in every region.
#include "reading/PgmScan.h"

#include "format/PgmSampleTraits.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

// Everything defined between the two marks is compiled for the given
// instruction set, so that it may use its intrinsics and inline them; the
// caller checks at run time that the processor has it.
#define PGMVIEW_PRAGMA(x) _Pragma(#x)
#ifdef __clang__
#define PGMVIEW_TARGET_REGION(isa)                                                                 \
    PGMVIEW_PRAGMA(clang attribute push(__attribute__((target(isa))), apply_to = function))
#define PGMVIEW_TARGET_REGION_END PGMVIEW_PRAGMA(clang attribute pop)
#else
#define PGMVIEW_TARGET_REGION(isa) PGMVIEW_PRAGMA(GCC push_options) PGMVIEW_PRAGMA(GCC target(isa))
#define PGMVIEW_TARGET_REGION_END PGMVIEW_PRAGMA(GCC pop_options)
#endif

namespace Image {
namespace scan {

namespace {

// For each 8-bit mask, the byte shuffle that packs the marked entries of a
// group of eight to the front, in order, and writes 0 after them (0x80):
// bytes[0] for the low eight bytes of a 128-bit lane, bytes[1] for the high
// eight, words for eight 16-bit words.
struct PackTable {
    alignas(16) unsigned char bytes[2][256][8];
    alignas(16) unsigned char words[256][16];
    PackTable()
    {
        for (int mask = 0; mask < 256; ++mask) {
            int n = 0;
            for (int bit = 0; bit < 8; ++bit) {
                if (!(mask & (1 << bit)))
                    continue;
                bytes[0][mask][n] = static_cast<unsigned char>(bit);
                bytes[1][mask][n] = static_cast<unsigned char>(8 + bit);
                words[mask][2 * n] = static_cast<unsigned char>(2 * bit);
                words[mask][2 * n + 1] = static_cast<unsigned char>(2 * bit + 1);
                ++n;
            }
            for (int k = n; k < 8; ++k) {
                bytes[0][mask][k] = bytes[1][mask][k] = 0x80;
                words[mask][2 * k] = words[mask][2 * k + 1] = 0x80;
            }
        }
    }
};
const PackTable packTable;

// A digit's value times 10 and times 100, modulo 256, indexed by the digit;
// and, for the hundreds digit d of an 8-bit sample, the most the rest of it
// (0 to 99) may be for the sample to be at most highestHeld, as a signed
// byte: 127 (any) below 2, 55 for 2, -1 (none) above.
struct Tables {
    alignas(16) unsigned char times10[16];
    alignas(16) unsigned char times100[16];
    alignas(16) unsigned char heldRest[16];
    Tables() : times10(), times100(), heldRest()
    {
        static_assert(SampleTraits<unsigned char>::highestHeld == 255, "heldRest is for 255");
        for (int d = 0; d < 10; ++d) {
            times10[d] = static_cast<unsigned char>(10 * d);
            times100[d] = static_cast<unsigned char>(100 * d);
            heldRest[d] = static_cast<unsigned char>(d < 2 ? 127 : d == 2 ? 55 : 0xFF);
        }
    }
};
const Tables tables;

} // namespace

// The marked entries of a group of eight, packed to the front with the pack
// table and stored at o; returns the end of what it stored, and writes up to
// eight entries past that. Bytes come from the low (half 0) or the high
// (half 1) eight bytes of a 128-bit lane, words from eight 16-bit words. For
// the instruction sets without a compress instruction; compiled for the
// plainest of them, so that each may inline them.
namespace {

PGMVIEW_TARGET_REGION("ssse3,popcnt")
inline unsigned char* storeGroup(unsigned char* o, __m128i lane, int half, unsigned mask)
{
    const __m128i pack =
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(packTable.bytes[half][mask]));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_shuffle_epi8(lane, pack));
    return o + __builtin_popcount(mask);
}

inline uint16_t* storeGroup(uint16_t* o, __m128i words, unsigned mask)
{
    const __m128i pack = _mm_load_si128(reinterpret_cast<const __m128i*>(packTable.words[mask]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_shuffle_epi8(words, pack));
    return o + __builtin_popcount(mask);
}
PGMVIEW_TARGET_REGION_END

} // namespace

PGMVIEW_TARGET_REGION("ssse3,popcnt")
namespace ssse3 {
namespace {

using V = __m128i;
using M = V;
using Bits = uint32_t;
constexpr int width = 16;

inline V load(const char* p) { return _mm_loadu_si128(reinterpret_cast<const V*>(p)); }
inline V zero() { return _mm_setzero_si128(); }
inline M none() { return _mm_setzero_si128(); }
inline V splat(char c) { return _mm_set1_epi8(c); }
inline V splat16(short w) { return _mm_set1_epi16(w); }
inline V table(const unsigned char* t) { return _mm_load_si128(reinterpret_cast<const V*>(t)); }
inline V And(V a, V b) { return _mm_and_si128(a, b); }
inline V Or(V a, V b) { return _mm_or_si128(a, b); }
inline V Not(V a) { return _mm_xor_si128(a, _mm_cmpeq_epi8(a, a)); }
inline V AndNot(V a, V b) { return _mm_andnot_si128(a, b); }
inline V keep(V a, M flags) { return _mm_and_si128(a, flags); }
inline V add8(V a, V b) { return _mm_add_epi8(a, b); }
inline V sub8(V a, V b) { return _mm_sub_epi8(a, b); }
inline V eq8(V a, V b) { return _mm_cmpeq_epi8(a, b); }
inline V gt8(V a, V b) { return _mm_cmpgt_epi8(a, b); }
// Unsigned a <= b, byte by byte: min(a, b) == a.
inline V atMost8(V a, V b) { return _mm_cmpeq_epi8(_mm_min_epu8(a, b), a); }
inline V add16(V a, V b) { return _mm_add_epi16(a, b); }
inline V mullo16(V a, V b) { return _mm_mullo_epi16(a, b); }
inline V maddubs(V a, V b) { return _mm_maddubs_epi16(a, b); }
inline V unpackLo8(V a, V b) { return _mm_unpacklo_epi8(a, b); }
inline V unpackHi8(V a, V b) { return _mm_unpackhi_epi8(a, b); }
inline V lookup(V table, V index) { return _mm_shuffle_epi8(table, index); }
// The previous block, as back<k> needs it beside the current one.
inline V carry(V last, V) { return last; }
// The bytes k places back: the current block shifted up by k bytes, its first
// k bytes taken from the end of the previous one.
template <int k> inline V back(V current, V carried)
{
    return _mm_alignr_epi8(current, carried, 16 - k);
}
inline Bits bits(V a) { return static_cast<Bits>(_mm_movemask_epi8(a)); }
inline bool any(V a) { return _mm_movemask_epi8(a) != 0; }
inline unsigned char* storeMarked(unsigned char* o, V samples, Bits marks)
{
    o = storeGroup(o, samples, 0, marks & 0xFF);
    return storeGroup(o, samples, 1, marks >> 8);
}
inline uint16_t* storeMarked(uint16_t* o, V lowHalves, V highHalves, Bits marks)
{
    o = storeGroup(o, lowHalves, marks & 0xFF);
    return storeGroup(o, highHalves, marks >> 8);
}

#include "reading/PgmScanKernel.inc"

} // namespace
} // namespace ssse3

const char* ssse3Kernel(const char* p, const char* end, unsigned char** out, size_t left)
{
    return ssse3::kernel(p, end, out, left);
}

const char* ssse3WideKernel(const char* p, const char* end, uint16_t** out, size_t left)
{
    return ssse3::kernel(p, end, out, left);
}
PGMVIEW_TARGET_REGION_END

PGMVIEW_TARGET_REGION("avx2,popcnt")
namespace avx2 {
namespace {

using V = __m256i;
using M = V;
using Bits = uint32_t;
constexpr int width = 32;

inline V load(const char* p) { return _mm256_loadu_si256(reinterpret_cast<const V*>(p)); }
inline V zero() { return _mm256_setzero_si256(); }
inline M none() { return _mm256_setzero_si256(); }
inline V splat(char c) { return _mm256_set1_epi8(c); }
inline V splat16(short w) { return _mm256_set1_epi16(w); }
inline V table(const unsigned char* t)
{
    return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(t)));
}
inline V And(V a, V b) { return _mm256_and_si256(a, b); }
inline V Or(V a, V b) { return _mm256_or_si256(a, b); }
inline V Not(V a) { return _mm256_xor_si256(a, _mm256_cmpeq_epi8(a, a)); }
inline V AndNot(V a, V b) { return _mm256_andnot_si256(a, b); }
inline V keep(V a, M flags) { return _mm256_and_si256(a, flags); }
inline V add8(V a, V b) { return _mm256_add_epi8(a, b); }
inline V sub8(V a, V b) { return _mm256_sub_epi8(a, b); }
inline V eq8(V a, V b) { return _mm256_cmpeq_epi8(a, b); }
inline V gt8(V a, V b) { return _mm256_cmpgt_epi8(a, b); }
inline V atMost8(V a, V b) { return _mm256_cmpeq_epi8(_mm256_min_epu8(a, b), a); }
inline V add16(V a, V b) { return _mm256_add_epi16(a, b); }
inline V mullo16(V a, V b) { return _mm256_mullo_epi16(a, b); }
inline V maddubs(V a, V b) { return _mm256_maddubs_epi16(a, b); }
inline V unpackLo8(V a, V b) { return _mm256_unpacklo_epi8(a, b); }
inline V unpackHi8(V a, V b) { return _mm256_unpackhi_epi8(a, b); }
inline V lookup(V table, V index) { return _mm256_shuffle_epi8(table, index); }
// Shifts work within 128-bit lanes: the previous block's upper lane beside
// the current block's lower one gives each lane the bytes before it.
inline V carry(V last, V current) { return _mm256_permute2x128_si256(last, current, 0x21); }
template <int k> inline V back(V current, V carried)
{
    return _mm256_alignr_epi8(current, carried, 16 - k);
}
inline Bits bits(V a) { return static_cast<Bits>(_mm256_movemask_epi8(a)); }
inline bool any(V a) { return !_mm256_testz_si256(a, a); }
inline __m128i lane(V a, int i)
{
    return i ? _mm256_extracti128_si256(a, 1) : _mm256_castsi256_si128(a);
}
// Groups of eight, in order: the low and the high half of each lane (bytes),
// a lane of the low halves and the same lane of the high halves (words, as
// the unpacks leave them).
inline unsigned char* storeMarked(unsigned char* o, V samples, Bits marks)
{
    for (int group = 0; group < 4; ++group)
        o = storeGroup(o, lane(samples, group / 2), group & 1, (marks >> 8 * group) & 0xFF);
    return o;
}
inline uint16_t* storeMarked(uint16_t* o, V lowHalves, V highHalves, Bits marks)
{
    for (int group = 0; group < 4; ++group)
        o = storeGroup(
            o, lane(group & 1 ? highHalves : lowHalves, group / 2), (marks >> 8 * group) & 0xFF);
    return o;
}

#include "reading/PgmScanKernel.inc"

} // namespace
} // namespace avx2

const char* avx2Kernel(const char* p, const char* end, unsigned char** out, size_t left)
{
    return avx2::kernel(p, end, out, left);
}

const char* avx2WideKernel(const char* p, const char* end, uint16_t** out, size_t left)
{
    return avx2::kernel(p, end, out, left);
}
PGMVIEW_TARGET_REGION_END

// AVX-512 with the byte permutes (VBMI) and the byte and word compress
// (VBMI2): 64-byte blocks, flags in mask registers.
PGMVIEW_TARGET_REGION("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,popcnt")
namespace avx512 {
namespace {

using V = __m512i;
using M = __mmask64;
using Bits = uint64_t;
constexpr int width = 64;

// Indices of a two-vector byte permute.
struct Permute {
    alignas(64) unsigned char at[64];
};
// The bytes k places back, from the previous block a (indices 0 to 63) and
// the current one b (64 to 127).
constexpr Permute backBy(int k)
{
    Permute t{};
    for (int j = 0; j < 64; ++j)
        t.at[j] = static_cast<unsigned char>((j + 64 - k) & 127);
    return t;
}
// Bytes first to first + 31 of a and b, interleaved: the words in order.
constexpr Permute interleave(int first)
{
    Permute t{};
    for (int j = 0; j < 64; ++j)
        t.at[j] = static_cast<unsigned char>(first + j / 2 + (j & 1 ? 64 : 0));
    return t;
}
inline V indices(const Permute& t) { return _mm512_load_si512(t.at); }

inline V load(const char* p) { return _mm512_loadu_si512(p); }
inline V zero() { return _mm512_setzero_si512(); }
inline M none() { return 0; }
inline V splat(char c) { return _mm512_set1_epi8(c); }
inline V splat16(short w) { return _mm512_set1_epi16(w); }
// With every lane selected: the unmasked broadcast starts from an undefined
// vector, which g++ 12 takes for a use of an uninitialised value.
inline V table(const unsigned char* t)
{
    return _mm512_maskz_broadcast_i32x4(
        0xFFFF, _mm_load_si128(reinterpret_cast<const __m128i*>(t)));
}
inline M And(M a, M b) { return a & b; }
inline M Or(M a, M b) { return a | b; }
inline M Not(M a) { return ~a; }
inline M AndNot(M a, M b) { return ~a & b; }
inline V keep(V a, M flags) { return _mm512_maskz_mov_epi8(flags, a); }
inline V add8(V a, V b) { return _mm512_add_epi8(a, b); }
inline V sub8(V a, V b) { return _mm512_sub_epi8(a, b); }
inline M eq8(V a, V b) { return _mm512_cmpeq_epi8_mask(a, b); }
inline M gt8(V a, V b) { return _mm512_cmpgt_epi8_mask(a, b); }
inline M atMost8(V a, V b) { return _mm512_cmple_epu8_mask(a, b); }
inline V add16(V a, V b) { return _mm512_add_epi16(a, b); }
inline V mullo16(V a, V b) { return _mm512_mullo_epi16(a, b); }
inline V maddubs(V a, V b) { return _mm512_maddubs_epi16(a, b); }
// Across the whole vector, so that the words come in order: bytes 0 to 31
// (low) and 32 to 63 (high).
inline V unpackLo8(V a, V b)
{
    static constexpr Permute low = interleave(0);
    return _mm512_permutex2var_epi8(a, indices(low), b);
}
inline V unpackHi8(V a, V b)
{
    static constexpr Permute high = interleave(32);
    return _mm512_permutex2var_epi8(a, indices(high), b);
}
inline V lookup(V table, V index) { return _mm512_shuffle_epi8(table, index); }
// Bytes and flags move across the whole block: one permute of two blocks
// takes the place of a lane shuffle and an align.
inline V carry(V last, V) { return last; }
inline M carry(M last, M) { return last; }
template <int k> inline V back(V current, V carried)
{
    static constexpr Permute by = backBy(k);
    return _mm512_permutex2var_epi8(carried, indices(by), current);
}
template <int k> inline M back(M current, M carried) { return current << k | carried >> (64 - k); }
inline Bits bits(M a) { return a; }
inline bool any(M a) { return a != 0; }
// Compressed in a register and stored whole: a compress straight to memory
// is far slower on some processors.
inline unsigned char* storeMarked(unsigned char* o, V samples, Bits marks)
{
    _mm512_storeu_si512(o, _mm512_maskz_compress_epi8(marks, samples));
    return o + __builtin_popcountll(marks);
}
inline uint16_t* storeMarked(uint16_t* o, V lowHalves, V highHalves, Bits marks)
{
    const __mmask32 low = static_cast<__mmask32>(marks), high = static_cast<__mmask32>(marks >> 32);
    _mm512_storeu_si512(o, _mm512_maskz_compress_epi16(low, lowHalves));
    o += __builtin_popcount(low);
    _mm512_storeu_si512(o, _mm512_maskz_compress_epi16(high, highHalves));
    return o + __builtin_popcount(high);
}

#include "reading/PgmScanKernel.inc"

} // namespace
} // namespace avx512

const char* avx512Kernel(const char* p, const char* end, unsigned char** out, size_t left)
{
    return avx512::kernel(p, end, out, left);
}

const char* avx512WideKernel(const char* p, const char* end, uint16_t** out, size_t left)
{
    return avx512::kernel(p, end, out, left);
}
PGMVIEW_TARGET_REGION_END

} // namespace scan
} // namespace Image

#endif
