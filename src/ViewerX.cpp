#include "ViewerX.h"

#include <GL/glut.h>
#include <GL/glx.h>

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
