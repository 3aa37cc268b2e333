// How the viewer's passes over an image share the processors: the histogram
// and the table pass of the shades (ViewerShades.h) and the reduced pixels of
// zoom-out (ViewerReduce.h) all take their thread count and their parts from
// here, so that one rule splits them. Part of the viewer, not of the image
// library; it needs no window.
#ifndef PGMVIEW_VIEWERTHREADS_H
#define PGMVIEW_VIEWERTHREADS_H

#include <cstddef>
#include <cstdint>
#include <system_error>
#include <thread>
#include <vector>

namespace viewer {

// How many threads a pass over count units (samples, pixels) takes, at most
// maxThreads and at most the processor count: 1 under 2^20 units, else one
// per 2^19.
unsigned passThreads(size_t count, unsigned maxThreads = 8);

// Runs work(begin, end, part) over parts parts of 0..count and returns once
// all are done: part 0 on the caller's thread, the others on threads of their
// own, and a part whose thread cannot be started on the caller's thread too.
// Part p starts at count x p / parts, rounded down to a multiple of grain
// (so that parts that write a byte a unit can keep their cache lines apart),
// and ends where part p + 1 starts; the last ends at count. A part may be
// empty.
template <class Work> void splitWork(size_t count, unsigned parts, size_t grain, const Work& work)
{
    if (parts <= 1) {
        work(size_t(0), count, 0u);
        return;
    }
    const auto start = [&](unsigned part) {
        return size_t(uint64_t(count) * part / parts) / grain * grain;
    };
    const auto end = [&](unsigned part) { return part + 1 == parts ? count : start(part + 1); };
    std::vector<std::thread> helpers;
    helpers.reserve(parts - 1);
    for (unsigned part = 1; part < parts; ++part) {
        try {
            helpers.emplace_back(work, start(part), end(part), part);
        } catch (const std::system_error&) {
            work(start(part), end(part), part);
        }
    }
    work(size_t(0), end(0), 0u);
    for (std::thread& helper : helpers)
        helper.join();
}

} // namespace viewer

#endif
