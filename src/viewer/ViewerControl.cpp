/*
 * Handles the viewer's special keys, buttons and pointer movement by changing the session's View
 * and asking for a redraw. A press records where a drag starts, motion applies it, and the release
 * ends it. The pointer's last place is kept in the View, because a zoom by key needs it although
 * the key event here brings none.
 */
#include "viewer/ViewerControl.h"

#include "viewer/ViewerCommands.h"
#include "viewer/ViewerLevel.h"
#include "viewer/ViewerRedraw.h"
#include "viewer/ViewerRegion.h"
#include "viewer/ViewerShown.h"
#include "viewer/ViewerWindow.h"

#include <GL/glut.h>

#include <string>

namespace viewer {

namespace {

// F5: the file read again (ViewerShown.h); a failure's reason is written, and
// what the read says of the file besides the image.
void reloadNow(Session& session, Watching& watching)
{
    std::string why;
    // On failure the function ends before watching.reloaded(), so the watch is told only of reads
    // that succeeded.
    if (!reload(session, why, ReloadBy::Key)) {
        complain(session.name, why);
        return;
    }
    watching.reloaded();
    if (!session.image->notice().empty())
        complain(session.name, session.image->notice());
}

} // namespace

void specialKey(Session& session, Watching& watching, int key, int modifiers)
{
    View& view = session.view;
    const Action action = actionForKey(key, modifiers);
    switch (action.command) {
    case Command::Pan:
        // A move that reports no change, as a false result does here, costs no redraw.
        if (view.pan.move(action.move)) {
            glutPostRedisplay();
            updateFourthLine(session);
        }
        break;
    case Command::Stretch:
        stretchNext(session);
        break;
    case Command::Fit:
        fitWhole(session);
        break;
    case Command::Reload:
        reloadNow(session, watching);
        break;
    case Command::Watch:
        watching.toggle(session);
        break;
    case Command::Help:
        view.help = !view.help;
        glutPostRedisplay();
        break;
    case Command::FullScreen:
        toggleFullScreen(session);
        break;
    case Command::Histogram:
        view.histogram = !view.histogram;
        glutPostRedisplay();
        break;
    case Command::Colour:
        view.colour = nextColour(view.colour);
        updateFourthLine(session);
        glutPostRedisplay();
        break;
    case Command::ZoomIn:
    // The braces give over a scope of its own; without them the jump to the None label would skip
    // its initialisation, which C++ does not allow.
    case Command::ZoomOut: {
        // At the pointer while it is over the window, else at its centre.
        const bool over = view.pointer.inWindow && view.pointer.x >= 0 && view.pointer.y >= 0 &&
            view.pointer.x < view.window.width && view.pointer.y < view.window.height;
        // In an 800 x 600 window a pointer dragged out to x = 900 fails the test, and the zoom is
        // about 400, 300.
        zoomStep(session, action.command == Command::ZoomIn,
            over ? view.pointer.x : view.window.width / 2,
            over ? view.pointer.y : view.window.height / 2);
        break;
    }
    case Command::None:
        break;
    }
}

void button(Session& session, int button, int state, int x, int y)
{
    View& view = session.view;
    // The middle button, or the left one with Shift, changes the contrast.
    if (levelButton(session, button, state == GLUT_DOWN, x, y))
        return;
    // The left button drags the image along with the pointer.
    if (button == GLUT_LEFT_BUTTON) {
        // Press and release both store this: a release sets active to false, which stops motion
        // from panning. The pan at the press is kept because motion works from it.
        view.drag = { state == GLUT_DOWN, x, y, view.pan.x(), view.pan.y() };
        return;
    }
    // The right button marks a region, whose figures are shown.
    if (button == GLUT_RIGHT_BUTTON) {
        regionButton(session, state == GLUT_DOWN, x, y);
        return;
    }
    // A wheel step can arrive as a press and a release; acting on the press alone makes it one
    // zoom step.
    if (state != GLUT_DOWN)
        return;
    const Action action = actionForButton(button);
    if (action.command == Command::ZoomIn || action.command == Command::ZoomOut) {
        view.pointer = { true, x, y };
        zoomStep(session, action.command == Command::ZoomIn, x, y);
    }
}

// Called while a button is held. The region and level handlers are called whichever button it is,
// so they have to tell for themselves whether their drag is on.
void motion(Session& session, int x, int y)
{
    View& view = session.view;
    view.pointer = { true, x, y };
    regionMotion(session, x, y);
    levelMotion(session, x, y);
    // The new pan is counted from the start of the drag, not from the last event, so steps do not
    // add up errors. With panX 100 and a press at x = 50, moving left to 30 gives 100 - (30 - 50)
    // = 120. The subtraction from the pan is done in long long, so it cannot overflow an int.
    if (view.drag.active &&
        view.pan.moveTo(static_cast<long long>(view.drag.panX) - (x - view.drag.startX),
            static_cast<long long>(view.drag.panY) - (y - view.drag.startY)))
        glutPostRedisplay();
    // Done after the pan, so that the line is made from the new position, and on every movement,
    // since the pointer has changed even if the image has not.
    updateFourthLine(session);
}

void passiveMotion(Session& session, int x, int y)
{
    session.view.pointer = { true, x, y };
    updateFourthLine(session);
}

void pointerLeft(Session& session)
{
    // x and y keep their last values, so inWindow must be tested before they are used, as
    // specialKey does.
    session.view.pointer.inWindow = false;
    updateFourthLine(session);
}

} // namespace viewer
