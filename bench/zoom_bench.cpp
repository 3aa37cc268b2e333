// zoom_bench [SIDE [ROUNDS]]: the reduced pixels of zoom-out 1/2 and 1/8 of a
// SIDE x SIDE display buffer (default 8000, 64 MB of noise) against one pass
// over that buffer: a byte sum on one thread, the cost the reduction is held
// to (at most 2 x). A copy of the buffer on one thread and the reduction on
// one thread are printed for scale.
// Every buffer is written before the rounds, so no page is faulted in while
// timed; each round runs every measure once, in an order that turns round by
// round. Prints the median, lowest and highest of ROUNDS rounds (default 15).
#include "viewer/ViewerReduce.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Measure {
    std::string name;
    std::function<void()> run;
    std::vector<double> ms;
};

volatile uint64_t sink;

// One pass: the sum of the bytes, in 32-bit pieces the compiler vectorises.
uint64_t byteSum(const unsigned char* bytes, size_t count)
{
    uint64_t total = 0;
    for (size_t start = 0; start < count; start += size_t(1) << 24) {
        const size_t end = std::min(count, start + (size_t(1) << 24));
        uint32_t sum = 0;
        for (size_t i = start; i < end; ++i)
            sum += bytes[i];
        total += sum;
    }
    return total;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    const int side = argc > 1 ? std::atoi(argv[1]) : 8000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 15;
    if (side < 8 || side > 46340 || rounds < 1) {
        std::fprintf(stderr, "usage: zoom_bench [SIDE (8 to 46340) [ROUNDS]]\n");
        return 2;
    }
    const size_t count = size_t(side) * size_t(side);
    std::vector<unsigned char> pixels(count);
    uint32_t state = 1;
    for (unsigned char& p : pixels) {
        state = state * 1664525u + 1013904223u;
        p = static_cast<unsigned char>(state >> 24);
    }
    std::vector<unsigned char> copy(count, 1);
    const size_t half = size_t((side + 1) / 2), eighth = size_t((side + 7) / 8);
    std::vector<unsigned char> byTwo(half * half, 1), byEight(eighth * eighth, 1);
    const unsigned char* in = pixels.data();

    std::vector<Measure> measures = {
        { "byte sum, 1 thread", [&] { sink = byteSum(in, count); }, {} },
        { "copy, 1 thread", [&] { std::memcpy(copy.data(), in, count); }, {} },
        { "1/2", [&] { viewer::reduce(in, side, side, 2, byTwo.data()); }, {} },
        { "1/8", [&] { viewer::reduce(in, side, side, 8, byEight.data()); }, {} },
        { "1/2, 1 thread", [&] { viewer::reduce(in, side, side, 2, byTwo.data(), 1); }, {} },
        { "1/8, 1 thread", [&] { viewer::reduce(in, side, side, 8, byEight.data(), 1); }, {} },
    };
    for (int round = 0; round < rounds; ++round)
        for (size_t i = 0; i < measures.size(); ++i) {
            Measure& m = measures[(i + size_t(round)) % measures.size()];
            const auto start = Clock::now();
            m.run();
            m.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }

    std::printf("%d x %d (%zu bytes), %d rounds, %d threads for 1/2 and %d for 1/8\n", side, side,
        count, rounds, viewer::reduceThreads(side, side, 2), viewer::reduceThreads(side, side, 8));
    const double pass = median(measures[0].ms);
    std::printf("%-20s %10s %10s %10s %12s\n", "", "median ms", "lowest", "highest", "/ byte sum");
    for (const Measure& m : measures)
        std::printf("%-20s %10.2f %10.2f %10.2f %12.2f\n", m.name.c_str(), median(m.ms),
            *std::min_element(m.ms.begin(), m.ms.end()),
            *std::max_element(m.ms.begin(), m.ms.end()), median(m.ms) / pass);
    return 0;
}
