// What a redraw shows of the session: the part of the pixels handed to
// OpenGL (the reduced pixels of a zoom-out made when they are needed), the
// fourth line kept to the view, with a redraw asked for when its text
// changes, and the overlay's lines placed in the window. Part of the viewer; it needs GLUT.
#ifndef PGMVIEW_VIEWERREDRAW_H
#define PGMVIEW_VIEWERREDRAW_H

#include "viewer/ViewerSession.h"

namespace viewer {

// What a redraw hands OpenGL: width x height pixels from pixels, whose rows
// are rowLength apart, starting skipX pixels and skipY rows in, each drawn as
// a zoom x zoom block, the first block moved shiftX pixels left and shiftY
// up past the window's top-left corner. Nothing to draw when width or height
// is 0.
struct DrawnPart {
    const unsigned char* pixels = nullptr;
    int rowLength = 0, skipX = 0, skipY = 0, width = 0, height = 0;
    int zoom = 1, shiftX = 0, shiftY = 0;
    // Zoom-out: pixels are the reduced ones; flags, where not null, their
    // BlockFlag each (rows rowLength apart as well), made while false colour
    // is on.
    bool reduced = false;
    const unsigned char* flags = nullptr;
};
// The part the window shows of the image at the session's zoom and pan: at
// most the window's size (a block more at zoom-in).
DrawnPart drawnPart(Session& session);

// The fourth line for the pointer where the window last saw it, the zoom,
// the mapping and the watch; a redraw once the window exists, and only when
// the line changes.
void updateFourthLine(Session& session);

// How the three lines stand in the session's view: spread over the window at
// 1:1 in a window of its own, at their 1:1 places full screen and at any
// other zoom.
LineLayout lineLayout(const View& view);
// The overlay of a frame placed in the window: the three lines, the fourth
// line when it is not empty (a room with lines of its own adds them after
// it, to OverlayText::below), and F1's key lines while F1 shows them. The
// first time key lines find no room, the whole key table is written to
// standard output, once in the run.
LinePlaces frameLines(Session& session);

} // namespace viewer

#endif
