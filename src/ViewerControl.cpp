#include "ViewerControl.h"

#include "Names.h"
#include "ViewerCommands.h"
#include "ViewerX.h"

#include <GL/glut.h>

#include <algorithm>
#include <iostream>

namespace viewer {

namespace {

// The viewer's one view: the image, the name it was read by, what the
// callbacks changed.
struct Session {
    const char* name = nullptr;
    ShownImage* image = nullptr;
    View view;
};
Session session;

Size fit(Size wanted, Size room)
{
    return { std::min(wanted.width, room.width), std::min(wanted.height, room.height) };
}

// Where a window at (100, 100) fits the screen.
Size screenRoom()
{
    return { std::max(1, glutGet(GLUT_SCREEN_WIDTH) - 100),
        std::max(1, glutGet(GLUT_SCREEN_HEIGHT) - 100) };
}

// The projection that both the image and the overlay are placed by: the
// extent spans the window, whatever its size; the pixels themselves are
// never scaled.
void project(int width, int height)
{
    const Size range = extent();
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, range.width, 0, range.height, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

// The fourth line for the pointer where the window last saw it; a redraw
// only when the line changes.
void updatePointerLine()
{
    View& view = session.view;
    int x = 0, y = 0;
    std::string line;
    if (view.pointer.inWindow && view.pan.imagePixel(view.pointer.x, view.pointer.y, x, y))
        line = pointerLine(x, y, session.image->sample(x, y));
    if (line != view.pointerLine) {
        view.pointerLine = line;
        glutPostRedisplay();
    }
}

void panned()
{
    glutPostRedisplay();
    updatePointerLine();
}

void toggleStretch()
{
    if (!session.image->setStretch(!session.image->stretched())) {
        complain(session.name, "cannot stretch the contrast: not enough memory");
        return;
    }
    glutPostRedisplay();
}

// F5: the file read again by its name. A new image takes the place of the
// old, with the view at its start and the window at the new image's size;
// one that does not read, or cannot be shown, leaves the old image shown.
void reload()
{
    std::string why;
    if (!session.image->reload(session.name, why)) {
        complain(session.name, why);
        return;
    }
    View& view = session.view;
    view.pan.setImage(session.image->width(), session.image->height());
    const Size window = wantedWindow();
    glutReshapeWindow(window.width, window.height);
    // The window may keep its size, and then gets no reshape.
    project(glutGet(GLUT_WINDOW_WIDTH), glutGet(GLUT_WINDOW_HEIGHT));
    view.pan.setWindow(glutGet(GLUT_WINDOW_WIDTH), glutGet(GLUT_WINDOW_HEIGHT));
    view.drag.active = false;
    updatePointerLine();
    glutPostRedisplay();
}

} // namespace

void complain(const char* name, const std::string& what)
{
    std::cout.flush();
    std::cerr << "pgmview: " << names::quoteName(name) << ": " << what << std::endl;
}

void startView(const char* name, ShownImage& image)
{
    session.name = name;
    session.image = &image;
    session.view.pan.setImage(image.width(), image.height());
}

const View& view() { return session.view; }

const ShownImage& shownImage() { return *session.image; }

Size extent()
{
    return viewer::extent(session.name, session.image->width(), session.image->height());
}

Size shownSize() { return extent(); }

Size wantedWindow()
{
    const View& view = session.view;
    const Size room = view.room.width > 0 ? view.room : screenRoom();
    return fit(shownSize(), room);
}

void windowMade()
{
    endWhenWindowIsDestroyed();
    View& view = session.view;
    view.largest = largestWindow();
    view.room = fit(screenRoom(), view.largest);
    const Size window = wantedWindow();
    if (window.width != glutGet(GLUT_WINDOW_WIDTH) || window.height != glutGet(GLUT_WINDOW_HEIGHT))
        glutReshapeWindow(window.width, window.height);
}

void reshape(int width, int height)
{
    // Another client (or the user) may make the window larger than can be
    // drawn: it is brought back to the largest size that can, and nothing is
    // drawn until it is.
    View& view = session.view;
    view.oversized = width > view.largest.width || height > view.largest.height;
    if (view.oversized) {
        width = std::min(width, view.largest.width);
        height = std::min(height, view.largest.height);
        glutReshapeWindow(width, height);
    }
    project(width, height);
    view.window = { width, height };
    view.pan.setWindow(width, height);
    updatePointerLine();
}

void specialKey(int key)
{
    const Action action = actionForKey(key);
    switch (action.command) {
    case Command::Pan:
        if (session.view.pan.move(action.move))
            panned();
        break;
    case Command::Stretch:
        toggleStretch();
        break;
    case Command::Reload:
        reload();
        break;
    case Command::None:
        break;
    }
}

// The left button drags the image along with the pointer.
void button(int button, int state, int x, int y)
{
    if (button != GLUT_LEFT_BUTTON)
        return;
    const Pan& pan = session.view.pan;
    session.view.drag = { state == GLUT_DOWN, x, y, pan.x(), pan.y() };
}

void motion(int x, int y)
{
    View& view = session.view;
    view.pointer = { true, x, y };
    if (view.drag.active &&
        view.pan.moveTo(static_cast<long long>(view.drag.panX) - (x - view.drag.startX),
            static_cast<long long>(view.drag.panY) - (y - view.drag.startY)))
        glutPostRedisplay();
    updatePointerLine();
}

void passiveMotion(int x, int y)
{
    session.view.pointer = { true, x, y };
    updatePointerLine();
}

void pointerLeft()
{
    session.view.pointer.inWindow = false;
    updatePointerLine();
}

} // namespace viewer
