// The bulk "P2" scan kernels against a plain reference scanner: the same
// samples, the same result and the same stopping point on randomised rasters
// of every shape, fed in chunks split anywhere, and through the stream.
#include "Pgm.h"
#include "PgmScan.h"
#include "Reference.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace {

using namespace Image::scan;

using Outcome = reference::Raster;
using reference::raster;

// The scanner with the given kernel, fed chunks whose sizes come from
// split (0: the whole text at once).
Outcome scanned(const std::string& s, size_t count, Kernel kernel, std::mt19937* split)
{
    const Kernel previous = useKernel(kernel);
    Outcome r;
    r.samples.assign(count, 0xEE);
    AsciiScanner scanner(r.samples.data(), count);
    size_t pos = 0;
    for (;;) {
        size_t length = s.size() - pos;
        if (split && length > 0)
            length = std::min<size_t>(length, 1 + (*split)() % ((*split)() % 2 ? 7 : 400));
        // A chunk of its own, so that reading past it shows up under the
        // address sanitizer.
        std::vector<char> chunk(s.begin() + pos, s.begin() + pos + length);
        const size_t at = scanner.scan(chunk.data(), length, length == 0);
        if (scanner.status() != AsciiScanner::Status::More) {
            r.done = scanner.status() == AsciiScanner::Status::Done;
            r.stop = pos + at;
            break;
        }
        pos += length;
    }
    if (!r.done) {
        scanner.clearRest();
        r.stop = 0;
    }
    r.metEnd = scanner.metEnd();
    useKernel(previous);
    return r;
}

void expectSame(const Outcome& want, const Outcome& got, const std::string& what)
{
    EXPECT_EQ(got.done, want.done) << what;
    EXPECT_EQ(got.metEnd, want.metEnd) << what;
    EXPECT_EQ(got.stop, want.stop) << what;
    if (got.samples != want.samples) {
        size_t i = 0;
        while (got.samples[i] == want.samples[i])
            ++i;
        ADD_FAILURE() << what << ": sample " << i << " is " << int(got.samples[i]) << ", not "
                      << int(want.samples[i]);
    }
}

enum class Shape { Random, ThreeDigit, OneDigit, CrLf, ShortLines, LongLines, Hostile };

// A raster of n samples, one 'row' every width samples. Hostile rasters mix
// in signs, leading zeros, four- to six-digit numbers, odd white space and
// now and then a byte that no sample may start with.
std::string makeRaster(Shape shape, size_t n, int width, std::mt19937& random)
{
    std::string s;
    auto pick = [&](unsigned m) { return random() % m; };
    for (size_t i = 0; i < n; ++i) {
        unsigned v = random() & 0xFF;
        if (shape == Shape::ThreeDigit)
            v = 100 + v % 156;
        else if (shape == Shape::OneDigit)
            v = v % 10;
        std::string token = std::to_string(v);
        if (shape == Shape::Hostile) {
            switch (pick(24)) {
            case 0:
                token = "-" + token;
                break;
            case 1:
                token = "+" + token;
                break;
            case 2:
                token = std::string(1 + pick(8), '0') + token;
                break;
            case 3:
                token = std::to_string(1000 + pick(40000)); // 4 or 5 digits, some too large
                break;
            case 4:
                token = "-3276" + std::to_string(7 + pick(3));
                break;
            case 5:
                token = std::to_string(100000 + pick(900000));
                break;
            default:
                break;
            }
        }
        s += token;
        const bool rowEnd = shape == Shape::ShortLines || (i + 1) % width == 0;
        if (shape == Shape::Hostile) {
            const char* gaps[] = { " ", " ", " ", "\n", "\t", "\r\n", "  ", "\v", "\f",
                "          \n\n                                    " };
            s += gaps[pick(10)];
        } else if (shape == Shape::LongLines || !rowEnd) {
            s += ' ';
        } else {
            s += shape == Shape::CrLf ? "\r\n" : "\n";
        }
    }
    return s;
}

const Shape allShapes[] = { Shape::Random, Shape::ThreeDigit, Shape::OneDigit, Shape::CrLf,
    Shape::ShortLines, Shape::LongLines, Shape::Hostile };

class ScanKernels : public ::testing::Test {
protected:
    void expectAllAgree(const std::string& text, size_t count, const std::string& what)
    {
        const Outcome want = raster(text, count);
        for (const NamedKernel& k : supportedKernels()) {
            expectSame(want, scanned(text, count, k.kernel, nullptr), what + " whole, " + k.name);
            expectSame(want, scanned(text, count, k.kernel, &random), what + " split, " + k.name);
        }
    }
    std::mt19937 random{ 20261222 };
};

TEST_F(ScanKernels, AgreeOnEveryShape)
{
    for (const Shape shape : allShapes) {
        for (int round = 0; round < 12; ++round) {
            const size_t n = 1 + random() % 3000;
            const std::string text =
                "\n# before the raster\n" + makeRaster(shape, n, 1 + random() % 60, random);
            const std::string what =
                "shape " + std::to_string(int(shape)) + " round " + std::to_string(round);
            // The whole raster, a count short of it, and one past it.
            expectAllAgree(text, n, what);
            expectAllAgree(text, n - 1, what + " fewer");
            expectAllAgree(text, n + 1, what + " more");
        }
    }
}

TEST_F(ScanKernels, AgreeOnEveryCut)
{
    // A raster cut after every byte: ends inside numbers, right after the
    // last digit, inside white space.
    const std::string text =
        makeRaster(Shape::Hostile, 40, 7, random) + makeRaster(Shape::Random, 60, 9, random);
    for (size_t cut = 0; cut <= text.size(); ++cut)
        expectAllAgree(text.substr(0, cut), 100, "cut at " + std::to_string(cut));
}

TEST_F(ScanKernels, AgreeOnBadBytesAnywhere)
{
    const std::string clean = makeRaster(Shape::Random, 200, 13, random);
    const char bad[] = { '#', 'x', '\0', '\x7f', '\x80', '\xe9', '\xff', '-', '+', '\x01', '\x1f' };
    for (size_t i = 0; i < 300; ++i) {
        std::string text = clean;
        text[random() % text.size()] = bad[random() % sizeof bad];
        expectAllAgree(text, 200, "bad byte round " + std::to_string(i));
    }
}

TEST_F(ScanKernels, AgreeOnNumbersAtTheInt16Limits)
{
    const char* numbers[] = { "32767", "32768", "-32768", "-32769", "29999", "30000", "00032767",
        "099999", "-0", "+0", "65535", "12345", "99999", "100000", "2147483648" };
    for (const char* number : numbers) {
        // Plain samples first, so that the kernels meet the number.
        const std::string before = makeRaster(Shape::Random, 40, 11, random);
        for (size_t start = 0; start < 16; ++start) {
            const std::string text = std::string(start, ' ') + before + number + " 5 6\n";
            expectAllAgree(text, 43, number + (" at offset " + std::to_string(start)));
        }
    }
}

// Through the stream, with rasters far longer than one chunk, so numbers fall
// across the boundaries between two reads of the stream's buffer.
TEST_F(ScanKernels, StreamReadsAgreeAcrossChunks)
{
    testfiles::TempDir dir;
    const std::string path = dir.file("big.pgm");
    for (const Shape shape : { Shape::Random, Shape::Hostile }) {
        for (size_t shift = 0; shift < 4; ++shift) {
            const size_t n = chunkBytes + 1000; // some 3.6 chunks of text
            const std::string prefix = "255" + std::string(1 + shift, '\n');
            const std::string body = makeRaster(shape, n, 80, random);
            testfiles::writeFile(path, prefix + body);
            const Outcome want = raster(body, n);
            for (const NamedKernel& k : supportedKernels()) {
                const Kernel previous = useKernel(k.kernel);
                std::ifstream in(path, std::ios::binary);
                in.seekg(3);
                std::vector<unsigned char> out(n, 0xEE);
                EXPECT_EQ(Image::Pgm::readDataAscii(in, static_cast<int>(n), out.data()), want.done)
                    << k.name;
                EXPECT_EQ(out, want.samples) << k.name << " shift " << shift;
                EXPECT_EQ(in.eof(), want.metEnd) << k.name;
                if (want.done && !want.metEnd) {
                    EXPECT_EQ(in.tellg(), std::streampos(prefix.size() + want.stop)) << k.name;
                }
                useKernel(previous);
            }
        }
    }
}

#if defined(__x86_64__) || defined(__i386__)
// What this processor offers and its operating system saves, asked of the
// processor itself.
struct Features {
    bool ssse3 = false, popcnt = false, avx2 = false;
};

Features cpuFeatures()
{
    Features f;
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d))
        return f;
    f.ssse3 = c & bit_SSSE3;
    f.popcnt = c & bit_POPCNT;
    bool ymmSaved = false;
    if (c & bit_OSXSAVE) {
        unsigned low, high;
        __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
        ymmSaved = (low & 6) == 6; // SSE and AVX state
    }
    if (ymmSaved && (c & bit_AVX) && __get_cpuid_count(7, 0, &a, &b, &c, &d))
        f.avx2 = b & bit_AVX2;
    return f;
}

// With every kernel tested against the reference, a detection that fell
// back to a plainer kernel would show only in the benchmarks.
TEST(ScanKernelChoice, IsTheBestThisProcessorSupports)
{
    const Features f = cpuFeatures();
    std::vector<std::string> want = { "scalar" };
    if (f.ssse3 && f.popcnt)
        want.push_back("ssse3");
    if (f.avx2 && f.popcnt)
        want.push_back("avx2");

    std::vector<std::string> names;
    for (const NamedKernel& k : supportedKernels())
        names.push_back(k.name);
    EXPECT_EQ(names, want);

    const Kernel best = want.back() == "avx2" ? avx2Kernel
        : want.back() == "ssse3"              ? ssse3Kernel
                                              : scalarKernel;
    EXPECT_EQ(activeKernel(), best);
    EXPECT_EQ(supportedKernels().back().kernel, best);
}
#else
TEST(ScanKernelChoice, IsTheBestThisProcessorSupports)
{
    ASSERT_EQ(supportedKernels().size(), 1u);
    EXPECT_EQ(activeKernel(), scalarKernel);
}
#endif

} // namespace
