// The one place where the image shown changes. Start-up, F5, the watch and
// F2 end in imageChanged, which keeps or resets the view and refreshes all
// that is made from the image: the program's own copies (the hook that
// src/main.cpp installs), the fourth line, the window's size and a redraw;
// so no way of changing the image can leave one of them behind. Part of the
// viewer; it needs GLUT.
#ifndef PGMVIEW_VIEWERSHOWN_H
#define PGMVIEW_VIEWERSHOWN_H

#include "viewer/ViewerSession.h"

#include <string>

namespace viewer {

// What replaced the pixels shown.
enum class Change {
    // Another image: start-up, F5, the watch.
    Image,
    // The same samples under another mapping: F2.
    Mapping,
};

// After the session's image changed. Another image ends a drag; one of the
// width and height that the view was laid out for keeps the view (zoom, pan,
// window) and the region, whose figures are made again, one of another size
// loses the region and (and the first) starts from the view of
// start-up, the window sized to it once there is one. Then the hook is
// called with the image, the fourth line made again, and a redraw asked for
// once the window exists.
void imageChanged(Session& session, Change change);

// Start-up: the image read by name is the one to show (both stay the
// caller's), and hook (when not null) is called with it now and at every
// later change.
void startView(Session& session, const char* name, ShownImage& image, ImageHook hook);

// F5, and a change the watch saw: the file read again by its name, under the
// mapping shown for an image of the same width and height. False, with why,
// when it does not read or cannot be shown: the image shown stays.
bool reload(Session& session, std::string& why);

// F2: the next mapping of its cycle (from the mapping before window/level,
// while that holds); a message when the display buffer
// cannot be had, and the image stays as it was.
void stretchNext(Session& session);

} // namespace viewer

#endif
