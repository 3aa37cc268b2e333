// The "P2" scanner and its bulk kernels, for 8-bit samples (by Pgm::read's
// rule and by readImage's, which takes only 0 to 255) and 16-bit ones: the
// rules on small cases, then every kernel against a plain reference scanner:
// the same samples, the same result and the same stopping point on randomised
// rasters of every shape, fed in chunks split anywhere, and through the
// stream.
#include "Pgm.h"
#include "reading/PgmScan.h"
#include "support/Files.h"
#include "support/Rasters.h"
#include "support/Reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace {

using namespace Image::scan;

template <class Sample> using Outcome = reference::RasterOf<Sample>;

template <class Sample> struct Named {
    std::string name;
    KernelFor<Sample> kernel;
};

// 8-bit samples as readImage takes them: only those the record holds.
struct HeldByte { };

// The kernels of each sample type, and the reference scanner for it; the
// rule of the scan (one kernel serves both).
template <class Mode> struct Width;
template <> struct Width<unsigned char> {
    using Sample = unsigned char;
    static constexpr Image::TextRule rule = Image::TextRule::RecordsOwn;
    static std::vector<Named<unsigned char>> kernels()
    {
        std::vector<Named<unsigned char>> list;
        for (const NamedKernel& k : supportedKernels())
            list.push_back({ k.name, k.kernel });
        return list;
    }
    static Outcome<unsigned char> model(const std::string& s, size_t count)
    {
        return reference::raster(s, count);
    }
};
template <> struct Width<HeldByte> : Width<unsigned char> {
    static constexpr Image::TextRule rule = Image::TextRule::HeldOnly;
    static Outcome<unsigned char> model(const std::string& s, size_t count)
    {
        return reference::rasterOf<unsigned char>(s, count, true);
    }
};
template <> struct Width<uint16_t> {
    using Sample = uint16_t;
    static constexpr Image::TextRule rule = Image::TextRule::HeldOnly;
    static std::vector<Named<uint16_t>> kernels()
    {
        std::vector<Named<uint16_t>> list;
        for (const NamedKernel& k : supportedKernels())
            list.push_back({ k.name, k.wide });
        return list;
    }
    static Outcome<uint16_t> model(const std::string& s, size_t count)
    {
        return reference::wideRaster(s, count);
    }
};

reference::Failure modelOf(Failure f)
{
    switch (f) {
    case Failure::None:
        return reference::Failure::None;
    case Failure::BadByte:
        return reference::Failure::BadByte;
    case Failure::OutOfRange:
        return reference::Failure::OutOfRange;
    case Failure::Ended:
        return reference::Failure::Ended;
    }
    return reference::Failure::None;
}

// The scanner with the rule of the mode, fed chunks whose sizes come from
// split (null: the whole text at once; chunkBytes: chunks of that size, as
// the reader takes them).
template <class Mode, class Sample = typename Width<Mode>::Sample>
Outcome<Sample> scanned(const std::string& s, size_t count, std::mt19937* split, size_t chunk = 0)
{
    Outcome<Sample> r;
    r.samples.assign(count, 0xEE);
    AsciiScanner<Sample> scanner(r.samples.data(), count, false, Width<Mode>::rule);
    size_t pos = 0;
    for (;;) {
        size_t length = s.size() - pos;
        if (chunk)
            length = std::min(length, chunk);
        else if (split && length > 0)
            length = std::min<size_t>(length, 1 + (*split)() % ((*split)() % 2 ? 7 : 400));
        // A chunk of its own, so that reading past it shows up under the
        // address sanitizer.
        std::vector<char> bytes(s.begin() + pos, s.begin() + pos + length);
        const size_t at = scanner.scan(bytes.data(), length, length == 0);
        if (scanner.status() != Status::More) {
            r.done = scanner.status() == Status::Done;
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
    r.failure = modelOf(scanner.failure());
    r.stored = scanner.stored();
    return r;
}

template <class Sample>
void expectSame(const Outcome<Sample>& want, const Outcome<Sample>& got, const std::string& what)
{
    EXPECT_EQ(got.done, want.done) << what;
    EXPECT_EQ(got.metEnd, want.metEnd) << what;
    EXPECT_EQ(got.stop, want.stop) << what;
    EXPECT_EQ(int(got.failure), int(want.failure)) << what;
    EXPECT_EQ(got.stored, want.stored) << what;
    if (got.samples != want.samples) {
        size_t i = 0;
        while (got.samples[i] == want.samples[i])
            ++i;
        ADD_FAILURE() << what << ": sample " << i << " is " << int(got.samples[i]) << ", not "
                      << int(want.samples[i]);
    }
}

// Small cases with the outcome written out, on the byte-wise scan.
template <class Sample> struct RuleCase {
    std::string text;
    size_t count;
    std::vector<int> samples; // the first ones, those stored
    reference::Failure failure;
    size_t stop; // when done
};

template <class Mode, class Sample = typename Width<Mode>::Sample>
void expectRules(const std::vector<RuleCase<Sample>>& cases)
{
    for (const RuleCase<Sample>& c : cases) {
        const std::string& text = c.text;
        const Outcome<Sample> got = scanned<Mode>(text, c.count, nullptr);
        std::vector<Sample> want(c.count, 0);
        std::copy(c.samples.begin(), c.samples.end(), want.begin());
        EXPECT_EQ(got.samples, want) << text;
        EXPECT_EQ(got.stored, c.samples.size()) << text;
        EXPECT_EQ(int(got.failure), int(c.failure)) << text;
        EXPECT_EQ(got.done, c.failure == reference::Failure::None) << text;
        if (got.done) {
            EXPECT_EQ(got.stop, c.stop) << text;
        }
        // The reference model agrees.
        expectSame(Width<Mode>::model(text, c.count), got, text);
    }
}

constexpr reference::Failure none = reference::Failure::None, badByte = reference::Failure::BadByte,
                             outOfRange = reference::Failure::OutOfRange,
                             ended = reference::Failure::Ended;

TEST(ScanRules, EightBitSamples)
{
    expectRules<unsigned char>({
        { "1 2 3\n", 3, { 1, 2, 3 }, none, 5 },
        { "256 300 -1 -32768 32767\n", 5, { 0, 44, 255, 0, 255 }, none, 23 },
        { "+7 -0 007\n", 3, { 7, 0, 7 }, none, 9 },
        { "5-6+7\n", 3, { 5, 250, 7 }, none, 5 },
        { "1 2", 2, { 1, 2 }, none, 3 },
        { "# c\n\x80\x01 7 ", 1, { 7 }, none, 8 },
        { "1 2 3 x", 2, { 1, 2 }, none, 3 },
        { "32768\n", 1, {}, outOfRange, 0 },
        { "7 -32769\n", 2, { 7 }, outOfRange, 0 },
        { "7 99999999999\n", 2, { 7 }, outOfRange, 0 },
        { "1 x\n", 2, { 1 }, badByte, 0 },
        { "1 2x 3\n", 3, { 1, 2 }, badByte, 0 },
        { "1 - 2\n", 2, { 1 }, badByte, 0 },
        { "1 \x80 2\n", 2, { 1 }, badByte, 0 },
        { "1 2", 3, { 1, 2 }, ended, 0 },
        { "1 -", 2, { 1 }, ended, 0 },
        { "# only a comment", 1, {}, ended, 0 },
        { "", 1, {}, ended, 0 },
    });
}

// readImage's 8-bit samples: 0 to 255 only, whatever their sign or
// leading zeros; one outside fails where Pgm::read keeps its low 8 bits.
TEST(ScanRules, EightBitSamplesHeldOnly)
{
    expectRules<HeldByte>({
        { "0 255 +255 -0 00255 007\n", 6, { 0, 255, 255, 0, 255, 7 }, none, 23 },
        { "1 2", 2, { 1, 2 }, none, 3 },
        { "256\n", 1, {}, outOfRange, 0 },
        { "7 300 1\n", 3, { 7 }, outOfRange, 0 },
        { "7 -1\n", 2, { 7 }, outOfRange, 0 },
        { "7 -32768\n", 2, { 7 }, outOfRange, 0 },
        { "5-6+7\n", 3, { 5 }, outOfRange, 0 },
        { "7 999", 2, { 7 }, outOfRange, 0 },
        { "7 0000256\n", 2, { 7 }, outOfRange, 0 },
        { "1 x\n", 2, { 1 }, badByte, 0 },
        { "1 2", 3, { 1, 2 }, ended, 0 },
    });
}

// Comment lines are white space between samples as before the first one.
TEST(ScanRules, CommentLinesBetweenSamples)
{
    expectRules<unsigned char>({
        { "12 # note\n13\n", 2, { 12, 13 }, none, 12 },
        { "12#note\n13 ", 2, { 12, 13 }, none, 10 },
        { "1\n# a\n#\n\n# b\r\n2 ", 2, { 1, 2 }, none, 15 },
        { "1 #" + std::string("\x80\0\xff", 3) + "#\n2\n", 2, { 1, 2 }, none, 9 },
        { "1 # 2 3 4\n5 ", 2, { 1, 5 }, none, 11 },
        { "1 2#c", 2, { 1, 2 }, none, 3 }, // nothing after the last sample is read
        { "1 # x\n\x80 2", 2, { 1 }, badByte, 0 }, // separators are not white space here
        { "1 -# c\n2", 2, { 1 }, badByte, 0 }, // nor inside a sample
        { "1 # to the end", 2, { 1 }, ended, 0 },
        { "1 #\n", 2, { 1 }, ended, 0 },
    });
    expectRules<uint16_t>({
        { "65535#c\n0 ", 2, { 65535, 0 }, none, 9 },
        { "1 # 70000\n2 ", 2, { 1, 2 }, none, 11 },
    });
}

TEST(ScanRules, SixteenBitSamples)
{
    expectRules<uint16_t>({
        { "0 65535 +65535 -0 007\n", 5, { 0, 65535, 65535, 0, 7 }, none, 21 },
        { "000000065535 1", 2, { 65535, 1 }, none, 14 },
        { "256 300\n", 2, { 256, 300 }, none, 7 },
        { "65536\n", 1, {}, outOfRange, 0 },
        { "7 -1\n", 2, { 7 }, outOfRange, 0 },
        { "7 -65535\n", 2, { 7 }, outOfRange, 0 },
        { "7 99999999999\n", 2, { 7 }, outOfRange, 0 },
        { "1 x\n", 2, { 1 }, badByte, 0 },
        { "1 + 2\n", 2, { 1 }, badByte, 0 },
        { "1 2", 3, { 1, 2 }, ended, 0 },
    });
}

using namespace testsupport::decimal;

template <class Mode> class ScanKernels : public ::testing::Test {
protected:
    using Sample = typename Width<Mode>::Sample;
    void expectAllAgree(const std::string& text, size_t count, const std::string& what)
    {
        const Outcome<Sample> want = Width<Mode>::model(text, count);
        for (const Named<Sample>& k : Width<Mode>::kernels()) {
            const KernelInUse<KernelFor<Sample>> use(k.kernel);
            expectSame(want, scanned<Mode>(text, count, nullptr), what + " whole, " + k.name);
            expectSame(want, scanned<Mode>(text, count, &random), what + " split, " + k.name);
        }
    }
    std::mt19937 random{ 20261222 };
};

struct SampleNames {
    template <class Mode> static std::string GetName(int)
    {
        if (std::is_same<Mode, HeldByte>::value)
            return "EightBitHeldOnly";
        return sizeof(Mode) == 1 ? "EightBit" : "SixteenBit";
    }
};
using SampleTypes = ::testing::Types<unsigned char, HeldByte, uint16_t>;
TYPED_TEST_SUITE(ScanKernels, SampleTypes, SampleNames);

TYPED_TEST(ScanKernels, AgreeOnEveryShape)
{
    auto& random = this->random;
    for (const Shape shape : allShapes) {
        for (int round = 0; round < 12; ++round) {
            const size_t n = 1 + random() % 3000;
            const std::string text = "\n# before the raster\n" +
                makeRaster<typename TestFixture::Sample>(shape, n, 1 + random() % 60, random);
            const std::string what =
                "shape " + std::to_string(int(shape)) + " round " + std::to_string(round);
            // The whole raster, a count short of it, and one past it.
            this->expectAllAgree(text, n, what);
            this->expectAllAgree(text, n - 1, what + " fewer");
            this->expectAllAgree(text, n + 1, what + " more");
        }
    }
}

TYPED_TEST(ScanKernels, AgreeOnEveryCut)
{
    // A raster cut after every byte: ends inside numbers, right after the
    // last digit, inside white space.
    auto& random = this->random;
    using Sample = typename TestFixture::Sample;
    const std::string text = makeRaster<Sample>(Shape::Hostile, 40, 7, random) +
        makeRaster<Sample>(Shape::Random, 60, 9, random);
    for (size_t cut = 0; cut <= text.size(); ++cut)
        this->expectAllAgree(text.substr(0, cut), 100, "cut at " + std::to_string(cut));
}

TYPED_TEST(ScanKernels, AgreeOnBadBytesAnywhere)
{
    auto& random = this->random;
    const std::string clean =
        makeRaster<typename TestFixture::Sample>(Shape::Random, 200, 13, random);
    const char bad[] = { '#', 'x', '\0', '\x7f', '\x80', '\xe9', '\xff', '-', '+', '\x01', '\x1f' };
    for (size_t i = 0; i < 300; ++i) {
        std::string text = clean;
        text[random() % text.size()] = bad[random() % sizeof bad];
        this->expectAllAgree(text, 200, "bad byte round " + std::to_string(i));
    }
}

TYPED_TEST(ScanKernels, AgreeOnNumbersAtTheLimits)
{
    using Sample = typename TestFixture::Sample;
    const std::vector<std::string> numbers = sizeof(Sample) == 1
        ? std::vector<std::string>{ "32767", "32768", "-32768", "-32769", "29999", "30000",
              "00032767", "099999", "-0", "+0", "65535", "12345", "99999", "100000", "2147483648",
              "255", "256", "249", "250", "259", "260", "299", "300", "355", "999", "0255", "0256",
              "-1", "-255" }
        : std::vector<std::string>{ "65535", "65536", "65534", "-0", "+0", "-1", "+65535", "-65535",
              "0065535", "00065536", "099999", "09999", "10000", "99999", "100000", "4294967296" };
    auto& random = this->random;
    for (const std::string& number : numbers) {
        // Plain samples before and after, so that the kernels meet the
        // number at every offset within a block.
        const std::string before = makeRaster<Sample>(Shape::Random, 40, 11, random);
        const std::string after = makeRaster<Sample>(Shape::Random, 40, 11, random);
        for (size_t start = 0; start < 32; ++start) {
            const std::string text = std::string(start, ' ') + before + number + " 5 6\n" + after;
            this->expectAllAgree(text, 83, number + " at offset " + std::to_string(start));
        }
    }
}

// Rasters far longer than one chunk, fed in chunks of the reader's size, so
// numbers fall across the boundaries between two reads.
TYPED_TEST(ScanKernels, AgreeAcrossWholeChunks)
{
    auto& random = this->random;
    for (const Shape shape : { Shape::Random, Shape::Commented, Shape::Hostile }) {
        for (size_t shift = 0; shift < 4; ++shift) {
            using Sample = typename TestFixture::Sample;
            const size_t n = chunkBytes + 1000; // some 3 to 5 chunks of text
            const std::string text =
                std::string(1 + shift, '\n') + makeRaster<Sample>(shape, n, 80, random);
            const Outcome<Sample> want = Width<TypeParam>::model(text, n);
            for (const auto& k : Width<TypeParam>::kernels()) {
                const KernelInUse<KernelFor<Sample>> use(k.kernel);
                expectSame(want, scanned<TypeParam>(text, n, nullptr, chunkBytes),
                    k.name + " shift " + std::to_string(shift));
            }
        }
    }
}

// Through the stream, with rasters far longer than one chunk, so numbers fall
// across the boundaries between two reads of the stream's buffer.
TEST(ScanStream, ReadsAgreeAcrossChunks)
{
    std::mt19937 random{ 20261223 };
    testsupport::TempDir dir;
    const std::string path = dir.file("big.pgm");
    for (const Shape shape : { Shape::Random, Shape::Commented, Shape::Hostile }) {
        for (size_t shift = 0; shift < 4; ++shift) {
            const size_t n = chunkBytes + 1000; // some 3.6 chunks of text
            const std::string prefix = "255" + std::string(1 + shift, '\n');
            const std::string body = makeRaster<unsigned char>(shape, n, 80, random);
            testsupport::writeFile(path, prefix + body);
            const reference::Raster want = reference::raster(body, n);
            for (const NamedKernel& k : supportedKernels()) {
                const KernelInUse<Kernel> use(k.kernel);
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
            }
        }
    }
}

// Files of many chunks, in both records: the samples as the reference has
// them, and a failure's reason with the sample and the byte where it failed,
// a bad byte or a number out of range set right before a chunk's end, at a
// chunk's start, straddling two chunks, or in the last one.
template <class Record, class Sample> void expectLargeFileReads(std::mt19937& random)
{
    constexpr int width = 1000, height = 360;
    const size_t count = static_cast<size_t>(width) * height;
    const std::string header = "P2\n" + std::to_string(width) + " " + std::to_string(height) +
        "\n" + (sizeof(Sample) == 1 ? "255" : "65535") + "\n";
    const std::string clean = header + makeRaster<Sample>(Shape::Random, count, width, random);
    ASSERT_GE(clean.size() - header.size(), 9 * chunkBytes);

    struct Case {
        std::string what;
        size_t at; // where the change goes, from the raster's start
        std::string bytes; // what it puts there
        Image::ReadError::Kind kind;
    };
    const size_t chunk = chunkBytes;
    const std::vector<Case> cases = {
        { "clean", 0, "", Image::ReadError::Kind::None },
        { "a bad byte ending a chunk", 3 * chunk - 1, "x", Image::ReadError::Kind::BadSample },
        { "a bad byte starting one", 5 * chunk, "x", Image::ReadError::Kind::BadSample },
        { "a long number across two", 8 * chunk - 3, "999999",
            Image::ReadError::Kind::SampleRange },
        { "a long number in the last", clean.size() - header.size() - 40, "9999999",
            Image::ReadError::Kind::SampleRange },
    };
    testsupport::TempDir dir;
    const std::string path = dir.file("large.pgm");
    for (const Case& c : cases) {
        std::string file = clean;
        file.replace(header.size() + c.at, c.bytes.size(), c.bytes);
        testsupport::writeFile(path, file);
        const reference::RasterOf<Sample> want =
            reference::rasterOf<Sample>(file.substr(header.size()), count);
        Record image;
        Image::ReadError error;
        EXPECT_EQ(image.read(path.c_str(), error), want.done) << c.what;
        ASSERT_NE(image.getData(), nullptr) << c.what;
        EXPECT_TRUE(std::equal(want.samples.begin(), want.samples.end(), image.getData()))
            << c.what;
        EXPECT_EQ(error.kind(), c.kind) << c.what << ": " << error.message();
        if (c.kind == Image::ReadError::Kind::None)
            continue;
        // A bad byte is where it failed; a number out of range, its first digit.
        size_t bad = header.size() + c.at;
        while (c.kind == Image::ReadError::Kind::SampleRange && std::isdigit(file[bad - 1]))
            --bad;
        const std::string sample = "sample " + std::to_string(want.stored + 1) + " of ";
        const std::string offset = "(byte offset " + std::to_string(bad) + ")";
        EXPECT_EQ(error.message().rfind(sample, 0), 0u) << c.what << ": " << error.message();
        EXPECT_NE(error.message().find(offset), std::string::npos)
            << c.what << ": " << error.message();
    }
}

TEST(ScanStream, FailuresAcrossChunksSayWhere)
{
    std::mt19937 random{ 20261226 };
    expectLargeFileReads<Image::Pgm, unsigned char>(random);
    expectLargeFileReads<Image::Pgm16, uint16_t>(random);
}

#if defined(__x86_64__) || defined(__i386__)
// What this processor offers and its operating system saves, asked of the
// processor itself.
struct Features {
    bool ssse3 = false, popcnt = false, avx2 = false;
    bool avx512 = false; // F, BW, VL, VBMI and VBMI2
};

Features cpuFeatures()
{
    Features f;
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d))
        return f;
    f.ssse3 = c & bit_SSSE3;
    f.popcnt = c & bit_POPCNT;
    const bool avx = c & bit_AVX;
    bool ymmSaved = false, zmmSaved = false;
    if (c & bit_OSXSAVE) {
        unsigned low, high;
        __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
        ymmSaved = (low & 0x06) == 0x06; // SSE and AVX state
        zmmSaved = (low & 0xE6) == 0xE6; // and the mask and ZMM registers
    }
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d))
        return f;
    f.avx2 = ymmSaved && avx && (b & bit_AVX2);
    const unsigned avx512b = bit_AVX512F | bit_AVX512BW | bit_AVX512VL;
    const unsigned avx512c = bit_AVX512VBMI | bit_AVX512VBMI2;
    f.avx512 = zmmSaved && (b & avx512b) == avx512b && (c & avx512c) == avx512c;
    return f;
}

// With every kernel tested against the reference, a detection that fell
// back to a plainer kernel would show only in the benchmarks.
TEST(ScanKernelChoice, IsTheBestThisProcessorSupports)
{
    const Features f = cpuFeatures();
    std::vector<NamedKernel> want = { { "scalar", scalarKernel, scalarWideKernel } };
    if (f.ssse3 && f.popcnt)
        want.push_back({ "ssse3", ssse3Kernel, ssse3WideKernel });
    if (f.avx2 && f.popcnt)
        want.push_back({ "avx2", avx2Kernel, avx2WideKernel });
    if (f.avx512 && f.popcnt)
        want.push_back({ "avx512", avx512Kernel, avx512WideKernel });

    const std::vector<NamedKernel>& got = supportedKernels();
    ASSERT_EQ(got.size(), want.size()) << "the last one offered: " << want.back().name;
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_STREQ(got[i].name, want[i].name);
        EXPECT_EQ(got[i].kernel, want[i].kernel) << want[i].name;
        EXPECT_EQ(got[i].wide, want[i].wide) << want[i].name;
    }
    EXPECT_EQ(activeKernel(), want.back().kernel);
    EXPECT_EQ(activeWideKernel(), want.back().wide);
}
#else
TEST(ScanKernelChoice, IsTheBestThisProcessorSupports)
{
    ASSERT_EQ(supportedKernels().size(), 1u);
    EXPECT_EQ(activeKernel(), scalarKernel);
    EXPECT_EQ(activeWideKernel(), scalarWideKernel);
}
#endif

} // namespace
