// The reduced pixels of zoom-out 1/n against a plain reference: partial
// blocks at the right and bottom, blocks larger than the image, sums past 32
// bits, halves rounded up, and every split among threads.
#include "viewer/ViewerReduce.h"
#include "viewer/ViewerColour.h"
#include "viewer/ViewerZoom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace {

using Pixels = std::vector<unsigned char>;

long long side(int pixels, int n) { return viewer::shownSide(pixels, { n, true }); }

// Block by block, pixel by pixel, with 64-bit sums.
Pixels reference(const Pixels& pixels, int width, int height, int n)
{
    const long long reducedWidth = side(width, n), reducedHeight = side(height, n);
    Pixels reduced;
    for (long long by = 0; by < reducedHeight; ++by)
        for (long long bx = 0; bx < reducedWidth; ++bx) {
            uint64_t sum = 0, count = 0;
            for (long long y = by * n; y < std::min<long long>(height, (by + 1) * n); ++y)
                for (long long x = bx * n; x < std::min<long long>(width, (bx + 1) * n); ++x) {
                    sum += pixels[size_t(y * width + x)];
                    ++count;
                }
            reduced.push_back(static_cast<unsigned char>((2 * sum + count) / (2 * count)));
        }
    return reduced;
}

Pixels reduced(const Pixels& pixels, int width, int height, int n, int threads)
{
    // One byte more than the reduced image, to see that it stays.
    Pixels out(size_t(side(width, n) * side(height, n)) + 1, 0xA5);
    viewer::reduce(pixels.data(), width, height, n, out.data(), threads);
    EXPECT_EQ(out.back(), 0xA5) << "written past the reduced image";
    out.pop_back();
    return out;
}

Pixels noise(int width, int height)
{
    Pixels pixels(size_t(width) * size_t(height));
    uint32_t state = 12345u + uint32_t(width) * 31u + uint32_t(height);
    for (unsigned char& p : pixels) {
        state = state * 1664525u + 1013904223u;
        p = static_cast<unsigned char>(state >> 24);
    }
    return pixels;
}

TEST(ViewerReduce, MatchesTheReferenceForEveryShapeAndSplit)
{
    struct Case {
        int width, height, n;
    };
    const Case cases[] = {
        { 8, 8, 2 },
        { 7, 5, 2 }, // partial blocks on the right and at the bottom
        { 13, 11, 3 },
        { 17, 9, 4 },
        { 101, 67, 6 },
        { 33, 70, 8 },
        { 100, 100, 12 },
        { 1, 9, 2 },
        { 9, 1, 2 },
        { 1, 1000, 7 },
        { 1000, 1, 7 },
        { 5, 3, 8 }, // n larger than the image: one partial block
        { 3, 5, 1000 },
        { 4100, 3, 2 }, // rows wider than one strip of column sums
        { 4097, 5, 3 },
        { 8300, 2, 256 },
        { 600, 520, 255 },
        { 600, 520, 256 },
        { 600, 520, 257 }, // the widest blocks with column sums, and the first without
        { 3000, 7, 384 },
        { 640, 480, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " by " +
            std::to_string(c.n));
        const Pixels pixels = noise(c.width, c.height);
        const Pixels expected = reference(pixels, c.width, c.height, c.n);
        for (const int threads : { 0, 1, 2, 3, 8 })
            EXPECT_TRUE(reduced(pixels, c.width, c.height, c.n, threads) == expected)
                << threads << " threads";
    }
}

// The flags of the blocks, block by block: Hole where more than half the
// samples are 0, Saturated where more than half equal white, over the shapes
// above, strips of column counts and blocks wider than a strip, 8- and
// 16-bit samples, every split.
template <class Sample>
std::vector<unsigned char> referenceFlags(
    const std::vector<Sample>& samples, int width, int height, int n, int white)
{
    std::vector<unsigned char> flags;
    for (long long by = 0; by < side(height, n); ++by)
        for (long long bx = 0; bx < side(width, n); ++bx) {
            long long holes = 0, tops = 0, count = 0;
            for (long long y = by * n; y < std::min<long long>(height, (by + 1) * n); ++y)
                for (long long x = bx * n; x < std::min<long long>(width, (bx + 1) * n); ++x) {
                    const int s = samples[size_t(y * width + x)];
                    holes += s == 0;
                    tops += s == white;
                    ++count;
                }
            flags.push_back(static_cast<unsigned char>(2 * holes > count ? viewer::BlockFlag::Hole
                    : 2 * tops > count ? viewer::BlockFlag::Saturated
                                       : viewer::BlockFlag::None));
        }
    return flags;
}

TEST(ViewerReduce, FlagsFollowTheMostOfEachBlock)
{
    struct Case {
        int width, height, n;
    };
    const Case cases[] = { { 8, 8, 2 }, { 7, 5, 2 }, { 13, 11, 3 }, { 5, 3, 8 }, { 8193, 5, 3 },
        { 9000, 4, 4096 }, { 20000, 3, 9000 }, { 600, 520, 257 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " by " +
            std::to_string(c.n));
        // Runs of holes and of saturated samples of every length up to a
        // block's, so that blocks fall on both sides of one half.
        const size_t count = size_t(c.width) * size_t(c.height);
        std::vector<uint16_t> wide(count);
        uint32_t state = 99u + uint32_t(c.width);
        for (size_t i = 0; i < count;) {
            state = state * 1664525u + 1013904223u;
            const size_t run = 1 + (state >> 8) % size_t(2 * c.n);
            const uint16_t value = (state >> 28) < 6 ? 0 : (state >> 28) < 12 ? 4000 : 1234;
            for (size_t k = 0; k < run && i < count; ++k, ++i)
                wide[i] = value;
        }
        std::vector<unsigned char> narrow(count);
        for (size_t i = 0; i < count; ++i)
            narrow[i] = static_cast<unsigned char>(wide[i] == 4000 ? 200 : wide[i] & 0xFF);
        const auto expectedWide = referenceFlags(wide, c.width, c.height, c.n, 4000);
        const auto expectedNarrow = referenceFlags(narrow, c.width, c.height, c.n, 200);
        for (const int threads : { 0, 1, 3 }) {
            std::vector<unsigned char> out(expectedWide.size() + 1, 0xA5);
            viewer::reduceFlags(wide.data(), c.width, c.height, c.n, 4000, out.data(), threads);
            EXPECT_EQ(out.back(), 0xA5) << "written past the flags";
            out.pop_back();
            EXPECT_TRUE(out == expectedWide) << threads << " threads, 16-bit";
            out.assign(expectedNarrow.size(), 0xA5);
            viewer::reduceFlags(narrow.data(), c.width, c.height, c.n, 200, out.data(), threads);
            EXPECT_TRUE(out == expectedNarrow) << threads << " threads, 8-bit";
        }
    }
}

TEST(ViewerReduce, HalvesRoundUp)
{
    struct Case {
        int width, height, n;
        Pixels pixels, expected;
    };
    const Case cases[] = {
        { 3, 1, 2, { 0, 1, 254 }, { 1, 254 } }, // 0.5 up; a partial block of one
        { 2, 1, 2, { 1, 2 }, { 2 } }, // 1.5
        { 2, 2, 2, { 0, 0, 0, 2 }, { 1 } }, // 0.5
        { 2, 2, 2, { 0, 0, 1, 0 }, { 0 } }, // 0.25
        { 2, 2, 2, { 0, 1, 1, 1 }, { 1 } }, // 0.75
        { 2, 2, 2, { 255, 255, 255, 254 }, { 255 } }, // 254.75
        { 2, 2, 2, { 255, 254, 254, 255 }, { 255 } }, // 254.5
        { 3, 3, 3, { 0, 0, 0, 0, 0, 0, 0, 4, 0 }, { 0 } }, // 4/9 = 0.44
        { 3, 3, 3, { 0, 0, 0, 0, 0, 0, 0, 5, 0 }, { 1 } }, // 5/9 = 0.56
        { 3, 2, 2, { 10, 11, 7, 10, 11, 8 }, { 11, 8 } }, // 10.5; 7.5 in a partial block
    };
    for (const Case& c : cases)
        EXPECT_TRUE(reduced(c.pixels, c.width, c.height, c.n, 1) == c.expected)
            << c.width << " x " << c.height << " by " << c.n;
}

// White blocks stay white wherever a sum passes 16 and 32 bits: 64 x 64
// blocks (1044480), the widest with column sums of 16 bits, a block of the
// whole image past 2^32.
TEST(ViewerReduce, WhiteBlocksDoNotOverflow)
{
    struct Case {
        int width, height, n;
    };
    const Case cases[] = {
        { 200, 130, 64 },
        { 512, 512, 256 },
        { 514, 514, 257 },
        { 1 << 16, 256, 1 << 16 }, // 255 x 2^24 in one block
        { 1 << 24, 1, 1 << 24 },
        { 1, 1 << 24, 1 << 24 },
        { 5000, 3400, 5000 },
    };
    for (const Case& c : cases) {
        const Pixels white(size_t(c.width) * size_t(c.height), 255);
        const Pixels out = reduced(white, c.width, c.height, c.n, 0);
        EXPECT_EQ(out, Pixels(out.size(), 255)) << c.width << " x " << c.height << " by " << c.n;
    }
}

// One thread per 512 KiB of pixels, none under 1 MiB, at most 8 and at most
// one per processor and per reduced row.
TEST(ViewerReduce, ThreadsFollowTheImageSize)
{
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    EXPECT_EQ(viewer::reduceThreads(100, 100, 2), 1);
    EXPECT_EQ(viewer::reduceThreads(1000, 1000, 2), 1);
    EXPECT_EQ(viewer::reduceThreads(8000, 8000, 2), std::min(8, cores));
    EXPECT_EQ(viewer::reduceThreads(8000, 8000, 2000), std::min(4, cores)); // 4 reduced rows
    EXPECT_EQ(viewer::reduceThreads(1024, 1024, 2), std::min(2, cores));
    EXPECT_EQ(viewer::reduceThreads(2147483647, 1, 2), 1);
}

} // namespace
