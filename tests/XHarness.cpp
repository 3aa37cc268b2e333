/*
 * Runs programs on a virtual X server for tests: starts the server, launches programs against it,
 * finds their windows, reads window properties and pixels, and sends input through XTest. The free
 * functions work on a connection passed in by the caller, while the small window manager opens its
 * own, so it acts as a separate client. Functions that send input or change a window end with
 * XSync, so the server has handled the request when they return. The program under test reacts
 * later, on its own time, so its reaction has to be polled for with waitFor.
 */
#include "XHarness.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cstring>
#include <thread>

#include <unistd.h>

namespace xharness {

// The condition is tested before the deadline, so it runs at least once even for zero seconds, and
// once more after the last sleep. The wait can overrun by one sleep plus the time the condition
// itself takes.
bool waitFor(const std::function<bool()>& done, double seconds)
{
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        if (done())
            return true;
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

namespace {

// X errors (a window that went away between two calls) are expected while
// polling; they only make that call come back empty.
int ignoreXError(Display*, XErrorEvent*) { return 0; }

} // namespace

VirtualScreen::VirtualScreen() : server_(std::make_unique<testsupport::Xvfb>(1280, 1024))
{
    if (!server_->ok())
        return;
    // The handler is process-wide. Xlib's default one ends the process on the first error, so this
    // must be in place before any window is polled.
    XSetErrorHandler(ignoreXError);
    display_ = XOpenDisplay(server_->name().c_str());
}

VirtualScreen::~VirtualScreen()
{
    // The body runs before the members are destroyed, so the connection closes while the server
    // object still exists.
    if (display_)
        XCloseDisplay(display_);
}

const std::string& VirtualScreen::name() const { return server_->name(); }

namespace {

testsupport::Process::Launch programOn(const std::string& path,
    const std::vector<std::string>& argv, const std::string& cwd, const std::string& display,
    const Extras& extras)
{
    testsupport::Process::Launch launch;
    launch.argv = argv;
    launch.program = path;
    launch.cwd = cwd;
    launch.environment = { { "DISPLAY", display } };
    launch.environment.insert(
        launch.environment.end(), extras.environment.begin(), extras.environment.end());
    launch.captureStderr = extras.captureStderr;
    return launch;
}

} // namespace

Process::Process(const std::string& path, const std::vector<std::string>& argv,
    const std::string& cwd, const std::string& display, const Extras& extras)
    : testsupport::Process(programOn(path, argv, cwd, display, extras))
{
}

// XQueryTree lists children from bottom to top, so the last match kept here is the topmost
// viewable window. Input-only windows are skipped, and None comes back if nothing matches.
WindowId findWindow(Display* d)
{
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    Window found = None;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes a;
            if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable &&
                a.c_class == InputOutput)
                found = children[i];
        }
        XFree(children);
    }
    return found;
}

std::string title(Display* d, WindowId w)
{
    char* name = nullptr;
    std::string result;
    if (XFetchName(d, w, &name) && name)
        result = name;
    if (name)
        XFree(name);
    return result;
}

WindowClass windowClass(Display* d, WindowId w)
{
    XClassHint hint = {};
    WindowClass result;
    if (XGetClassHint(d, w, &hint)) {
        result.instance = hint.res_name ? hint.res_name : "";
        result.name = hint.res_class ? hint.res_class : "";
    }
    if (hint.res_name)
        XFree(hint.res_name);
    if (hint.res_class)
        XFree(hint.res_class);
    return result;
}

// Gives -1 unless the property is exactly one 32-bit CARDINAL. Xlib hands format 32 data back as
// an array of long, even where long has 64 bits, hence the cast.
long windowPid(Display* d, WindowId w)
{
    const Atom property = XInternAtom(d, "_NET_WM_PID", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(d, w, property, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
            &data) == Success &&
        data && type == XA_CARDINAL && format == 32 && count == 1)
        pid = *reinterpret_cast<const long*>(data);
    if (data)
        XFree(data);
    return pid;
}

namespace {

// At namespace scope because an Xlib error handler receives no caller data.
bool redirectRefused = false;

int noteRedirectRefused(Display*, XErrorEvent* error)
{
    redirectRefused = redirectRefused || error->error_code == BadAccess;
    return 0;
}

void setState(Display* d, Window w, long state)
{
    const Atom wmState = XInternAtom(d, "WM_STATE", False);
    const long value[2] = { state, 0 };
    XChangeProperty(d, w, wmState, wmState, 32, PropModeReplace,
        reinterpret_cast<const unsigned char*>(value), 2);
}

} // namespace

WindowManager::WindowManager(const std::string& display)
{
    Display* d = XOpenDisplay(display.c_str());
    if (!d)
        return;
    // Only one client may redirect the root's children: another window
    // manager makes this one fail.
    XSync(d, False);
    // The XSync before this has delivered errors of earlier requests to the old handler, so a
    // BadAccess noted from here on belongs to the redirect.
    redirectRefused = false;
    const XErrorHandler before = XSetErrorHandler(noteRedirectRefused);
    XSelectInput(d, DefaultRootWindow(d), SubstructureRedirectMask | SubstructureNotifyMask);
    // Errors arrive asynchronously. Without this round trip the refusal could come after the old
    // handler is back and go unnoticed.
    XSync(d, False);
    XSetErrorHandler(before);
    if (redirectRefused) {
        XCloseDisplay(d);
        return;
    }
    display_ = d;
}

WindowManager::~WindowManager()
{
    if (display_)
        XCloseDisplay(display_);
}

// Handles what is queued and returns without waiting for more. While the redirect holds, other
// clients' map and configure requests on root children take effect only here, so this must be
// called repeatedly while a program runs.
void WindowManager::pump()
{
    if (!display_)
        return;
    Display* d = display_;
    while (XPending(d)) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == MapRequest) {
            const Window w = e.xmaprequest.window;
            // The class is read at the moment of mapping; a window withdrawn and mapped again is
            // recorded again.
            taken_.push_back(windowClass(d, w));
            setState(d, w, NormalState);
            XMapWindow(d, w);
        } else if (e.type == ConfigureRequest) {
            const XConfigureRequestEvent& r = e.xconfigurerequest;
            XWindowChanges c;
            c.x = r.x;
            c.y = r.y;
            c.width = r.width;
            c.height = r.height;
            c.border_width = r.border_width;
            c.sibling = r.above;
            c.stack_mode = r.detail;
            // Grants the request as asked: value_mask tells the server which of the copied fields
            // count.
            XConfigureWindow(d, r.window, static_cast<unsigned>(r.value_mask), &c);
        } else if (e.type == UnmapNotify) {
            // This manager iconifies nothing: every unmap is a withdrawal
            // (the client's own, and the synthetic one it sends).
            setState(d, e.xunmap.window, WithdrawnState);
        }
    }
    XFlush(d);
}

Geometry geometry(Display* d, WindowId w)
{
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a))
        return { 0, 0, 0, 0 };
    int x = 0, y = 0;
    Window child;
    // The attributes give a position relative to the parent; this translates the window's origin
    // to root coordinates.
    XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child);
    return { x, y, a.width, a.height };
}

Geometry screenGeometry(Display* d) { return { 0, 0, DisplayWidth(d, 0), DisplayHeight(d, 0) }; }

Picture grab(Display* d, WindowId w)
{
    const Geometry g = geometry(d, w);
    return grab(d, w, 0, 0, g.width, g.height);
}

Picture grab(Display* d, WindowId w, int x0, int y0, int width, int height)
{
    Picture picture;
    if (width <= 0 || height <= 0)
        return picture;
    // Yields null if the window is gone or not viewable, or if the area reaches outside it; the
    // picture then stays empty.
    XImage* image = XGetImage(d, w, x0, y0, static_cast<unsigned>(width),
        static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!image)
        return picture;
    picture.width = width;
    picture.height = height;
    picture.rgb.resize(size_t(3) * width * height);
    // Moves the mask down to bit 0 and the pixel with it: mask 0xff00 and pixel 0x123456 give
    // shift 8 and the value 0x34. The test for a zero mask keeps the loop finite. Values are not
    // scaled, so a 5-bit mask gives 0 to 31.
    auto channel = [](unsigned long pixel, unsigned long mask) {
        int shift = 0;
        while (mask && !(mask & 1)) {
            mask >>= 1;
            ++shift;
        }
        return static_cast<unsigned char>((pixel >> shift) & mask);
    };
    unsigned char* out = picture.rgb.data();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            *out++ = channel(pixel, image->red_mask);
            *out++ = channel(pixel, image->green_mask);
            *out++ = channel(pixel, image->blue_mask);
        }
    XDestroyImage(image);
    return picture;
}

// XTest keys go to the focused window, so focus is set first. The keysym only selects a key: a
// capital letter presses the same key as the small one, and Shift needs pressKeyWith.
void pressKey(Display* d, WindowId w, unsigned long keysym)
{
    XSetInputFocus(d, w, RevertToParent, CurrentTime);
    const KeyCode code = XKeysymToKeycode(d, keysym);
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    XSync(d, False);
}

void pressKeyWith(Display* d, WindowId w, unsigned long modifier, unsigned long keysym)
{
    XSetInputFocus(d, w, RevertToParent, CurrentTime);
    const KeyCode held = XKeysymToKeycode(d, modifier), code = XKeysymToKeycode(d, keysym);
    XTestFakeKeyEvent(d, held, True, CurrentTime);
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    XTestFakeKeyEvent(d, held, False, CurrentTime);
    XSync(d, False);
}

// Leaves the focus alone, and the key stays down until a second call with down false.
void holdKey(Display* d, unsigned long keysym, bool down)
{
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, keysym), down ? True : False, CurrentTime);
    XSync(d, False);
}

// Under a window manager's redirect this becomes a ConfigureRequest, so the size changes only once
// that manager has handled it; the XSync does not wait for that.
void resize(Display* d, WindowId w, int width, int height)
{
    XResizeWindow(d, w, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(d, False);
}

void move(Display* d, WindowId w, int x, int y)
{
    XMoveWindow(d, w, x, y);
    XSync(d, False);
}

// Takes window coordinates: (5, 7) in a window at (100, 50) moves the pointer to (105, 57) on the
// screen.
void movePointer(Display* d, WindowId w, int x, int y)
{
    const Geometry g = geometry(d, w);
    movePointerOnScreen(d, g.x + x, g.y + y);
}

void movePointerOnScreen(Display* d, int x, int y)
{
    XTestFakeMotionEvent(d, DefaultScreen(d), x, y, CurrentTime);
    XSync(d, False);
}

// Acts where the pointer is, so move it first; the button stays down until releaseButton.
void pressButton(Display* d, unsigned button)
{
    XTestFakeButtonEvent(d, button, True, CurrentTime);
    XSync(d, False);
}

void releaseButton(Display* d, unsigned button)
{
    XTestFakeButtonEvent(d, button, False, CurrentTime);
    XSync(d, False);
}

void unmap(Display* d, WindowId w)
{
    XUnmapWindow(d, w);
    XSync(d, False);
}

void map(Display* d, WindowId w)
{
    XMapWindow(d, w);
    XSync(d, False);
}

void destroy(Display* d, WindowId w)
{
    XDestroyWindow(d, w);
    XSync(d, False);
}

// Only a request: the program may keep its window open. With NoEventMask the event goes to the
// client that created the window, whatever events it selected.
void askToClose(Display* d, WindowId w)
{
    XEvent e = {};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &e);
    XSync(d, False);
}

// Cuts the owning client's whole connection, unlike destroy, which removes one window and leaves
// the client connected.
void killClient(Display* d, WindowId w)
{
    XKillClient(d, w);
    XSync(d, False);
}

} // namespace xharness
