// shades_bench [--rounds N] [--size WxH]: the viewer's grey-level passes on a
// 16-bit image (default 8000 x 8000, depth-like samples 1000..2000 with a
// patch of 0 and a few of 65535), in the process, against one plain pass
// over the same samples:
// - sum: the samples added up on one thread, the pass the histogram is held
//   to (histogram and robust range within 1.5 x of it);
// - histogram + robust range on 1 thread and on up to 8 (viewer::histogram,
//   countedRange, robustRange: what the first stretch of an image costs);
// - fill: the table pass (viewer::applyTable) on 1 thread and on up to 8.
// Every round runs each measure once, in turn (interleaved); prints the
// fastest, the median and the slowest of the rounds in milliseconds.
#include "viewer/ViewerShades.h"
#include "viewer/ViewerThreads.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

volatile uint64_t sink;

// Blocks of 65536 samples summed in 32 bits (they cannot overflow it), which
// the compiler vectorises (this file is built with -O3), then added up in 64.
uint64_t sum(const std::vector<uint16_t>& samples)
{
    uint64_t total = 0;
    const uint16_t* s = samples.data();
    for (size_t begin = 0; begin < samples.size(); begin += 65536) {
        const size_t end = std::min(samples.size(), begin + 65536);
        uint32_t block = 0;
        for (size_t i = begin; i < end; ++i)
            block += s[i];
        total += block;
    }
    return total;
}

struct Measure {
    const char* name;
    std::function<void()> run;
    std::vector<double> ms;
};

} // namespace

int main(int argc, char** argv)
{
    int rounds = 9;
    long width = 8000, height = 8000;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--size") && i + 1 < argc &&
            std::sscanf(argv[++i], "%ldx%ld", &width, &height) == 2 && width > 0 && height > 0)
            continue;
        else {
            std::fprintf(stderr, "usage: shades_bench [--rounds N] [--size WxH]\n");
            return 2;
        }
    }
    const size_t count = size_t(width) * size_t(height);
    std::vector<uint16_t> samples(count);
    uint32_t x = 2463534242u;
    for (size_t i = 0; i < count; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        samples[i] = uint16_t(1000 + (i % size_t(width) + i / size_t(width) + (x & 63)) % 1001);
    }
    for (long y = 0; y < height / 40; ++y)
        std::fill_n(samples.begin() + y * width, width / 40, uint16_t(0));
    for (size_t k = 0; k < 5; ++k)
        samples[count / 5 * k] = 65535;
    std::vector<unsigned char> out(count);
    const std::vector<unsigned char> table =
        viewer::levelTable<uint16_t>(65535, viewer::Mapping::Robust, { 1005, 1995 });
    const unsigned many = viewer::passThreads(count);

    auto robust = [&](unsigned threads) {
        const std::vector<uint32_t> counts = viewer::histogram(samples.data(), count, threads);
        viewer::Range range;
        viewer::robustRange(counts, 65535, range);
        sink = uint64_t(range.low) + uint64_t(range.high) +
            uint64_t(viewer::countedRange(counts).high);
    };
    std::vector<Measure> measures;
    measures.push_back({ "sum, 1 thread (the pass)", [&] { sink = sum(samples); }, {} });
    measures.push_back({ "histogram + robust, 1 thread", [&] { robust(1); }, {} });
    measures.push_back({ "histogram + robust, N threads", [&] { robust(many); }, {} });
    measures.push_back({ "fill, 1 thread",
        [&] { viewer::applyTable(table.data(), samples.data(), count, out.data(), 1); }, {} });
    measures.push_back({ "fill, N threads",
        [&] { viewer::applyTable(table.data(), samples.data(), count, out.data(), many); }, {} });

    // One warm-up round: pages touched, threads' stacks made.
    for (Measure& m : measures)
        m.run();
    for (int r = 0; r < rounds; ++r)
        for (Measure& m : measures) {
            const auto start = Clock::now();
            m.run();
            m.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }

    std::printf("%ld x %ld 16-bit samples (%.0f MB), %d rounds, N = %u threads\n", width, height,
        double(count) * 2 / 1e6, rounds, many);
    std::printf("%-32s %9s %9s %9s\n", "measure", "fastest", "median", "slowest");
    for (Measure& m : measures) {
        std::sort(m.ms.begin(), m.ms.end());
        std::printf(
            "%-32s %9.1f %9.1f %9.1f\n", m.name, m.ms.front(), m.ms[m.ms.size() / 2], m.ms.back());
    }
    const double pass = measures[0].ms[measures[0].ms.size() / 2];
    std::printf("median histogram + robust over the pass: %.2f x (1 thread), %.2f x (N threads)\n",
        measures[1].ms[measures[1].ms.size() / 2] / pass,
        measures[2].ms[measures[2].ms.size() / 2] / pass);
    return 0;
}
