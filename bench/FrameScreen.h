// What first_frame watches: a private Xvfb (the tests' own), the one window a
// program under measure opens on it, and whether that window shows the
// expected picture yet, read back with XGetImage.
#ifndef PGMVIEW_BENCH_FRAMESCREEN_H
#define PGMVIEW_BENCH_FRAMESCREEN_H

#include "support/Xvfb.h"

#include <memory>
#include <string>

#include <sys/types.h>

typedef struct _XDisplay Display;

namespace frame {

// The benchmark's images hold grey level (x + 3 y) mod 256 at (x, y): a
// picture that tells itself from a blank window, a partly drawn one and one
// drawn at another scale, wherever in the window it starts (a viewer may
// centre or pan a large image).
inline unsigned char patternAt(int x, int y) { return static_cast<unsigned char>(x + 3 * y); }

// What a correct first frame shows in the visible part of the window, below
// the rows of text at its top.
struct Expected {
    enum class Kind { Pattern, Colour } kind = Kind::Pattern;
    // For Pattern: how far a grey level may stray from the pattern (wide
    // samples are rescaled by the program).
    int tolerance = 0;
    // For Colour: every pixel, but those of the window's first column when
    // edge is set; they show edgeRgb.
    unsigned char rgb[3] = { 0, 0, 0 };
    bool edge = false;
    unsigned char edgeRgb[3] = { 0, 0, 0 };
};

// The rows at the top of the window that first_frame does not check: the
// viewer's text lines (three, and a fourth while the pointer is over the
// image).
constexpr int textRows = 64;

// An X server of its own on a free display, with a screen of the given size
// (the tests' testsupport::Xvfb), stopped on destruction.
class Screen {
public:
    Screen(int width, int height);
    ~Screen();
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    bool ok() const { return display_ != nullptr; }
    Display* display() const { return display_; }
    // ":N", for DISPLAY.
    const std::string& name() const;

    // Whether a top-level window is mapped.
    bool hasWindow() const;
    // Whether the one mapped top-level window shows what is expected, in
    // every pixel of some rows spread over the part of it that lies on the
    // screen.
    bool shows(const Expected& expected) const;
    // Repaints the whole screen with the root window's background and puts
    // the pointer in the screen's top-left corner, outside the viewer's
    // window.
    void clear() const;

private:
    std::unique_ptr<testsupport::Xvfb> server_;
    Display* display_ = nullptr;
};

// The mapped top-level window (an X Window), 0 when there is none; its
// width and height where asked for.
unsigned long topWindow(Display* d, int* width = nullptr, int* height = nullptr);

// A viewer under measure, started on a display with PGMVIEW_TRACE_FRAMES
// set (and LD_PRELOAD, where a library is given), its standard input and
// output on /dev/null and its standard error read line by line; killed with
// the parent, and on destruction.
class TracedViewer {
public:
    TracedViewer(const std::string& program, const std::string& display, const std::string& image,
        const std::string& preload = std::string());
    ~TracedViewer();
    TracedViewer(const TracedViewer&) = delete;
    TracedViewer& operator=(const TracedViewer&) = delete;

    bool ok() const { return pid_ > 0 && fd_ >= 0; }
    pid_t pid() const { return pid_; }

    // The next line of its standard error within timeoutMs; false when none
    // came (or the viewer ended).
    bool line(std::string& out, double timeoutMs);

private:
    pid_t pid_ = -1;
    int fd_ = -1;
    std::string buffer_;
};

} // namespace frame

#endif
