// What the viewer needs of X and OpenGL below GLUT: the largest window they
// can draw, a window that another client destroys and a connection the
// server closes, the window's names, the window manager's full screen, and
// the waker of GLUT's loop from another thread. Part of the viewer.
#ifndef PGMVIEW_VIEWERX_H
#define PGMVIEW_VIEWERX_H

#include "viewer/ViewerOverlay.h"

namespace viewer {

// The largest window that X and the current OpenGL context can draw: X keeps
// sizes in 16 bits, beyond the viewport's limit the projection no longer
// spans the window, beyond the renderbuffer's the driver cannot hold the
// window's buffers. Asked once the window and its context exist.
Size largestWindow();

// From the current window on: an X error about that window being gone (a
// request still on its way when another client destroyed it) ends the viewer
// with status 0, as closing the window does; every other X error goes to
// Xlib's handler as before. A connection that the X server closes (a client
// killed by xkill, the server ended) ends it with status 1 and the line
// "pgmview: X connection to DISPLAY broken (explicit kill or server
// shutdown)" on standard error.
void endWhenWindowIsDestroyed();

// The names panels and window managers tie the window to the desktop entry
// (StartupWMClass) and its icon by: WM_CLASS, instance and class.
constexpr const char* windowInstance = "pgmview";
constexpr const char* windowClass = "Pgmview";

// Gives the current window its WM_CLASS and _NET_WM_PID (the process, on
// the machine that WM_CLASS's companion WM_CLIENT_MACHINE names); its title
// stays GLUT's.
void nameWindow();

// The room for the client area of a top-level window whose frame's top-left
// corner is at (x, y): up to the right and bottom edges of the work area
// (_NET_WORKAREA of the current desktop, or the screen where none is set),
// less the frame the window manager puts around a window
// (_NET_FRAME_EXTENTS, asked for a window not yet mapped by
// _NET_REQUEST_FRAME_EXTENTS, where the window manager names it among what
// it supports). Without a window manager, the screen from (x, y). Asked on a
// connection of its own to display (null: $DISPLAY, as GLUT opens it without
// -display), before the window exists; at least 1 x 1, or 0 x 0 where the
// display cannot be opened.
Size windowRoom(const char* display, int x, int y);

// The display GLUT's -display option names among the arguments GLUT is
// given (before glutInit takes it out), or null.
const char* displayOption(int argc, char** argv);

// Whether a window manager that keeps a full-screen state runs (it names
// _NET_WM_STATE_FULLSCREEN among what it supports): GLUT's full screen goes
// through it; without one GLUT's full screen does nothing.
bool windowManagerFullScreen();

// Wakes GLUT's event loop from another thread: a display connection of its
// own, opened on the loop's thread, sends the current window an Expose
// event, which makes GLUT draw it (GLUT has no way to wait for a descriptor
// of the program's own).
class Waker {
public:
    Waker() = default;
    ~Waker() { close(); }
    Waker(const Waker&) = delete;
    Waker& operator=(const Waker&) = delete;

    bool open();
    void close();
    // The one call made from the other thread.
    static void wake(void* self);

private:
    void* display_ = nullptr; // Display*, kept out of this header
    unsigned long window_ = 0;
};

// GLUT reports a destroyed window only as a hidden one: asks X whether the
// current window still exists, and ends the viewer with status 0 if not.
void endIfWindowIsGone();

} // namespace viewer

#endif
