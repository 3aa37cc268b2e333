// The view of the shown image and what the callbacks do to it: the zoom and
// the pan offset, the pointer and its line, the drag, the window's size and
// limits, full screen, and the commands of the key table carried out. The
// callbacks of src/main.cpp hand over to these functions. Part of the
// viewer; it needs GLUT.
#ifndef PGMVIEW_VIEWERCONTROL_H
#define PGMVIEW_VIEWERCONTROL_H

#include "viewer/ViewerImage.h"
#include "viewer/ViewerOverlay.h"
#include "viewer/ViewerPan.h"
#include "viewer/ViewerZoom.h"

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
// once per zoom and version of the pixels, and only one kept.
struct Reduced {
    std::unique_ptr<unsigned char[]> pixels;
    int width = 0, height = 0;
    int factor = 0;
    unsigned version = 0;
};

// Everything the callbacks change beside the image itself.
struct View {
    // The step of the zoom ladder, and the pan offset in pixels of the image
    // as zoomed.
    Zoom zoom;
    Pan pan;
    Reduced reduced;
    // F3 chose the zoom: F3 again returns to 1:1.
    bool fitted = false;
    // F1: the keys shown below the lines.
    bool help = false;
    // F6: the file watched.
    bool watching = false;
    Pointer pointer;
    Drag drag;
    // The fourth overlay line: the pointer's pixel and sample while it is
    // over the image, then what is on (the stretch, the zoom when it is not
    // 1, the watch); empty when none of them is.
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

// "pgmview: NAME: WHAT" on standard error, the name quoted as the tools
// quote names, after what standard output holds.
void complain(const char* name, const std::string& what);

// What the program keeps of the image shown beside the view (the globals
// of src/main.cpp), made again from the image whenever it changes.
using ImageHook = void (*)(const ShownImage& image);

// The image to show, by the name it was read by; both stay the caller's.
// hook (when not null) is called now and at every later change of the image.
void startView(const char* name, ShownImage& image, ImageHook hook);
const View& view();

// The range the projections span: the image's size, or the window an image
// without pixels asks for.
Size extent();
// The size of the image as shown (zoomed), which the overlay's lines are
// placed by.
Size shownSize();
// The window the viewer asks for: the shown image's size within the room.
// Before the window exists, the screen is asked for the room.
Size wantedWindow();
// Once the window exists: its limits learnt, and the window brought within
// them.
void windowMade();

// What a redraw hands OpenGL: width x height pixels from pixels, whose rows
// are rowLength apart, starting skipX pixels and skipY rows in, each drawn as
// a zoom x zoom block, the first block moved shiftX pixels left and shiftY
// up past the window's top-left corner. Nothing to draw when width or height
// is 0.
struct DrawnPart {
    const unsigned char* pixels = nullptr;
    int rowLength = 0, skipX = 0, skipY = 0, width = 0, height = 0;
    int zoom = 1, shiftX = 0, shiftY = 0;
};
DrawnPart drawnPart();
// At the start of every redraw: what a thread that waits for the watch's
// events woke the loop for (a reload when the file changed).
void beforeFrame();

// The callbacks' work.
void reshape(int width, int height);
void specialKey(int key);
void button(int button, int state, int x, int y);
void motion(int x, int y);
void passiveMotion(int x, int y);
void pointerLeft();

} // namespace viewer

#endif
