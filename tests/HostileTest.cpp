// Hostile files: images cut short at every byte, and headers that claim far
// more than the file holds, read under an address-space limit.
#include "Expect.h"
#include "Pgm.h"
#include "Reference.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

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

// Every prefix of a complete image: those that hold the whole raster read
// ("P5": width x height bytes after the header, so the byte after the
// maximum value becomes the first pixel of a file one byte short; "P2": up to
// a digit of the last sample), the others fail with the record empty, or loaded with what
// was read and 0 after it.
TEST(Hostile, ImagesCutAtEveryByte)
{
    testfiles::TempDir dir;
    const std::string path = dir.file("cut.pgm");
    const std::string raw = std::string("P5\n3\n2\n255\n\x01\x80\xff\x00\x10\x20", 17);
    const std::string text = "P2\r\n# cut\r\n3 2\r\n255\r\n1 22 255\r\n-1 +7 300\r\n";
    const size_t rawComplete = raw.find("255") + 3 + 6;
    // A cut inside the last number leaves a shorter one, still a sample.
    const size_t textComplete = text.find("300") + 1;
    for (const std::string& whole : { raw, text }) {
        for (size_t cut = 0; cut <= whole.size(); ++cut) {
            SCOPED_TRACE(whole.substr(0, 2) + " cut at " + std::to_string(cut));
            const std::string bytes = whole.substr(0, cut);
            testfiles::writeFile(path, bytes);
            Pgm p;
            const bool result = p.read(path.c_str());
            EXPECT_EQ(result, cut >= (whole == raw ? rawComplete : textComplete));
            const reference::Image want = reference::read(bytes);
            EXPECT_EQ(result, want.result);
            if (!want.loaded) {
                expectEmpty(p);
                continue;
            }
            ASSERT_NE(p.getData(), nullptr);
            EXPECT_EQ(p.getWidth(), 3);
            EXPECT_EQ(p.getHeight(), 2);
            EXPECT_EQ(std::string(p.getData(), p.getData() + p.getDataSize()),
                std::string(want.samples.begin(), want.samples.end()));
        }
    }
}

#ifndef PGMVIEW_ASAN
const char* const hugeClaims[] = {
    "P5 30000 30000 255\n",
    "P2 46340 46340 255\n1 2 3\n",
    "P5 2147483647 1 255 abc",
    "P5 65535 32767 255\nab",
    "P2 1 2147483647 255\n# nothing\n",
};

struct Claims {
    std::string dir;
    std::string sparse; // a header that claims 900 MB, and the bytes to match
};

// In a child: cap the address space a little above what the process uses,
// then read every claim. Exit codes: 0 all rejected; 1 a claim read; 2 a
// record not empty; 3 a large array was asked for; 4 the sparse file read;
// 5 a small image no longer reads.
int readClaims(void* arg)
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
    largestArray = 0;
    Pgm p;
    for (size_t i = 0; i < sizeof hugeClaims / sizeof *hugeClaims; ++i) {
        const std::string path = claims.dir + "/claim" + std::to_string(i) + ".pgm";
        if (p.read(path.c_str()))
            return 1;
        if (p.getData() || p.getDataSize())
            return 2;
    }
    if (largestArray > (1u << 20))
        return 3;
    // A header backed by 900 MB of (sparse) bytes gets as far as allocating,
    // which fails under the cap: false, record empty, no exception.
    if (p.read(claims.sparse.c_str()) || p.getData())
        return 4;
    if (!p.read((claims.dir + "/small.pgm").c_str()) || p.getDataSize() != 4)
        return 5;
    return 0;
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
    Claims claims{ dir.path(), dir.file("sparse.pgm") };
    testfiles::writeFile(claims.sparse, "P5 30000 30000 255\n");
    ASSERT_EQ(truncate(claims.sparse.c_str(), 19 + 900000000), 0);
    EXPECT_EQ(testfiles::inChild(readClaims, &claims), 0);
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
