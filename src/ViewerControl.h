// The view of the shown image and what the callbacks do to it: the pan
// offset, the pointer and its line, the drag, the window's limits, and the
// commands of the key table carried out. The callbacks of src/main.cpp hand
// over to these functions. Part of the viewer; it needs GLUT.
#ifndef PGMVIEW_VIEWERCONTROL_H
#define PGMVIEW_VIEWERCONTROL_H

#include "ViewerImage.h"
#include "ViewerOverlay.h"
#include "ViewerPan.h"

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

// Everything the callbacks change beside the image itself.
struct View {
    Pan pan;
    Pointer pointer;
    Drag drag;
    // The fourth overlay line; empty while the pointer is not over the image.
    std::string pointerLine;
    // The window's size as the last reshape gave it.
    Size window{ 0, 0 };
    // The largest window that can be drawn, known once the window exists.
    Size largest{ 0, 0 };
    // What a window the viewer sizes may take: the screen less 100 pixels
    // each way, so that a window at (100, 100) fits it, within largest.
    Size room{ 0, 0 };
    // Set while the window is larger than that, until it has been brought
    // back to that size: nothing is drawn meanwhile.
    bool oversized = false;
};

// "pgmview: NAME: WHAT" on standard error, the name quoted as the tools
// quote names, after what standard output holds.
void complain(const char* name, const std::string& what);

// The image to show, by the name it was read by; both stay the caller's.
void startView(const char* name, ShownImage& image);
const View& view();
const ShownImage& shownImage();

// The range the projections span: the image's size, or the window an image
// without pixels asks for.
Size extent();
// The size of the image as shown, which the overlay's lines are placed by.
Size shownSize();
// The window the viewer asks for: the shown image's size within the room.
// Before the window exists, the screen is asked for the room.
Size wantedWindow();
// Once the window exists: its limits learnt, and the window brought within
// them.
void windowMade();

// The callbacks' work.
void reshape(int width, int height);
void specialKey(int key);
void button(int button, int state, int x, int y);
void motion(int x, int y);
void passiveMotion(int x, int y);
void pointerLeft();

} // namespace viewer

#endif
