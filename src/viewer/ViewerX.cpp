#include "viewer/ViewerX.h"

#include <GL/glut.h>
#include <GL/glx.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include <poll.h>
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

// Whether a window manager has taken the window in: it gives it a WM_STATE
// other than withdrawn.
bool managed(Display* display, Window window, Atom wmState)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool taken = false;
    if (XGetWindowProperty(display, window, wmState, 0, 2, False, wmState, &type, &format, &count,
            &after, &data) == Success &&
        data && type == wmState && format == 32 && count >= 1)
        taken = reinterpret_cast<const long*>(data)[0] != WithdrawnState;
    if (data)
        XFree(data);
    return taken;
}

// Whether the window manager names the atom among what it supports
// (_NET_SUPPORTED).
bool supports(Display* display, const char* name)
{
    const Atom supported = XInternAtom(display, "_NET_SUPPORTED", True);
    const Atom wanted = XInternAtom(display, name, True);
    if (supported == None || wanted == None)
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
            found = atoms[i] == wanted;
    }
    XFree(data);
    return found;
}

// The window's CARDINAL property of that name, when it holds at least
// count values (format 32 comes as longs).
bool cardinals(Display* display, Window window, const char* name, unsigned long count,
    std::vector<long>& values)
{
    const Atom property = XInternAtom(display, name, True);
    if (property == None)
        return false;
    Atom type = None;
    int format = 0;
    unsigned long got = 0, after = 0;
    unsigned char* data = nullptr;
    values.clear();
    if (XGetWindowProperty(display, window, property, 0, 1024, False, XA_CARDINAL, &type, &format,
            &got, &after, &data) == Success &&
        data && type == XA_CARDINAL && format == 32 && got >= count)
        values.assign(
            reinterpret_cast<const long*>(data), reinterpret_cast<const long*>(data) + got);
    if (data)
        XFree(data);
    return !values.empty();
}

// The frame (left, right, top, bottom) the window manager will put around a
// top-level window: asked for an unmapped window of the viewer's own, and
// waited for a little (a window manager that names the request answers it
// at once); none when it does not tell.
std::vector<long> frameExtents(Display* display)
{
    std::vector<long> extents;
    if (!supports(display, "_NET_REQUEST_FRAME_EXTENTS") ||
        !supports(display, "_NET_FRAME_EXTENTS"))
        return extents;
    const Window root = DefaultRootWindow(display);
    const Window probe = XCreateSimpleWindow(display, root, 100, 100, 100, 100, 0, 0, 0);
    XSelectInput(display, probe, PropertyChangeMask);
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = probe;
    request.xclient.message_type = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
    request.xclient.format = 32;
    XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
    XFlush(display);
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(500);
    while (!cardinals(display, probe, "_NET_FRAME_EXTENTS", 4, extents)) {
        const long long left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            break;
        // The answer comes as a change of the property.
        if (XPending(display) == 0) {
            pollfd connection = { ConnectionNumber(display), POLLIN, 0 };
            ::poll(&connection, 1, int(left) + 1);
        }
        XEvent event;
        while (XPending(display) > 0)
            XNextEvent(display, &event);
    }
    XDestroyWindow(display, probe);
    return extents;
}

} // namespace

Size windowRoom(const char* name, int x, int y)
{
    Display* display = XOpenDisplay(name);
    if (!display)
        return { 0, 0 };
    const Window root = DefaultRootWindow(display);
    long right = DisplayWidth(display, DefaultScreen(display));
    long bottom = DisplayHeight(display, DefaultScreen(display));
    std::vector<long> area, desktop;
    if (cardinals(display, root, "_NET_WORKAREA", 4, area)) {
        size_t at = 0;
        if (cardinals(display, root, "_NET_CURRENT_DESKTOP", 1, desktop) && desktop[0] >= 0 &&
            area.size() >= 4 * (size_t(desktop[0]) + 1))
            at = 4 * size_t(desktop[0]);
        right = std::min(right, area[at] + area[at + 2]);
        bottom = std::min(bottom, area[at + 1] + area[at + 3]);
    }
    long frameWidth = 0, frameHeight = 0;
    const std::vector<long> frame = frameExtents(display);
    if (frame.size() >= 4) {
        frameWidth = frame[0] + frame[1];
        frameHeight = frame[2] + frame[3];
    }
    XCloseDisplay(display);
    return { int(std::max(1L, right - x - frameWidth)),
        int(std::max(1L, bottom - y - frameHeight)) };
}

const char* displayOption(int argc, char** argv)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (argv[i] && !std::strcmp(argv[i], "-display"))
            return argv[i + 1];
    return nullptr;
}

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

void nameWindow()
{
    Display* display = glXGetCurrentDisplay();
    const Window window = glXGetCurrentDrawable();
    if (!display || !window)
        return;
    XClassHint hint;
    hint.res_name = const_cast<char*>(windowInstance);
    hint.res_class = const_cast<char*>(windowClass);
    XSetClassHint(display, window, &hint);
    const long pid = long(getpid());
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
        PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
    // GLUT maps the window before the viewer can name it, and a window
    // manager reads WM_CLASS as it takes a window in (which is why the
    // class may change only while the window is withdrawn). Where one has
    // taken the window, it is withdrawn, and mapped again once the window
    // manager has let it go (or after a second, for one that never says).
    const Atom wmState = XInternAtom(display, "WM_STATE", False);
    XWindowAttributes attributes;
    if (!managed(display, window, wmState) || !XGetWindowAttributes(display, window, &attributes)) {
        XFlush(display);
        return;
    }
    // The window manager's word comes as a change of WM_STATE.
    XSelectInput(display, window, attributes.your_event_mask | PropertyChangeMask);
    XWithdrawWindow(display, window, DefaultScreen(display));
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(1);
    while (managed(display, window, wmState)) {
        const long long left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            break;
        // An event that came with the property's reply is in Xlib's queue
        // already, and the property said so; a later one makes the
        // connection readable.
        pollfd connection = { ConnectionNumber(display), POLLIN, 0 };
        ::poll(&connection, 1, int(left) + 1);
    }
    XSelectInput(display, window, attributes.your_event_mask);
    XMapWindow(display, window);
    XFlush(display);
}

bool windowManagerFullScreen()
{
    Display* display = glXGetCurrentDisplay();
    return display && supports(display, "_NET_WM_STATE_FULLSCREEN");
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
