// The viewer's state: the image shown, the name it was read by and the view
// that the callbacks change (the zoom, the pan, the pointer, the window). One
// record, which src/main.cpp holds and hands to the rooms that work on it;
// none of them keeps a view of its own. Part of the viewer; it needs no
// window.
#ifndef PGMVIEW_VIEWERSESSION_H
#define PGMVIEW_VIEWERSESSION_H

#include "viewer/ViewerColour.h"
#include "viewer/ViewerImage.h"
#include "viewer/ViewerLevel.h"
#include "viewer/ViewerOverlay.h"
#include "viewer/ViewerPan.h"
#include "viewer/ViewerStatistics.h"
#include "viewer/ViewerZoom.h"

#include <array>
#include <chrono>
#include <memory>
#include <string>

namespace viewer {

// The pointer as the window last saw it.
struct Pointer {
    bool inWindow = false;
    int x = 0, y = 0;
};

// The drag that the left button started: where, and the pan offset then.
struct Drag {
    bool active = false;
    int startX = 0, startY = 0, panX = 0, panY = 0;
};

// A window's place and size on the screen.
struct Placement {
    int x = 0, y = 0, width = 0, height = 0;
};

// The pixels zoom-out draws: the image's pixels reduced by a factor, made
// once per zoom and version of the pixels; the view keeps those of its last
// two zoom-out steps, so that a step back makes none. pixels null with a
// factor: they could not be had.
struct Reduced {
    std::unique_ptr<unsigned char[]> pixels;
    int width = 0, height = 0;
    int factor = 0;
    unsigned version = 0;
};

// The flags of zoom-out's blocks (viewer::reduceFlags), made while false
// colour is on, once per zoom and image: another mapping leaves them be.
// factor 0: none made; flags null with a factor: they could not be had.
struct ReducedFlags {
    std::unique_ptr<unsigned char[]> flags;
    int factor = 0;
    unsigned image = 0;
};

// Everything the callbacks change beside the image itself.
struct View {
    // The step of the zoom ladder, and the pan offset in pixels of the image
    // as zoomed.
    Zoom zoom;
    Pan pan;
    std::array<Reduced, 2> reduced;
    ReducedFlags flags;
    // F3 chose the zoom: F3 again returns to 1:1.
    bool fitted = false;
    // F1: the keys shown below the lines; the key table written to standard
    // output, as it is once when they do not fit the window.
    bool help = false;
    bool keysWritten = false;
    // F6: the file watched.
    bool watching = false;
    Pointer pointer;
    Drag drag;
    // F7: the colour map the grey levels are shown through (ViewerColour.h).
    Colour colour = Colour::Grey;
    // F8: the histogram over the image's lower part (ViewerHistogram.h).
    bool histogram = false;
    // A window/level drag (ViewerLevel.h).
    Levelling levelling;
    // The right button's region and its figures (ViewerRegion.h).
    Region region;
    // The fourth overlay line: the pointer's pixel and sample while it is
    // over the image (a block and its mean at zoom-out), then what is on (the
    // stretch or "window LO..HI", the colour map, the zoom when it is not 1,
    // the watch); empty when none of them is.
    std::string fourthLine;
    // The window's size as the last reshape gave it, and the size the viewer
    // last asked for; a reshape to any other size is the user's, and from
    // then on zoom steps keep the window's size.
    Size window{ 0, 0 };
    Size asked{ 0, 0 };
    bool userSized = false;
    // Full screen, and where the window was before it.
    bool fullScreen = false;
    Placement before;
    // The largest window that can be drawn, known once the window exists.
    Size largest{ 0, 0 };
    // What a window the viewer sizes may take: the screen less 100 pixels
    // each way, so that a window at (100, 100) fits it, within largest.
    Size room{ 0, 0 };
    // Set while the window is larger than largest, until it has been brought
    // back to that size: nothing is drawn meanwhile.
    bool oversized = false;
    // The window exists (windowMade): it can be sized and redrawn.
    bool windowExists = false;
    // The width and height of the image the view was laid out for, kept by
    // an image of the same size; none (-1) before the first.
    Size laidOut{ -1, -1 };
};

// What the program keeps of the image shown beside the view (the globals
// of src/main.cpp), made again from the image whenever it changes.
using ImageHook = void (*)(const ShownImage& image);

// How long the spares of the image's reloads (ShownImage::spareBytes) are
// kept: until a while after the last F5 (ViewerShown.h), and while F6
// watches; a GLUT timer (the program's callback, calling spareTimer) is set
// only while spares are held and F6 does not watch, to let them go then.
struct SpareKeeping {
    std::chrono::steady_clock::time_point until{};
    void (*timer)(int) = nullptr;
    bool timerSet = false;
};

// The viewer's one session: the image shown, the name it was read by, the
// hook the program installed, the spares' keeping and the view.
struct Session {
    const char* name = nullptr;
    // The X display GLUT's -display option names; null for $DISPLAY.
    const char* display = nullptr;
    ShownImage* image = nullptr;
    ImageHook hook = nullptr;
    SpareKeeping spare;
    View view;
};

// "pgmview: NAME: WHAT" on standard error, the name quoted as the tools
// quote names, after what standard output holds.
void complain(const char* name, const std::string& what);

// The range the projections span: the image's size, or the window an image
// without pixels asks for.
Size extent(const Session& session);
// The size of the image as shown (zoomed), which the overlay's lines are
// placed by.
Size shownSize(const Session& session);

// A zoomed side as an int: what can be drawn is far smaller.
int clampToInt(long long side);

} // namespace viewer

#endif
