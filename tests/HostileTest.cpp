// Hostile files, for both records: images cut short at every byte, and
// headers that claim far more than the file holds, read under an
// address-space limit.
#include "Expect.h"
#include "Pgm.h"
#include "Reference.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PGMVIEW_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define PGMVIEW_ASAN 1
#endif

namespace {

using Image::Pgm;
using Image::Pgm16;

#ifndef PGMVIEW_ASAN
// The largest array this process asked for since the last reset; array
// allocation is replaced below to keep count.
std::atomic<size_t> largestArray{ 0 };

void* allocate(size_t n)
{
    size_t seen = largestArray.load();
    while (n > seen && !largestArray.compare_exchange_weak(seen, n)) { }
    return std::malloc(n ? n : 1);
}
#endif

template <class Record> std::vector<int> samplesOf(const Record& p)
{
    return std::vector<int>(p.getData(), p.getData() + p.getWidth() * p.getHeight());
}
template <class Sample> std::vector<int> samplesOf(const std::vector<Sample>& v)
{
    return std::vector<int>(v.begin(), v.end());
}

// Reads every prefix of whole into a Record and holds it to the model; the
// prefixes from complete bytes on read.
template <class Record, class Model>
void cutAtEveryByte(const std::string& whole, size_t complete, Model model)
{
    testfiles::TempDir dir;
    const std::string path = dir.file("cut.pgm");
    for (size_t cut = 0; cut <= whole.size(); ++cut) {
        SCOPED_TRACE(whole.substr(0, 2) + " cut at " + std::to_string(cut));
        const std::string bytes = whole.substr(0, cut);
        testfiles::writeFile(path, bytes);
        Record p;
        const bool result = p.read(path.c_str());
        EXPECT_EQ(result, cut >= complete);
        const auto want = model(bytes);
        EXPECT_EQ(result, want.result);
        if (!want.loaded) {
            expectEmpty(p);
            continue;
        }
        ASSERT_NE(p.getData(), nullptr);
        EXPECT_EQ(p.getWidth(), 3);
        EXPECT_EQ(p.getHeight(), 2);
        EXPECT_EQ(samplesOf(p), samplesOf(want.samples));
    }
}

// Every prefix of a complete image: those that hold the whole raster read
// ("P5": width x height samples after the header, so the byte after the
// maximum value becomes the first byte of a file one byte short; "P2": up to
// a digit of the last sample), the others fail with the record empty, or
// loaded with what was read and 0 after it.
TEST(Hostile, ImagesCutAtEveryByte)
{
    const std::string raw = std::string("P5\n3\n2\n255\n\x01\x80\xff\x00\x10\x20", 17);
    const std::string text = "P2\r\n# cut\r\n3 2\r\n255\r\n1 22 255\r\n-1 +7 300\r\n";
    const size_t rawComplete = raw.find("255") + 3 + 6;
    // A cut inside the last number leaves a shorter one, still a sample.
    const size_t textComplete = text.find("300") + 1;
    cutAtEveryByte<Pgm>(raw, rawComplete, reference::read);
    cutAtEveryByte<Pgm>(text, textComplete, reference::read);
    // The wide record takes the same files, widened, but for the text's -1.
    cutAtEveryByte<Pgm16>(raw, rawComplete, reference::readWide);
    cutAtEveryByte<Pgm16>(text, text.size() + 1, reference::readWide);
}

// The same for the wide record's own files: two bytes a "P5" sample, "P2"
// samples up to 65535.
TEST(Hostile, WideImagesCutAtEveryByte)
{
    const std::string raw =
        std::string("P5\n3\n2\n65535\n\x01\x80\xff\x00\x10\x20\x00\x00\xff\xff\x7f\x01", 25);
    const std::string text = "P2\r\n# cut\r\n3 2\r\n4095\r\n1 4095 65535\r\n0 +7 -0\r\n";
    cutAtEveryByte<Pgm16>(raw, raw.find("65535") + 5 + 12, reference::readWide);
    cutAtEveryByte<Pgm16>(text, text.find("-0") + 2, reference::readWide);
    // The 8-bit record refuses the maximum values above 255 whatever follows.
    cutAtEveryByte<Pgm>(raw, raw.size() + 1, reference::read);
    cutAtEveryByte<Pgm>(text, text.size() + 1, reference::read);
}

#ifndef PGMVIEW_ASAN
const char* const hugeClaims[] = {
    "P5 30000 30000 255\n",
    "P2 46340 46340 255\n1 2 3\n",
    "P5 2147483647 1 255 abc",
    "P5 65535 32767 255\nab",
    "P2 1 2147483647 255\n# nothing\n",
    "P5 30000 30000 65535\n",
    "P2 46340 46340 65535\n1 2 3\n",
    "P5 2147483647 1 65535 abc",
    "P5 1 2147483647 256\nab",
};

struct Claims {
    std::string dir;
    // Sparse files whose headers claim 900 M samples: an 8-bit header with
    // all its bytes, a wide one with one byte fewer than its raster needs,
    // and a wide one with all its bytes.
    std::string sparse, sparseWide, sparseWideFull;
};

// In a child: cap the address space a little above what the process uses,
// then read every claim. Exit codes: 0 all rejected; 1 a claim read; 2 a
// record not empty; 3 a large array was asked for; 4 a sparse file read or
// its record not empty; 5 a small image no longer reads.
template <class Record> int readClaims(const Claims& claims, const std::string& fullSparse)
{
    largestArray = 0;
    Record p;
    for (size_t i = 0; i < sizeof hugeClaims / sizeof *hugeClaims; ++i) {
        const std::string path = claims.dir + "/claim" + std::to_string(i) + ".pgm";
        if (p.read(path.c_str()))
            return 1;
        if (p.getData() || p.getWidth())
            return 2;
    }
    // A wide raster one byte short is refused before any allocation, by
    // either record.
    if (p.read(claims.sparseWide.c_str()) || p.getData())
        return 4;
    if (largestArray > (1u << 20))
        return 3;
    // A header backed by all its bytes gets as far as allocating, which
    // fails under the cap: false, record empty, no exception.
    if (p.read(fullSparse.c_str()) || p.getData())
        return 4;
    if (!p.read((claims.dir + "/small.pgm").c_str()) || p.getWidth() != 2)
        return 5;
    return 0;
}

int readAllClaims(void* arg)
{
    const Claims& claims = *static_cast<Claims*>(arg);
    long pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld", &pages) != 1)
            pages = 0;
        std::fclose(f);
    }
    const rlim_t cap = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (256u << 20);
    const rlimit limit = { cap, cap };
    if (pages == 0 || setrlimit(RLIMIT_AS, &limit) != 0)
        return 9;
    const int narrow = readClaims<Pgm>(claims, claims.sparse);
    return narrow ? narrow : 10 * readClaims<Pgm16>(claims, claims.sparseWideFull);
}

#endif

TEST(Hostile, HugeClaimsAllocateNothingUnderAnAddressSpaceLimit)
{
#ifdef PGMVIEW_ASAN
    GTEST_SKIP() << "the address sanitizer reserves more address space than any limit allows";
#else
    testfiles::TempDir dir;
    for (size_t i = 0; i < sizeof hugeClaims / sizeof *hugeClaims; ++i)
        testfiles::writeFile(dir.file("claim" + std::to_string(i) + ".pgm"), hugeClaims[i]);
    testfiles::writeFile(dir.file("small.pgm"), "P5 2 2 255 abcd");
    Claims claims{ dir.path(), dir.file("sparse.pgm"), dir.file("sparse-wide.pgm"),
        dir.file("sparse-wide-full.pgm") };
    const std::string header = "P5 30000 30000 255\n";
    const std::string wideHeader = "P5 30000 30000 65535\n";
    testfiles::writeFile(claims.sparse, header);
    ASSERT_EQ(truncate(claims.sparse.c_str(), header.size() + 900000000), 0);
    testfiles::writeFile(claims.sparseWide, wideHeader);
    // One byte short: the line feed after the header counts as raster.
    ASSERT_EQ(truncate(claims.sparseWide.c_str(), wideHeader.size() + 1799999998), 0);
    testfiles::writeFile(claims.sparseWideFull, wideHeader);
    ASSERT_EQ(truncate(claims.sparseWideFull.c_str(), wideHeader.size() + 1799999999), 0);
    // 0 when both records pass; a failing 8-bit code, or 10 x the wide one.
    EXPECT_EQ(testfiles::inChild(readAllClaims, &claims), 0);
#endif
}

} // namespace

#ifndef PGMVIEW_ASAN
void* operator new[](std::size_t n)
{
    if (void* p = allocate(n))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#endif
