// The callbacks' input carried out on the session they are handed: the
// commands of the key table (src/viewer/ViewerCommands.h) for the keys that
// give no character and for the pointer's buttons, and the pointer's motion
// (the drag, the fourth line). Each command is the work of its room: the
// window and the zoom (ViewerWindow.h), the image shown (ViewerShown.h), the
// watch (ViewerWatching.h). Part of the viewer; it needs GLUT.
#ifndef PGMVIEW_VIEWERCONTROL_H
#define PGMVIEW_VIEWERCONTROL_H

#include "viewer/ViewerSession.h"
#include "viewer/ViewerWatching.h"

namespace viewer {

// A key that gives no character, as GLUT names it (GLUT_KEY_*), with the
// modifiers held (GLUT_ACTIVE_*).
void specialKey(Session& session, Watching& watching, int key, int modifiers);
// A pointer button pressed or released at window pixel (x, y), as GLUT
// numbers and tells them.
void button(Session& session, int button, int state, int x, int y);
// The pointer moved to window pixel (x, y), with a button held or not.
void motion(Session& session, int x, int y);
void passiveMotion(Session& session, int x, int y);
// The pointer left the window.
void pointerLeft(Session& session);

} // namespace viewer

#endif
