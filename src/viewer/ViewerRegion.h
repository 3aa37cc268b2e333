// Region statistics: a drag with the right button marks a rectangle of image
// pixels, drawn over the image at any zoom (a white outline of 1 pixel with a
// black one around it, as the text has), whose figures (ViewerStatistics.h)
// the overlay shows below the fourth line and standard output gets once. A
// right click without a drag removes it; it follows pan and zoom, and a new
// image of the same size (F5, the watch) gets its figures made again. Part
// of the viewer; it needs GLUT.
#ifndef PGMVIEW_VIEWERREGION_H
#define PGMVIEW_VIEWERREGION_H

#include "viewer/ViewerSession.h"

#include <string>
#include <vector>

namespace viewer {

// The right button pressed (down) or released at window pixel (x, y).
void regionButton(Session& session, bool down, int x, int y);
// The pointer moved to window pixel (x, y) with a button held; true when a
// region drag took it.
bool regionMotion(Session& session, int x, int y);
// A new image: one of the size the region was marked on gets its figures
// made again (and written), one of another size loses the region.
void regionImageChanged(Session& session, bool sameSize);
// The region's outline over the frame drawn, in window pixels.
void drawRegion(const Session& session);
// The lines the overlay shows for the region: its two lines of figures once
// the drag has ended, none before.
const std::vector<std::string>& regionOverlay(const Session& session);

} // namespace viewer

#endif
