#include "ViewerX.h"

#include <GL/glut.h>
#include <GL/glx.h>
#include <X11/Xatom.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include <unistd.h>

namespace viewer {

namespace {

// X keeps window sizes in 16 bits and coordinates in 16 signed bits.
constexpr int X_MAX_SIDE = 32767;

XErrorHandler xlibHandler;
GLXDrawable shownWindow;

int ignoreXError(Display*, XErrorEvent*) { return 0; }

// Xlib calls this with its display lock held: no Xlib call may follow, so
// the exit handlers, whose clean-up closes the display, do not run. What
// standard output holds is written, and the process ends at once.
int endOnWindowGone(Display* display, XErrorEvent* error)
{
    if ((error->error_code == BadWindow || error->error_code == BadDrawable) &&
        error->resourceid == shownWindow) {
        std::cout.flush();
        std::fflush(stdout);
        _exit(0);
    }
    return xlibHandler ? xlibHandler(display, error) : 0;
}

} // namespace

Size largestWindow()
{
    GLint viewport[2] = { X_MAX_SIDE, X_MAX_SIDE };
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
    // Before OpenGL 3.0 there is no such limit to ask for: the value stays.
    GLint buffer = X_MAX_SIDE;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &buffer);
    return { std::min({ X_MAX_SIDE, int(viewport[0]), int(buffer) }),
        std::min({ X_MAX_SIDE, int(viewport[1]), int(buffer) }) };
}

void endWhenWindowIsDestroyed()
{
    shownWindow = glXGetCurrentDrawable();
    xlibHandler = XSetErrorHandler(endOnWindowGone);
}

bool windowManagerFullScreen()
{
    Display* display = glXGetCurrentDisplay();
    if (!display)
        return false;
    const Atom supported = XInternAtom(display, "_NET_SUPPORTED", True);
    const Atom fullScreen = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", True);
    if (supported == None || fullScreen == None)
        return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, DefaultRootWindow(display), supported, 0, 4096, False, XA_ATOM,
            &type, &format, &count, &after, &data) != Success ||
        !data)
        return false;
    bool found = false;
    if (type == XA_ATOM && format == 32) {
        const Atom* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count && !found; ++i)
            found = atoms[i] == fullScreen;
    }
    XFree(data);
    return found;
}

void endIfWindowIsGone()
{
    Display* display = glXGetCurrentDisplay();
    if (!display)
        return;
    // Errors about a window that is gone are expected from here on: from
    // requests already sent, and from GLUT's clean-up at exit.
    const XErrorHandler previous = XSetErrorHandler(ignoreXError);
    XSync(display, False);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, glXGetCurrentDrawable(), &attributes))
        std::exit(0);
    XSetErrorHandler(previous);
}

} // namespace viewer
