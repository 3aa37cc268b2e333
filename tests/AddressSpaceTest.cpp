// Reads held to memory bounds, for both records. Headers that claim far more
// than the file or stream holds, read under an address-space limit: nothing
// large is allocated before a file shows it can fill it, an allocation that
// fails leaves the record empty, and a stream fails as the same bytes in a
// file do. A long stream is read in memory bounded by its image, and a failed
// "P2" read commits no page that no sample reached. A read into kept buffers
// asks for none of the image's size when it fits. A program of its own,
// because it replaces operator new[] to watch every array allocation.
#include "GtestRuns.h"
#include "Pgm.h"
#include "reading/PgmReadAhead.h"
#include "support/Files.h"
#include "support/Rasters.h"
#include "support/Sanitizers.h"
#include "support/Streams.h"
#ifdef PGMVIEW_VIEWER_PARTS
#include "viewer/ViewerImage.h"
#endif

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using Image::Pgm;
using Image::Pgm16;

#ifndef PGMVIEW_ASAN
// The largest array this process asked for since the last reset; array
// allocation is replaced below to keep count.
std::atomic<size_t> largestArray{ 0 };
// Arrays of this many bytes or more are refused (none unless set).
std::atomic<size_t> refusedFrom{ SIZE_MAX };

void* allocate(size_t n)
{
    size_t seen = largestArray.load();
    while (n > seen && !largestArray.compare_exchange_weak(seen, n)) { }
    if (n >= refusedFrom.load())
        return nullptr;
    return std::malloc(n ? n : 1);
}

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

// Caps the address space at what the process uses and room more; false if
// it cannot.
bool capAddressSpace(rlim_t room)
{
    long pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld", &pages) != 1)
            pages = 0;
        std::fclose(f);
    }
    const rlim_t cap = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + room;
    const rlimit limit = { cap, cap };
    return pages != 0 && setrlimit(RLIMIT_AS, &limit) == 0;
}

int readAllClaims(void* arg)
{
    const Claims& claims = *static_cast<Claims*>(arg);
    if (!capAddressSpace(256u << 20))
        return 9;
    const int narrow = readClaims<Pgm>(claims, claims.sparse);
    return narrow ? narrow : 10 * readClaims<Pgm16>(claims, claims.sparseWideFull);
}

// checkImage of the sparse files backed by all their bytes, under the cap: a
// "P5" raster is judged by the file's size, never read, so both check out
// and nothing large is asked for. Exit codes: 0 so; 1 a check failed; 2 a
// large array was asked for; 3 another header.
int checkFullClaims(void* arg)
{
    const Claims& claims = *static_cast<Claims*>(arg);
    if (!capAddressSpace(256u << 20))
        return 9;
    largestArray = 0;
    for (const std::string* path : { &claims.sparse, &claims.sparseWideFull }) {
        Image::PgmHeader header;
        Image::ReadError error;
        if (!Image::checkImage(path->c_str(), header, error)) {
            std::fprintf(stderr, "%s\n", error.message().c_str());
            return 1;
        }
        if (header.width != 30000 || header.height != 30000)
            return 3;
    }
    return largestArray > (1u << 20) ? 2 : 0;
}

// Each claim through a pipe, under the cap: the read fails with the reason
// the file gives, word for word, and the record is empty; nothing large was
// asked for. Exit codes: 0 all so; 1 a claim read; 2 another reason; 3 a
// record not empty; 4 a large array was asked for.
template <class Record> int streamClaims(const std::string& dir)
{
    largestArray = 0;
    for (size_t i = 0; i < sizeof hugeClaims / sizeof *hugeClaims; ++i) {
        const std::string path = dir + "/claim" + std::to_string(i) + ".pgm";
        Image::ReadError fileError, streamError;
        Record file, stream;
        if (file.read(path.c_str(), fileError))
            return 1;
        testsupport::Feed feed(hugeClaims[i]);
        const std::string name = "/proc/self/fd/" + std::to_string(feed.readEnd());
        if (stream.read(name.c_str(), streamError))
            return 1;
        if (streamError.message() != fileError.message())
            return 2;
        if (stream.getData() || stream.getWidth())
            return 3;
    }
    return largestArray > (1u << 20) ? 4 : 0;
}

int streamAllClaims(void* arg)
{
    const std::string& dir = *static_cast<std::string*>(arg);
    if (!capAddressSpace(256u << 20))
        return 9;
    const int narrow = streamClaims<Pgm>(dir);
    return narrow ? narrow : 10 * streamClaims<Pgm16>(dir);
}

// A stream of 1 GiB behind the header of a 100 x 100 image, read under a cap
// of 64 MiB more than the process uses. Exit codes: 0 read, with the
// stream's last 10000 bytes as samples; 1 not read; 2 other samples.
int readLongStream(void*)
{
    if (!capAddressSpace(64u << 20))
        return 9;
    const uint64_t tail = uint64_t(1) << 30;
    testsupport::Feed feed("P5 100 100 255\n", tail);
    Pgm narrow;
    Pgm16 wide;
    Image::PgmHeader header;
    Image::ReadError error;
    if (!Image::readImage(feed.readEnd(), narrow, wide, header, error)) {
        std::fprintf(stderr, "%s\n", error.message().c_str());
        return 1;
    }
    for (int i = 0; i < 10000; ++i)
        if (narrow.getData()[i] != testsupport::patternByte(tail - 10000 + i))
            return 2;
    return 0;
}

// Pages of [p, p + n) in memory.
size_t residentBytes(const void* p, size_t n)
{
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + n) & ~(page - 1);
    std::vector<unsigned char> in((end - begin) / page);
    if (mincore(reinterpret_cast<void*>(begin), end - begin, in.data()) != 0)
        return n;
    size_t resident = 0;
    for (const unsigned char v : in)
        resident += (v & 1) * page;
    return resident;
}

// A "P2" header of 100 M samples followed by 200 MB of NUL bytes, which are
// all separators before a first sample that never comes: the read fails
// having stored nothing, and the record keeps its buffer, all 0, without
// committing its pages.
template <class Record> void failedPlainReadKeepsItsPagesUncommitted(const char* maxValue)
{
    testsupport::TempDir dir;
    const std::string path = dir.file("nul.pgm");
    ASSERT_TRUE(testsupport::writeSparse(
        path, std::string("P2 10000 10000 ") + maxValue + "\n", 200000000));
    Record p;
    Image::ReadError error;
    EXPECT_FALSE(p.read(path.c_str(), error));
    EXPECT_EQ(error.message(), "the raster ends early: 0 of 100000000 samples");
    ASSERT_NE(p.getData(), nullptr);
    const size_t count = 100000000;
    const size_t bytes = count * sizeof *p.getData();
    EXPECT_LE(residentBytes(p.getData(), bytes), size_t(16) << 20);
    // Reading pages nothing wrote maps no memory of their own.
    for (size_t i = 0; i < count; i += count / 1000 + 1)
        ASSERT_EQ(p.getData()[i], 0) << i;
    EXPECT_EQ(p.getData()[count - 1], 0);
}

// Reads an image of w x h samples (8-bit, or 16-bit for a wide maximum
// value; "P5" or "P2") into records that keep their buffers, and returns the
// largest array asked for meanwhile.
size_t largestArrayOfKeptRead(
    Pgm& narrow, Pgm16& wide, const std::string& path, int w, int h, int maxValue, bool text)
{
    const std::vector<uint16_t> samples = testsupport::noise<uint16_t>(size_t(w) * h, 200);
    testsupport::writeFile(path,
        text ? testsupport::plainPgm(w, h, maxValue, samples, 32)
             : testsupport::rawPgm(w, h, maxValue, samples));
    Image::PgmHeader header;
    Image::ReadError error;
    largestArray = 0;
    const bool ok =
        Image::readImage(path.c_str(), narrow, wide, header, error, Image::ReadOptions{ true });
    const size_t largest = largestArray;
    EXPECT_TRUE(ok) << error.message();
    const bool inWide = maxValue > 255;
    EXPECT_EQ(inWide ? wide.getSampleCount() : narrow.getSampleCount(), w * h);
    EXPECT_EQ(inWide ? int(wide.getData()[w * h - 1]) : int(narrow.getData()[w * h - 1]),
        int(samples.back()));
    return largest;
}

// PBM and PAM headers that claim far more than the file holds.
const char* const familyClaims[] = {
    "P4 60000 30000\n\x01",
    "P4 2147483647 1\nab",
    "P1 46340 46340\n0 1 0\n",
    "P7\nWIDTH 30000\nHEIGHT 30000\nDEPTH 2\nMAXVAL 65535\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\nabc",
    "P7\nWIDTH 2147483647\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nENDHDR\nab",
};

// Each PBM and PAM claim read by readImage from its file and through a pipe,
// under the cap: refused, with the same reason word for word, both records
// empty, nothing large asked for. Exit codes: 0 so; 1 a claim read; 2
// another reason; 3 a record not empty; 4 a large array was asked for.
int readFamilyClaims(void* arg)
{
    const std::string& dir = *static_cast<std::string*>(arg);
    if (!capAddressSpace(256u << 20))
        return 9;
    largestArray = 0;
    for (size_t i = 0; i < sizeof familyClaims / sizeof *familyClaims; ++i) {
        const std::string path = dir + "/family" + std::to_string(i);
        Pgm narrow;
        Pgm16 wide;
        Image::PgmHeader header;
        Image::ReadError fileError, streamError;
        if (Image::readImage(path.c_str(), narrow, wide, header, fileError))
            return 1;
        if (narrow.getData() || wide.getData())
            return 3;
        testsupport::Feed feed(familyClaims[i]);
        if (Image::readImage(feed.readEnd(), narrow, wide, header, streamError))
            return 1;
        if (streamError.message() != fileError.message()) {
            std::fprintf(
                stderr, "%s | %s\n", fileError.message().c_str(), streamError.message().c_str());
            return 2;
        }
        if (narrow.getData() || wide.getData())
            return 3;
    }
    return largestArray > (1u << 20) ? 4 : 0;
}

#endif

TEST(Hostile, HugeClaimsAllocateNothingUnderAnAddressSpaceLimit)
{
#ifdef PGMVIEW_ASAN
    GTEST_SKIP() << "the address sanitizer reserves more address space than any limit allows";
#else
    testsupport::TempDir dir;
    for (size_t i = 0; i < sizeof hugeClaims / sizeof *hugeClaims; ++i)
        testsupport::writeFile(dir.file("claim" + std::to_string(i) + ".pgm"), hugeClaims[i]);
    testsupport::writeFile(dir.file("small.pgm"), "P5 2 2 255 abcd");
    Claims claims{ dir.path(), dir.file("sparse.pgm"), dir.file("sparse-wide.pgm"),
        dir.file("sparse-wide-full.pgm") };
    const std::string header = "P5 30000 30000 255\n";
    const std::string wideHeader = "P5 30000 30000 65535\n";
    ASSERT_TRUE(testsupport::writeSparse(claims.sparse, header, 900000000));
    // One byte short: the line feed after the header counts as raster.
    ASSERT_TRUE(testsupport::writeSparse(claims.sparseWide, wideHeader, 1799999998));
    ASSERT_TRUE(testsupport::writeSparse(claims.sparseWideFull, wideHeader, 1799999999));
    // 0 when both records pass; a failing 8-bit code, or 10 x the wide one.
    EXPECT_EQ(gtestruns::inChild(readAllClaims, &claims), 0);
    EXPECT_EQ(gtestruns::inChild(checkFullClaims, &claims), 0);
#endif
}

TEST(Hostile, HugeClaimsThroughPipesFailAsTheFilesDo)
{
#ifdef PGMVIEW_ASAN
    GTEST_SKIP() << "the address sanitizer reserves more address space than any limit allows";
#else
    if (!testsupport::exists("/proc/self/fd"))
        GTEST_SKIP() << "no /proc/self/fd here";
    testsupport::TempDir dir;
    for (size_t i = 0; i < sizeof hugeClaims / sizeof *hugeClaims; ++i)
        testsupport::writeFile(dir.file("claim" + std::to_string(i) + ".pgm"), hugeClaims[i]);
    std::string path = dir.path();
    EXPECT_EQ(gtestruns::inChild(streamAllClaims, &path), 0);
#endif
}

TEST(Hostile, HugePbmAndPamClaimsAllocateNothingFromFilesAndPipes)
{
#ifdef PGMVIEW_ASAN
    GTEST_SKIP() << "the address sanitizer reserves more address space than any limit allows";
#else
    testsupport::TempDir dir;
    for (size_t i = 0; i < sizeof familyClaims / sizeof *familyClaims; ++i)
        testsupport::writeFile(dir.file("family" + std::to_string(i)), familyClaims[i]);
    std::string path = dir.path();
    EXPECT_EQ(gtestruns::inChild(readFamilyClaims, &path), 0);
#endif
}

TEST(Streams, LongRawStreamIsReadInMemoryBoundedByItsImage)
{
#ifdef PGMVIEW_ASAN
    GTEST_SKIP() << "the address sanitizer reserves more address space than any limit allows";
#else
    EXPECT_EQ(gtestruns::inChild(readLongStream, nullptr), 0);
#endif
}

#ifndef PGMVIEW_ASAN
// A "P2" file large enough to be read ahead, read under an address-space
// cap with room for the image but not for a reading thread and its ring:
// the read goes on in one thread and gives the file's samples. Without the
// cap, the same read takes the thread (so the cap is what kept it from it).
// Exit codes: 0 so; 1 the read failed; 2 other samples; 3 a thread was
// started under the cap.
struct LargePlain {
    std::string path;
    std::vector<unsigned char> samples;
};

int readPlain(const LargePlain& plain)
{
    Pgm p;
    if (!p.read(plain.path.c_str()))
        return 1;
    return std::memcmp(p.getData(), plain.samples.data(), plain.samples.size()) ? 2 : 0;
}

int readPlainUnderCap(void* arg)
{
    const LargePlain& plain = *static_cast<LargePlain*>(arg);
    // Room for the image and the 128 KiB chunk, not for a thread's stack.
    if (!capAddressSpace(plain.samples.size() + (3u << 20)))
        return 9;
    const int64_t before = Image::reader::readAheadsStarted();
    if (const int status = readPlain(plain))
        return status;
    return Image::reader::readAheadsStarted() == before ? 0 : 3;
}
#endif

TEST(Hostile, LargePlainFileReadsInOneThreadWhereNoThreadCanBeHad)
{
#ifdef PGMVIEW_ASAN
    GTEST_SKIP() << "the address sanitizer reserves more address space than any limit allows";
#else
    testsupport::TempDir dir;
    const std::vector<uint16_t> wide = testsupport::noise<uint16_t>(2000 * 1500, 256);
    LargePlain plain{ dir.file("plain.pgm"), std::vector<unsigned char>(wide.begin(), wide.end()) };
    testsupport::writeFile(plain.path, testsupport::plainPgm(2000, 1500, 255, wide, 20));
    // The child first, before this process has started a reading thread:
    // the C library keeps a finished thread's stack for the next one.
    EXPECT_EQ(gtestruns::inChild(readPlainUnderCap, &plain), 0);
    const int64_t before = Image::reader::readAheadsStarted();
    EXPECT_EQ(readPlain(plain), 0);
    EXPECT_EQ(Image::reader::readAheadsStarted(), before + 1);
#endif
}

TEST(Hostile, FailedPlainReadCommitsOnlyWhatItRead)
{
#ifdef PGMVIEW_ASAN
    GTEST_SKIP() << "the address sanitizer's shadow memory commits pages of its own";
#else
    failedPlainReadKeepsItsPagesUncommitted<Pgm>("255");
    failedPlainReadKeepsItsPagesUncommitted<Pgm16>("65535");
#endif
}

// A read into a kept buffer of the image's size asks for no buffer of that
// size (a "P2" read's chunk is smaller), and keeps the address; an image of
// another size gets a buffer asked for at its own size.
TEST(KeptBuffers, SameSizeAsksForNoImageBufferAndAnotherSizeForOne)
{
#ifdef PGMVIEW_ASAN
    GTEST_SKIP() << "the address sanitizer's own array allocation is not watched here";
#else
    testsupport::TempDir dir;
    const std::string path = dir.file("image.pgm");
    for (const int maxValue : { 255, 1000 }) {
        const size_t bytesEach = maxValue > 255 ? 2 : 1;
        for (const bool text : { false, true }) {
            SCOPED_TRACE(std::to_string(maxValue) + (text ? " P2" : " P5"));
            Pgm narrow;
            Pgm16 wide;
            const size_t w = 1024, h = 512;
            EXPECT_EQ(largestArrayOfKeptRead(narrow, wide, path, w, h, maxValue, text),
                w * h * bytesEach);
            const void* const kept =
                maxValue > 255 ? static_cast<const void*>(wide.getData()) : narrow.getData();
            EXPECT_LT(largestArrayOfKeptRead(narrow, wide, path, w, h, maxValue, text),
                w * h * bytesEach / 2);
            EXPECT_EQ(
                kept, maxValue > 255 ? static_cast<const void*>(wide.getData()) : narrow.getData());
            EXPECT_EQ(largestArrayOfKeptRead(narrow, wide, path, w, h + 1, maxValue, text),
                w * (h + 1) * bytesEach);
        }
    }
#endif
}

#ifdef PGMVIEW_VIEWER_PARTS
// A mapping whose display buffer cannot be had changes nothing: an 8-bit
// image shown as its own bytes keeps the maximum value's rule and its range,
// which the colour bar, the histogram and window/level go by.
TEST(KeptBuffers, MappingWithoutItsBufferLeavesTheOneShown)
{
#ifdef PGMVIEW_ASAN
    GTEST_SKIP() << "the address sanitizer's own array allocation is not watched here";
#else
    testsupport::TempDir dir;
    const std::string path = dir.file("image.pgm");
    const int w = 1000, h = 500;
    std::vector<uint16_t> samples(size_t(w) * h);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = uint16_t(10 + i % 191);
    testsupport::writeFile(path, testsupport::rawPgm(w, h, 255, samples));
    Pgm narrow;
    Pgm16 wide;
    viewer::ShownImage image(narrow, wide);
    std::string why;
    ASSERT_TRUE(image.read(path.c_str(), why)) << why;
    image.startFilling();
    image.waitForFilling();
    const unsigned char* const pixels = image.pixels();
    refusedFrom = size_t(w) * h;
    const bool changed = image.setMapping(viewer::Mapping::MinMax);
    refusedFrom = SIZE_MAX;
    EXPECT_FALSE(changed);
    EXPECT_EQ(image.mapping(), viewer::Mapping::MaxValue);
    EXPECT_EQ(image.shades().inForce(), viewer::Mapping::MaxValue);
    EXPECT_EQ(image.shownRange().low, 0);
    EXPECT_EQ(image.shownRange().high, 255);
    EXPECT_EQ(image.pixels(), pixels);
    ASSERT_TRUE(image.setMapping(viewer::Mapping::MinMax));
    EXPECT_EQ(image.shownRange().low, 10);
    EXPECT_EQ(image.shownRange().high, 200);
#endif
}

// The viewer's reloads of one size, once the first has made the spares, ask
// for no array of the image's size, for the records or the display buffer
// (an 8-bit image of maximum value 100 and a 16-bit one are drawn through
// it); with fresh records each time, every reload asks for them.
TEST(KeptBuffers, SameSizeReloadsAskForNoImageBuffer)
{
#ifdef PGMVIEW_ASAN
    GTEST_SKIP() << "the address sanitizer's own array allocation is not watched here";
#else
    testsupport::TempDir dir;
    const std::string path = dir.file("image.pgm");
    const int w = 1024, h = 512;
    for (const int maxValue : { 100, 1000 }) {
        SCOPED_TRACE(maxValue);
        testsupport::writeFile(
            path, testsupport::rawPgm(w, h, maxValue, testsupport::noise<uint16_t>(w * h, 100)));
        for (const bool fresh : { false, true }) {
            Pgm narrow;
            Pgm16 wide;
            viewer::ShownImage image(narrow, wide);
            image.setFreshReloads(fresh);
            std::string why;
            ASSERT_TRUE(image.read(path.c_str(), why)) << why;
            image.startFilling();
            image.waitForFilling();
            ASSERT_TRUE(image.reload(path.c_str(), why)) << why;
            largestArray = 0;
            ASSERT_TRUE(image.reload(path.c_str(), why)) << why;
            ASSERT_TRUE(image.reload(path.c_str(), why)) << why;
            if (fresh)
                EXPECT_GE(largestArray, size_t(w) * h);
            else
                EXPECT_LT(largestArray, size_t(w) * h);
        }
    }
#endif
}
#endif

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
