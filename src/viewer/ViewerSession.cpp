/*
 * Sizes the shown image, at 1:1 or zoomed, and reports errors by name.
 */
#include "viewer/ViewerSession.h"

#include "names/Names.h"

#include <algorithm>
#include <climits>
#include <iostream>

namespace viewer {

void complain(const char* name, const std::string& what)
{
    // Keeps earlier output ahead of the message where both streams share a terminal.
    std::cout.flush();
    std::cerr << "pgmview: " << names::quoteName(name) << ": " << what << std::endl;
}

Size extent(const Session& session)
{
    return extent(session.name, session.image->width(), session.image->height());
}

Size shownSize(const Session& session)
{
    const Zoom& zoom = session.view.zoom;
    // Unzoomed, extent also covers an image without pixels.
    if (zoom == Zoom())
        return extent(session);
    return { clampToInt(shownSide(session.image->width(), zoom)),
        clampToInt(shownSide(session.image->height(), zoom)) };
}

// Compared before narrowing: 3000000000 gives 2147483647; negatives get no lower bound.
int clampToInt(long long side) { return int(std::min<long long>(side, INT_MAX)); }

} // namespace viewer
