// The one table of the viewer's commands: which key that gives no character,
// or which pointer button, does what. Every character key keeps its own
// meaning (Escape quits, the others redraw) and is not in the table. Part of
// the viewer; it needs no window.
#ifndef PGMVIEW_VIEWERCOMMANDS_H
#define PGMVIEW_VIEWERCOMMANDS_H

#include "ViewerPan.h"

namespace viewer {

enum class Command {
    None, // the key does nothing
    Pan, // moves the view (move says how)
    Stretch, // F2: the contrast stretch on or off
    Reload, // F5: the file read again
};

struct Action {
    Command command = Command::None;
    Move move = Move::Home; // for Command::Pan
};

// The action of a key that gives no character, as GLUT names it
// (GLUT_KEY_*).
Action actionForKey(int key);

} // namespace viewer

#endif
