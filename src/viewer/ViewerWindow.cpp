#include "viewer/ViewerWindow.h"

#include "viewer/ViewerRedraw.h"
#include "viewer/ViewerX.h"

#include <GL/glut.h>
// After glut.h, which defines what this header's declarations use.
#include <GL/freeglut_ext.h>

#include <algorithm>

namespace viewer {

namespace {

Size fit(Size wanted, Size room)
{
    return { std::min(wanted.width, room.width), std::min(wanted.height, room.height) };
}

Size screen() { return { glutGet(GLUT_SCREEN_WIDTH), glutGet(GLUT_SCREEN_HEIGHT) }; }

// Where a window at (100, 100) fits the screen, or the work area, with the
// frame the window manager puts around it, on the display GLUT opened; asked
// once. Should that display not open a second time, GLUT's screen from
// (100, 100).
Size screenRoom(const Session& session)
{
    static const Size room = [&] {
        const Size asked = windowRoom(session.display, 100, 100);
        if (asked.width > 0)
            return asked;
        const Size whole = screen();
        return Size{ std::max(1, whole.width - 100), std::max(1, whole.height - 100) };
    }();
    return room;
}

// The projection that both the image and the overlay are placed by: the
// extent spans the window, whatever its size; the pixels themselves are
// never scaled by it.
void project(const Session& session, int width, int height)
{
    const Size range = extent(session);
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, range.width, 0, range.height, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

// The window at the given size, as the viewer asks for it (X refuses a
// side of 0).
void sizeWindow(View& view, Size size)
{
    size = { std::max(1, size.width), std::max(1, size.height) };
    view.asked = size;
    glutReshapeWindow(size.width, size.height);
}

// The view at a zoom step, the image point under the window pixel
// (anchorX, anchorY) kept there as far as the edges allow. resize: the
// window takes the zoomed image's size unless the user sized it or it fills
// the screen (F3); a zoom step keeps the window as it stands.
void zoomTo(Session& session, const Zoom& to, int anchorX, int anchorY, bool resize)
{
    View& view = session.view;
    if (to != view.zoom) {
        zoomPan(view.pan, view.zoom, to, session.image->width(), session.image->height(), anchorX,
            anchorY);
        view.zoom = to;
        view.drag.active = false;
    }
    if (resize && !view.userSized && !view.fullScreen)
        sizeWindow(view, wantedWindow(session));
    updateFourthLine(session);
    glutPostRedisplay();
}

} // namespace

Size wantedWindow(const Session& session)
{
    const View& view = session.view;
    const Size room = view.room.width > 0 ? view.room : screenRoom(session);
    return fit(shownSize(session), room);
}

void windowMade(Session& session, Size requested)
{
    endWhenWindowIsDestroyed();
    nameWindow();
    View& view = session.view;
    view.windowExists = true;
    view.largest = largestWindow();
    view.room = fit(screenRoom(session), view.largest);
    view.asked = wantedWindow(session);
    if (view.asked.width != requested.width || view.asked.height != requested.height)
        glutReshapeWindow(view.asked.width, view.asked.height);
}

void reshape(Session& session, int width, int height)
{
    // Another client (or the user) may make the window larger than can be
    // drawn: it is brought back to the largest size that can, and nothing is
    // drawn until it is.
    View& view = session.view;
    view.oversized = width > view.largest.width || height > view.largest.height;
    if (view.oversized) {
        width = std::min(width, view.largest.width);
        height = std::min(height, view.largest.height);
        sizeWindow(view, { width, height });
    } else if (width != view.asked.width || height != view.asked.height) {
        if (!view.fullScreen)
            view.userSized = true;
        view.asked = { width, height };
    }
    project(session, width, height);
    view.window = { width, height };
    view.pan.setWindow(width, height);
    updateFourthLine(session);
}

void layOutWindow(Session& session)
{
    View& view = session.view;
    if (!view.fullScreen)
        sizeWindow(view, wantedWindow(session));
    project(session, glutGet(GLUT_WINDOW_WIDTH), glutGet(GLUT_WINDOW_HEIGHT));
    view.pan.setWindow(glutGet(GLUT_WINDOW_WIDTH), glutGet(GLUT_WINDOW_HEIGHT));
}

void zoomStep(Session& session, bool in, int x, int y)
{
    const View& view = session.view;
    const int width = session.image->width(), height = session.image->height();
    const Zoom to = in ? zoomIn(view.zoom, width, height) : zoomOut(view.zoom, width, height);
    if (to == view.zoom)
        return;
    session.view.fitted = false;
    zoomTo(session, to, x, y, false);
}

void fitWhole(Session& session)
{
    View& view = session.view;
    const int width = session.image->width(), height = session.image->height();
    view.userSized = false;
    if (view.fitted) {
        // The start-up view: 1:1 from the top-left corner.
        view.fitted = false;
        view.zoom = Zoom();
        view.pan.setImage(width, height);
        zoomTo(session, Zoom(), 0, 0, true);
        return;
    }
    const Size room = view.fullScreen ? screen() : view.room;
    view.fitted = true;
    zoomTo(session, fitZoom(width, height, room.width, room.height), 0, 0, true);
}

void toggleFullScreen(Session& session)
{
    View& view = session.view;
    const bool managed = windowManagerFullScreen();
    if (!view.fullScreen) {
        view.before = { glutGet(GLUT_WINDOW_X), glutGet(GLUT_WINDOW_Y), view.window.width,
            view.window.height };
        view.fullScreen = true;
        view.asked = fit(screen(), view.largest);
        if (managed) {
            glutFullScreen();
        } else {
            glutPositionWindow(0, 0);
            glutReshapeWindow(view.asked.width, view.asked.height);
        }
        return;
    }
    view.fullScreen = false;
    view.asked = { view.before.width, view.before.height };
    if (managed) {
        glutLeaveFullScreen();
    } else {
        glutPositionWindow(view.before.x, view.before.y);
        glutReshapeWindow(view.before.width, view.before.height);
    }
}

} // namespace viewer
