// How the viewer's passes over an image share the processors: the histogram
// and the table pass of the shades (ViewerShades.h) and the reduced pixels of
// zoom-out (ViewerReduce.h) all take their thread count and their parts from
// here, so that one rule splits them. Part of the viewer, not of the image
// library; it needs no window.
#ifndef PGMVIEW_VIEWERTHREADS_H
#define PGMVIEW_VIEWERTHREADS_H

#include <cstddef>
#include <cstdint>

namespace viewer {

// How many threads a pass over count units (samples, pixels) takes, at most
// maxThreads and at most the processor count: 1 under 2^20 units, else one
// per 2^19.
unsigned passThreads(size_t count, unsigned maxThreads = 8);

// Runs work(begin, end, part) over parts parts of 0..count and returns once
// all are done: part 0 on the caller's thread, the others on the viewer's
// worker threads, which are started the first time they are wanted and then
// wait for the next pass (starting a thread costs some 30 us, which a pass
// of a frame's pixels would pay with each part). The caller takes the parts
// no worker has taken yet, so a pass never waits for a worker, one whose
// thread cannot be started included.
// Part p starts at count x p / parts, rounded down to a multiple of grain
// (so that parts that write a byte a unit can keep their cache lines apart),
// and ends where part p + 1 starts; the last ends at count. A part may be
// empty.
using PartWork = void (*)(const void* work, size_t begin, size_t end, unsigned part);
void runParts(size_t count, unsigned parts, size_t grain, PartWork call, const void* work);

template <class Work> void callPart(const void* work, size_t begin, size_t end, unsigned part)
{
    (*static_cast<const Work*>(work))(begin, end, part);
}

template <class Work> void splitWork(size_t count, unsigned parts, size_t grain, const Work& work)
{
    if (parts <= 1) {
        work(size_t(0), count, 0u);
        return;
    }
    runParts(count, parts, grain, callPart<Work>, &work);
}

} // namespace viewer

#endif
