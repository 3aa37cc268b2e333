// The one table of the viewer's keys: which key that gives no character, or
// which wheel step, does what (the buttons' drags, the left's pan, the
// right's region and window/level, are ViewerControl's). Every character key
// keeps its own meaning (Escape quits, the others redraw) and is not in the
// table. Part of
// the viewer; it needs no window.
#ifndef PGMVIEW_VIEWERCOMMANDS_H
#define PGMVIEW_VIEWERCOMMANDS_H

#include "viewer/ViewerPan.h"

#include <string>
#include <vector>

namespace viewer {

enum class Command {
    None, // the key does nothing
    Pan, // moves the view (move says how)
    Help, // F1: the keys shown over the image, or hidden again
    Stretch, // F2: the next mapping of samples to greys
    Fit, // F3: the whole image in the window, or back to 1:1
    Reload, // F5: the file read again
    Watch, // F6: the file watched, reread when it changes; or no longer
    FullScreen, // F11: full screen, or back to the window before it
    Colour, // F7: the next colour map (grey, cubehelix, cyclic)
    Histogram, // F8: the histogram shown, or hidden again
    ZoomIn, // the wheel up, Ctrl+Up: one step of the zoom ladder in
    ZoomOut, // the wheel down, Ctrl+Down: one step out
};

struct Action {
    Command command = Command::None;
    Move move = Move::Home; // for Command::Pan
};

// The action of a key that gives no character, as GLUT names it
// (GLUT_KEY_*), with the modifiers held (GLUT_ACTIVE_*): Ctrl with Up and
// Down zooms; any other modifier leaves a key its plain meaning.
Action actionForKey(int key, int modifiers = 0);
// The action of a pointer button pressed (GLUT numbers them: the wheel turns
// as buttons 3 and 4); the left button's drag is the pointer's own.
Action actionForButton(int button);

// The keys as F1 shows them, a line each.
const std::vector<std::string>& keyHelp();

} // namespace viewer

#endif
