#include "ViewerX.h"

#include <GL/glut.h>
#include <GL/glx.h>
#include <X11/Xatom.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include <unistd.h>

namespace viewer {

namespace {

// X keeps window sizes in 16 bits and coordinates in 16 signed bits.
constexpr int X_MAX_SIDE = 32767;

XErrorHandler xlibHandler;
GLXDrawable shownWindow;
// The GLX protocol's error number for a drawable that is not (or no longer)
// one: GLXBadDrawable, whose header does not come with every GL package.
constexpr int glxProtocolBadDrawable = 2;
// GLX's own error for a drawable that is gone (its code past the
// extension's first error), or -1 without GLX.
int glxBadDrawable = -1;

int ignoreXError(Display*, XErrorEvent*) { return 0; }

// Xlib calls this with its display lock held: no Xlib call may follow, so
// the exit handlers, whose clean-up closes the display, do not run. What
// standard output holds is written, and the process ends at once.
int endOnWindowGone(Display* display, XErrorEvent* error)
{
    const int code = error->error_code;
    if ((code == BadWindow || code == BadDrawable || code == glxBadDrawable) &&
        error->resourceid == shownWindow) {
        std::cout.flush();
        std::fflush(stdout);
        _exit(0);
    }
    return xlibHandler ? xlibHandler(display, error) : 0;
}

// The X server closed the connection: another client killed this one
// (xkill, xdotool windowkill), or the server ended; the viewer cannot tell
// them apart, and a display lost is a failure. Xlib's own line depends on
// whatever errno last held, so the viewer writes its own. No Xlib call may
// follow, nor the exit handlers, whose clean-up would use the display.
int endOnConnectionLost(Display* display)
{
    std::cout.flush();
    std::fflush(stdout);
    const std::string line = std::string("pgmview: X connection to ") + DisplayString(display) +
        " broken (explicit kill or server shutdown)\n";
    for (size_t at = 0; at < line.size();) {
        const ssize_t wrote = write(STDERR_FILENO, line.data() + at, line.size() - at);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            break;
        at += size_t(wrote);
    }
    _exit(1);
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
    int errorBase = 0, eventBase = 0;
    if (glXQueryExtension(glXGetCurrentDisplay(), &errorBase, &eventBase))
        glxBadDrawable = errorBase + glxProtocolBadDrawable;
    xlibHandler = XSetErrorHandler(endOnWindowGone);
    XSetIOErrorHandler(endOnConnectionLost);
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

bool Waker::open()
{
    close();
    Display* current = glXGetCurrentDisplay();
    if (!current)
        return false;
    display_ = XOpenDisplay(DisplayString(current));
    window_ = glXGetCurrentDrawable();
    return display_ != nullptr;
}

void Waker::close()
{
    if (display_)
        XCloseDisplay(static_cast<Display*>(display_));
    display_ = nullptr;
}

void Waker::wake(void* self)
{
    Waker& w = *static_cast<Waker*>(self);
    Display* display = static_cast<Display*>(w.display_);
    XEvent event{};
    event.xexpose.type = Expose;
    event.xexpose.window = w.window_;
    event.xexpose.count = 0;
    // Errors of this connection (a window already gone) are ignored: the
    // viewer's own connection ends it.
    XSendEvent(display, w.window_, False, ExposureMask, &event);
    XFlush(display);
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
