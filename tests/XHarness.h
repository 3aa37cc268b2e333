// Plumbing for tests that drive a real program in a window: a private Xvfb,
// the program started on it, and reading and poking windows through Xlib and
// XTest.
#ifndef PGMVIEW_XHARNESS_H
#define PGMVIEW_XHARNESS_H

#include "support/Process.h"
#include "support/Xvfb.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

typedef struct _XDisplay Display;

namespace xharness {

// X window ids, kept apart from Xlib's macros (None, Bool), which clash with
// other headers.
using WindowId = unsigned long;
constexpr WindowId noWindow = 0;

using Clock = std::chrono::steady_clock;

// Calls done() every few milliseconds until it is true or the time is up.
bool waitFor(const std::function<bool()>& done, double seconds);

// An X server of its own on a free display number, stopped on destruction.
class VirtualScreen {
public:
    VirtualScreen();
    ~VirtualScreen();
    VirtualScreen(const VirtualScreen&) = delete;
    VirtualScreen& operator=(const VirtualScreen&) = delete;

    bool ok() const { return display_ != nullptr; }
    Display* display() const { return display_; }
    const std::string& name() const;

private:
    std::unique_ptr<testsupport::Xvfb> server_;
    Display* display_ = nullptr;
};

// What a program under test gets beside its display: variables set in its
// environment, and whether its standard error is captured.
struct Extras {
    std::vector<std::pair<std::string, std::string>> environment;
    bool captureStderr = false;
};

// The program under test on the given display, its standard output
// captured, its standard error shared with the test unless captured; killed
// if still running on destruction.
class Process : public testsupport::Process {
public:
    // argv[0] is passed as given; the program is run from path, in cwd.
    Process(const std::string& path, const std::vector<std::string>& argv, const std::string& cwd,
        const std::string& display, const Extras& extras = Extras());
};

// The one viewable top-level window, or noWindow.
WindowId findWindow(Display* d);
std::string title(Display* d, WindowId w);
// The window's WM_CLASS: its instance and class names (empty when unset).
struct WindowClass {
    std::string instance, name;
};
WindowClass windowClass(Display* d, WindowId w);
// The window's _NET_WM_PID, or -1 when unset.
long windowPid(Display* d, WindowId w);

struct Geometry {
    int x, y, width, height;
};
Geometry geometry(Display* d, WindowId w);
// The screen's size; x and y are 0.
Geometry screenGeometry(Display* d);

// The window's pixels as RGB triplets, row by row from the top.
struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;

    bool empty() const { return rgb.empty(); }
    const unsigned char* at(int x, int y) const { return &rgb[3 * (size_t(y) * width + x)]; }
    bool isGrey(int x, int y, int level) const
    {
        const unsigned char* p = at(x, y);
        return p[0] == level && p[1] == level && p[2] == level;
    }
    bool operator==(const Picture& o) const
    {
        return width == o.width && height == o.height && rgb == o.rgb;
    }
};
Picture grab(Display* d, WindowId w);
// A part of the window; X reads only what lies on the screen.
Picture grab(Display* d, WindowId w, int x, int y, int width, int height);

// A window manager of the simplest kind, on a connection of its own, for
// what the viewer tells one: it takes in every window that asks to be
// mapped (noting the WM_CLASS the window has then), gives it WM_STATE and
// maps it, lets it go when it is withdrawn, and does what windows ask of
// their place and size. It works while pump() is called.
class WindowManager {
public:
    explicit WindowManager(const std::string& display);
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    // Whether it runs: no other window manager did.
    bool ok() const { return display_ != nullptr; }
    // Handles every request and event that waits.
    void pump();
    // The class of each window it took in, as the window had it then, in
    // order.
    const std::vector<WindowClass>& taken() const { return taken_; }

private:
    Display* display_ = nullptr;
    std::vector<WindowClass> taken_;
};

// Gives the window the keyboard focus and types the key (an X keysym).
void pressKey(Display* d, WindowId w, unsigned long keysym);
// The same with a modifier key (an X keysym: XK_Control_L) held.
void pressKeyWith(Display* d, WindowId w, unsigned long modifier, unsigned long keysym);
void resize(Display* d, WindowId w, int width, int height);
// Places the window's top-left corner at (x, y) on the screen, which may lie
// off the screen.
void move(Display* d, WindowId w, int x, int y);
// Moves the pointer to (x, y) in the window's coordinates, which may lie
// outside it, as the user does (XTest).
void movePointer(Display* d, WindowId w, int x, int y);
// The same in the screen's coordinates.
void movePointerOnScreen(Display* d, int x, int y);
// Presses or releases pointer button 1 to 5 where the pointer is.
void pressButton(Display* d, unsigned button);
// Presses (down) or releases a key without a window's focus: a modifier held
// over a drag.
void holdKey(Display* d, unsigned long keysym, bool down);
void releaseButton(Display* d, unsigned button);
void unmap(Display* d, WindowId w);
void map(Display* d, WindowId w);
// Destroys the window from this connection, as another client (xdotool
// windowclose) does.
void destroy(Display* d, WindowId w);
// Asks the window to close as a window manager does when the user closes it
// (WM_DELETE_WINDOW).
void askToClose(Display* d, WindowId w);
// Closes the connection of the client that made the window, as xkill and
// xdotool windowkill do (XKillClient).
void killClient(Display* d, WindowId w);

} // namespace xharness

#endif
