// Window/level: a drag with the middle button, or with the left one while
// Shift is held, changes the mapping continuously from the one shown: the
// samples from lo to hi show as black..white, with the rounding of F2's
// stretches (viewer::draggedWindow has the rule of the motion). The fourth
// line says "window LO..HI"; F2 goes on from the mapping before the drag.
// Part of the viewer; it needs GLUT.
#ifndef PGMVIEW_VIEWERLEVEL_H
#define PGMVIEW_VIEWERLEVEL_H

#include "viewer/ViewerShades.h"

namespace viewer {

struct Session;

// A window/level drag under way: the button that started it, where, and the
// window then.
struct Levelling {
    bool active = false;
    int button = 0;
    int startX = 0, startY = 0;
    Range start;
};

// A button pressed or released at window pixel (x, y) (GLUT's numbers); true
// when it starts or ends a window/level drag: the middle button, or the left
// one with Shift.
bool levelButton(Session& session, int button, bool down, int x, int y);
// The pointer moved to (x, y) with a button held: the window follows it
// while a window/level drag is under way.
void levelMotion(Session& session, int x, int y);

} // namespace viewer

#endif
