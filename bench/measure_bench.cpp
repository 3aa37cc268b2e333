// measure_bench [--rounds N] [--size WxH]: the CPU work behind the viewer's
// measuring commands on a 16-bit image (default 8000 x 8000, depth-like
// samples 1000..2000 with holes and a few saturated samples), in a window of
// 1920 x 1080:
// - statistics of the whole image: from the histogram the robust stretch a
//   wide image opens in has made (what the viewer does), and counted afresh
//   over threads (viewer::regionCounts, what it does without one);
// - statistics of a 1000 x 1000 region;
// - a window/level frame: the window of a drag, its lookup table and the
//   table pass over the whole image into the display buffer (Shades::make);
// - a colour frame: the window's 1920 x 1080 levels through a colour map with
//   the flags of holes and saturation (viewer::colourPixels), the work a
//   frame in grey does not do; against it, a copy of the same levels, the
//   least a grey frame's upload reads; the same colour pass over 8 parts
//   (viewer::splitWork, as the viewer splits it), and 8 parts doing nothing,
//   the cost of handing a pass to the worker threads;
// - the flags of zoom-out 1/4's blocks from the stored samples, made once
//   per zoom while false colour is on (viewer::reduceFlags);
// - the histogram's bins for a 1920-pixel window (viewer::binned).
// The drawing by OpenGL is not in it. Every round runs each measure once, in
// turn; prints the fastest, the median and the slowest in milliseconds.
#include "viewer/ViewerColour.h"
#include "viewer/ViewerReduce.h"
#include "viewer/ViewerShades.h"
#include "viewer/ViewerStatistics.h"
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

volatile size_t sink;

struct Measure {
    const char* name;
    std::function<void()> run;
    std::vector<double> times;
};

} // namespace

int main(int argc, char** argv)
{
    int rounds = 9, width = 8000, height = 8000;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc)
            rounds = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--size") && i + 1 < argc &&
            std::sscanf(argv[++i], "%dx%d", &width, &height) == 2) {
        } else {
            std::fprintf(stderr, "usage: measure_bench [--rounds N] [--size WxH]\n");
            return 2;
        }
    }
    const size_t count = size_t(width) * size_t(height);
    std::vector<uint16_t> samples(count);
    uint32_t seed = 12345;
    for (size_t i = 0; i < count; ++i) {
        seed = seed * 1103515245u + 12345u;
        const uint32_t r = seed >> 8;
        samples[i] = static_cast<uint16_t>(r % 97 == 0 ? 0
                : r % 1009 == 0                        ? 65535
                                                       : 1000 + r % 1001);
    }
    viewer::Shades shades;
    shades.make(samples.data(), count, 65535, viewer::Mapping::Robust);
    const viewer::Rectangle whole{ 0, 0, width, height };
    const viewer::Rectangle part{ width / 4, height / 4, std::min(1000, width / 2),
        std::min(1000, height / 2) };
    const int ww = std::min(1920, width), wh = std::min(1080, height);
    std::vector<unsigned char> levels(size_t(ww) * size_t(wh));
    for (size_t i = 0; i < levels.size(); ++i)
        levels[i] = static_cast<unsigned char>(samples[i] * 7);
    std::vector<viewer::Packed> rgb(levels.size());
    std::vector<unsigned char> copy(levels.size());
    std::vector<unsigned char> flags(size_t((width + 3) / 4) * size_t((height + 3) / 4));
    const auto& map = viewer::packedMap(viewer::Colour::Cubehelix);
    int step = 0;

    std::vector<Measure> measures = {
        { "whole-image statistics from the histogram",
            [&] {
                sink =
                    viewer::regionLines(whole, viewer::widened(shades.counts()), 65535)[0].size();
            },
            {} },
        { "whole-image statistics counted",
            [&] {
                sink = viewer::regionLines(
                    whole, viewer::regionCounts(samples.data(), width, whole), 65535)[0]
                           .size();
            },
            {} },
        { "1000 x 1000 region statistics",
            [&] {
                sink = viewer::regionLines(
                    part, viewer::regionCounts(samples.data(), width, part), 65535)[0]
                           .size();
            },
            {} },
        { "window/level frame (table and table pass)",
            [&] {
                shades.setWindow(
                    viewer::draggedWindow({ 1000, 2000 }, (step++ % 50) - 25, 3, 65535));
                sink =
                    size_t(shades.make(samples.data(), count, 65535, viewer::Mapping::Window)[0]);
            },
            {} },
        { "colour frame: 1920 x 1080 through the map, flags",
            [&] {
                viewer::colourPixels(levels.data(), size_t(ww), samples.data(), size_t(width), ww,
                    wh, map, 65535, rgb.data());
                sink = rgb[12345];
            },
            {} },
        { "colour frame over 8 parts",
            [&] {
                viewer::splitWork(size_t(wh), 8, 1, [&](size_t b, size_t e, unsigned) {
                    viewer::colourPixels(levels.data() + b * size_t(ww), size_t(ww),
                        samples.data() + b * size_t(width), size_t(width), ww, int(e - b), map,
                        65535, rgb.data() + b * size_t(ww));
                });
                sink = rgb[12345];
            },
            {} },
        { "8 parts doing nothing",
            [&] {
                viewer::splitWork(size_t(wh), 8, 1, [&](size_t b, size_t, unsigned) { sink = b; });
            },
            {} },
        { "grey frame's read of the same levels (a copy)",
            [&] {
                std::memcpy(copy.data(), levels.data(), levels.size());
                sink = copy[12345];
            },
            {} },
        { "zoom-out 1/4: the blocks' flags",
            [&] {
                viewer::reduceFlags(samples.data(), width, height, 4, 65535, flags.data());
                sink = flags[123];
            },
            {} },
        { "histogram bins for 1920 pixels",
            [&] { sink = viewer::binned(shades.counts(), 0, 65535, 1920).size(); }, {} },
    };
    for (int r = 0; r < rounds; ++r)
        for (Measure& m : measures) {
            const auto start = Clock::now();
            m.run();
            m.times.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
    std::printf(
        "%d x %d 16-bit, %d rounds: fastest / median / slowest ms\n", width, height, rounds);
    for (Measure& m : measures) {
        std::sort(m.times.begin(), m.times.end());
        std::printf("%-50s %8.2f %8.2f %8.2f\n", m.name, m.times.front(),
            m.times[m.times.size() / 2], m.times.back());
    }
    return 0;
}
