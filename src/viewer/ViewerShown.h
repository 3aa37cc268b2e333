// The one place where the image shown changes. Start-up, F5, the watch, F2
// and window/level end in imageChanged, which keeps or resets the view and refreshes all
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
// window) and the region, whose figures are made again; one of another size
// (and the first) loses the region and starts from the view of start-up,
// the window sized to it once there is one. Then the hook is
// called with the image, the fourth line made again, and a redraw asked for
// once the window exists.
void imageChanged(Session& session, Change change);

// Start-up: the image read by name is the one to show (both stay the
// caller's), and hook (when not null) is called with it now and at every
// later change.
void startView(Session& session, const char* name, ShownImage& image, ImageHook hook);

// Who reloads: F5, or the watch (F6) after a change of the file.
enum class ReloadBy { Key, Watch };

// How long the spares of a reload are kept after F5 (a burst of F5s reads
// into them again) when F6 does not watch, in milliseconds.
constexpr int spareKeptAfterKey = 5000;

// F5, and a change the watch saw: the file read again by its name, under the
// mapping shown for an image of the same width and height. False, with why,
// when it does not read or cannot be shown: the image shown stays. Then the
// spares are kept or let go (keepOrReleaseSpare), F5 keeping them a while.
bool reload(Session& session, std::string& why, ReloadBy by);

// The spares of the image's reloads kept while F6 watches and until
// spareKeptAfterKey after the last F5, and released once neither holds; the
// session's timer is set to wake the loop for that, and only while spares
// are held and F6 does not watch. Called after a reload, when F6 stops, and
// by the timer (spareTimer).
void keepOrReleaseSpare(Session& session);
// The timer's call.
void spareTimer(Session& session);

// F2: the next mapping of its cycle (from the mapping before window/level,
// while that holds); a message when the display buffer
// cannot be had, and the image stays as it was.
void stretchNext(Session& session);

} // namespace viewer

#endif
