// The window's size and the commands that change it or the zoom: the size
// the viewer asks for (the shown image's within the screen), the limits X and
// OpenGL set, the user's reshape, the zoom steps of the wheel, F3's fit and
// F11's full screen, and the projection that places the image and the
// overlay. Each works on the session it is handed. Part of the viewer; it
// needs GLUT.
#ifndef PGMVIEW_VIEWERWINDOW_H
#define PGMVIEW_VIEWERWINDOW_H

#include "viewer/ViewerSession.h"

namespace viewer {

// The window the viewer asks for: the shown image's size within the room.
// Before the window exists, the screen is asked for the room.
Size wantedWindow(const Session& session);
// Once the window exists, made at the requested size: its class and limits
// learnt, and the window brought within them. The size is the one asked
// for, not the window's own, which another client may have changed by now
// (that is the user's size, which reshape() hears of).
void windowMade(Session& session, Size requested);
// A reshape to width x height: the projection, the pan and the fourth line
// follow it; a size the viewer did not ask for is the user's, and one beyond
// the limits is brought back within them.
void reshape(Session& session, int width, int height);
// A new image of another size, once the window exists: the window takes its
// size (unless full screen), and the projection and the pan follow the
// window as it stands, which may keep its size and then gets no reshape.
void layOutWindow(Session& session);

// A zoom step in or out of the ladder under window pixel (x, y).
void zoomStep(Session& session, bool in, int x, int y);
// F3: the largest step at which the whole image fits the screen (the screen
// itself while full screen), the window sized to it; F3 again returns to 1:1
// and the start-up window.
void fitWhole(Session& session);
// F11: the window fills the screen, through the window manager where it
// keeps a full-screen state, else moved to (0, 0) at the screen's size; F11
// again puts it back where it was, at its size.
void toggleFullScreen(Session& session);

} // namespace viewer

#endif
