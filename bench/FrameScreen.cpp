/*
 * Reads an X screen back to tell whether its topmost viewable window shows an expected picture,
 * and runs a viewer whose standard error is read by lines. Screen::shows finds the window with
 * topWindow, clips it with visiblePart and passes eight rows to rowShows, all sharing one
 * PatternCheck. TracedViewer works apart from Screen: it owns a child process and a pipe, and
 * keeps text between calls of line.
 */
#include "FrameScreen.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace frame {

namespace {

// Windows come and go while they are polled: an error only makes that call
// come back empty.
int ignoreXError(Display*, XErrorEvent*) { return 0; }

// The part of window w that lies on the screen, in screen coordinates.
struct Box {
    int x = 0, y = 0, width = 0, height = 0;
};

Box visiblePart(Display* d, Window w, int& firstColumn)
{
    XWindowAttributes a;
    Window child;
    int x = 0, y = 0;
    if (!XGetWindowAttributes(d, w, &a) ||
        !XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child))
        return {};
    firstColumn = x;
    Box b;
    // XGetImage fails for a rectangle that leaves the root window, hence the clipping. With x =
    // -100 and a width of 800, b.x is 0 and b.width 700; a window wholly off the screen gets a
    // size of zero or less, which shows() rejects.
    b.x = std::max(x, 0);
    b.y = std::max(y, 0);
    b.width = std::min(x + a.width, DisplayWidth(d, DefaultScreen(d))) - b.x;
    b.height = std::min(y + a.height, DisplayHeight(d, DefaultScreen(d))) - b.y;
    return b;
}

unsigned char channel(unsigned long pixel, unsigned long mask)
{
    if (!mask)
        return 0;
    // Moves the channel down to bit 0; a zero mask would never leave this loop. Mask 0xff00 and
    // pixel 0x4080c0 give 0x80.
    while (!(mask & 1)) {
        mask >>= 1;
        pixel >>= 1;
    }
    return static_cast<unsigned char>(pixel & mask);
}

// Follows the pattern's offset from pixel to pixel: the grey levels found,
// less the pattern at their screen position, stay within tolerance of each
// other.
class PatternCheck {
public:
    explicit PatternCheck(int tolerance) : tolerance_(tolerance) { }
    bool take(int x, int y, int grey)
    {
        // Moving the picture within the window changes every level by the same amount modulo 256,
        // so this offset stays constant wherever the picture starts.
        const int offset = (grey - patternAt(x, y)) & 255;
        if (!started_) {
            first_ = offset;
            started_ = true;
        }
        // The signed distance from the first offset, wrapped into -128..127, so that offsets on
        // either side of 0 are neighbours: first_ 254 and offset 1 give 131 - 128 = 3.
        const int spread = ((offset - first_ + 128) & 255) - 128;
        low_ = std::min(low_, spread);
        high_ = std::max(high_, spread);
        return high_ - low_ <= tolerance_;
    }

private:
    int tolerance_;
    bool started_ = false;
    int first_ = 0, low_ = 0, high_ = 0;
};

// Whether one row of the screen from (x, y), width pixels long, is as
// expected; firstColumn is the screen's x of the window's first column, and
// check follows the pattern across rows.
bool rowShows(Display* d, int x, int y, int width, int firstColumn, const Expected& expected,
    PatternCheck& check)
{
    XImage* row = XGetImage(
        d, DefaultRootWindow(d), x, y, static_cast<unsigned>(width), 1, AllPlanes, ZPixmap);
    if (!row)
        return false;
    bool good = true;
    for (int i = 0; i < width && good; ++i) {
        const unsigned long pixel = XGetPixel(row, i, 0);
        const unsigned char rgb[3] = { channel(pixel, row->red_mask),
            channel(pixel, row->green_mask), channel(pixel, row->blue_mask) };
        if (expected.kind == Expected::Kind::Colour)
            good = std::equal(rgb, rgb + 3,
                expected.edge && x + i == firstColumn ? expected.edgeRgb : expected.rgb);
        else
            good = rgb[0] == rgb[1] && rgb[1] == rgb[2] && check.take(x + i, y, rgb[0]);
    }
    XDestroyImage(row);
    return good;
}

} // namespace

Screen::Screen(int width, int height) : server_(std::make_unique<testsupport::Xvfb>(width, height))
{
    if (!server_->ok())
        return;
    // Xlib's default handler would end the process on a protocol error.
    XSetErrorHandler(ignoreXError);
    display_ = XOpenDisplay(server_->name().c_str());
}

Screen::~Screen()
{
    // The connection closes while the server still runs: server_ is destroyed only after this
    // body.
    if (display_)
        XCloseDisplay(display_);
}

const std::string& Screen::name() const { return server_->name(); }

bool Screen::hasWindow() const { return topWindow(display_) != 0; }

bool Screen::shows(const Expected& expected) const
{
    const Window w = topWindow(display_);
    if (!w)
        return false;
    int firstColumn = 0;
    Box b = visiblePart(display_, w, firstColumn);
    b.y += textRows;
    b.height -= textRows;
    if (b.width <= 0 || b.height <= 0)
        return false;
    // Rows from the top of the checked part to its bottom.
    constexpr int rows = 8;
    PatternCheck check(expected.tolerance);
    for (int i = 0; i < rows; ++i) {
        // Both ends are included: a b.height of 1016 gives steps of 0, 145, 290 and so on to 1015.
        const int y = b.y + int(int64_t(b.height - 1) * i / (rows - 1));
        if (!rowShows(display_, b.x, y, b.width, firstColumn, expected, check))
            return false;
    }
    return true;
}

void Screen::clear() const
{
    const Window root = DefaultRootWindow(display_);
    XClearWindow(display_, root);
    XWarpPointer(display_, 0, root, 0, 0, 0, 0, 0, 0);
    // Waits until the server has carried out both requests.
    XSync(display_, False);
}

unsigned long topWindow(Display* d, int* width, int* height)
{
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count))
        return 0;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable &&
            a.c_class == InputOutput) {
            // XQueryTree lists children from bottom to top, so the last match is the topmost.
            // Without a match, *width and *height stay untouched.
            found = children[i];
            if (width)
                *width = a.width;
            if (height)
                *height = a.height;
        }
    }
    if (children)
        XFree(children);
    return found;
}

TracedViewer::TracedViewer(const std::string& program, const std::string& display,
    const std::string& image, const std::string& preload)
{
    int fds[2];
    if (pipe(fds) != 0)
        return;
    pid_ = fork();
    if (pid_ == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int devNull = open("/dev/null", O_RDWR);
        dup2(devNull, 0);
        dup2(devNull, 1);
        dup2(fds[1], 2);
        close(fds[0]);
        setenv("DISPLAY", display.c_str(), 1);
        setenv("PGMVIEW_TRACE_FRAMES", "1", 1);
        if (!preload.empty())
            setenv("LD_PRELOAD", preload.c_str(), 1);
        execl(program.c_str(), program.c_str(), image.c_str(), static_cast<char*>(nullptr));
        // Reached only when execl fails; _exit skips the exit handlers and stdio buffers copied
        // from the parent. ok() is still true then, but line() finds the pipe ended.
        _exit(127);
    }
    // While the parent held this write end, read() could never report the viewer's end.
    close(fds[1]);
    fd_ = fds[0];
}

TracedViewer::~TracedViewer()
{
    // pid_ is -1 after a failed pipe or fork, and kill(-1) would signal every process the user may
    // signal.
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0)
        close(fd_);
}

bool TracedViewer::line(std::string& out, double timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    for (;;) {
        // Looking here first returns a buffered line even with a timeout of 0. An unfinished line
        // stays in buffer_ for the next call.
        const size_t end = buffer_.find('\n');
        if (end != std::string::npos) {
            out = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            return true;
        }
        const double left =
            timeoutMs - std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (left <= 0)
            return false;
        pollfd p = { fd_, POLLIN, 0 };
        // Rounded up: with 0.4 ms left, poll waits up to 1 ms instead of returning at once and
        // spinning.
        if (poll(&p, 1, int(left) + 1) <= 0)
            return false;
        char chunk[4096];
        const ssize_t n = read(fd_, chunk, sizeof chunk);
        if (n <= 0)
            return false;
        buffer_.append(chunk, size_t(n));
    }
}

} // namespace frame
