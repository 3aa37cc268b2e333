#include "viewer/ViewerThreads.h"

#include <algorithm>

namespace viewer {

unsigned passThreads(size_t count, unsigned maxThreads)
{
    if (count < (size_t(1) << 20))
        return 1;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const size_t parts = count >> 19;
    return unsigned(std::max<size_t>(1, std::min<size_t>({ parts, maxThreads, cores })));
}

} // namespace viewer
