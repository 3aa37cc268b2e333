#include "viewer/ViewerControl.h"

#include "names/Names.h"
#include "viewer/ViewerCommands.h"
#include "viewer/ViewerReduce.h"
#include "viewer/ViewerWatch.h"
#include "viewer/ViewerX.h"

#include <GL/glut.h>
// After glut.h, which defines what this header's declarations use.
#include <GL/freeglut_ext.h>

#include <algorithm>
#include <climits>
#include <iostream>
#include <new>
#include <vector>

namespace viewer {

namespace {

// The viewer's one view: the image, the name it was read by, what the
// callbacks changed.
struct Session {
    const char* name = nullptr;
    ShownImage* image = nullptr;
    ImageHook hook = nullptr;
    View view;
    Watch watch;
    // With inotify a thread waits for its events and wakes the loop (no
    // timer, no idle work); without, a timer polls. The waiter comes after
    // the waker it uses, so that it stops first.
    Waker waker;
    Waiter waiter;
    bool waiting = false;
    // Counts the watches started, so that the timer of an ended one stops.
    int watchNumber = 0;
    // Whether the reason of the watch's failing reloads has been written
    // since the last reload that succeeded: once for each run of failures.
    bool watchFailureSaid = false;
};
Session session;

Size fit(Size wanted, Size room)
{
    return { std::min(wanted.width, room.width), std::min(wanted.height, room.height) };
}

Size screen() { return { glutGet(GLUT_SCREEN_WIDTH), glutGet(GLUT_SCREEN_HEIGHT) }; }

// Where a window at (100, 100) fits the screen.
Size screenRoom()
{
    const Size s = screen();
    return { std::max(1, s.width - 100), std::max(1, s.height - 100) };
}

int clampToInt(long long side) { return int(std::min<long long>(side, INT_MAX)); }

int imageWidth() { return session.image->width(); }
int imageHeight() { return session.image->height(); }

// The projection that both the image and the overlay are placed by: the
// extent spans the window, whatever its size; the pixels themselves are
// never scaled by it.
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

// The window at the given size, as the viewer asks for it (X refuses a
// side of 0).
void sizeWindow(Size size)
{
    size = { std::max(1, size.width), std::max(1, size.height) };
    session.view.asked = size;
    glutReshapeWindow(size.width, size.height);
}

// The fourth line for the pointer where the window last saw it and the
// zoom; a redraw only when the line changes.
void updateFourthLine()
{
    View& view = session.view;
    int x = 0, y = 0;
    std::string pointer;
    if (view.pointer.inWindow &&
        imagePixel(view.pan, view.zoom, view.pointer.x, view.pointer.y, x, y))
        pointer = pointerLine(x, y, session.image->sample(x, y));
    std::vector<std::string> states;
    states.push_back(mappingLabel(session.image->mapping()));
    if (view.zoom != Zoom())
        states.push_back("zoom " + zoomText(view.zoom));
    if (view.watching)
        states.push_back("watching");
    const std::string line = fourthLine(pointer, states);
    if (line != view.fourthLine) {
        view.fourthLine = line;
        glutPostRedisplay();
    }
}

void panned()
{
    glutPostRedisplay();
    updateFourthLine();
}

// What replaced the pixels shown.
enum class Change {
    // Another image: start-up, F5, the watch.
    Image,
    // The same samples under another mapping: F2.
    Mapping,
};

// The one place where the image shown changes: start-up, F5, the watch and
// F2 end here. Another image ends a drag; one of the width and height that
// the view was laid out for keeps the view (zoom, pan, window), one of
// another size (and the first) starts from the view of start-up, the window
// sized to it once there is one. Then what is made from the image follows
// it: the program's own (the hook), the fourth line, a redraw.
void imageChanged(Change change)
{
    View& view = session.view;
    const ShownImage& image = *session.image;
    if (change == Change::Image) {
        view.drag.active = false;
        const Size size{ image.width(), image.height() };
        if (size.width != view.laidOut.width || size.height != view.laidOut.height) {
            view.laidOut = size;
            view.zoom = Zoom();
            view.fitted = false;
            view.userSized = false;
            view.reduced = Reduced();
            view.pan.setImage(size.width, size.height);
            if (view.windowExists) {
                if (!view.fullScreen)
                    sizeWindow(wantedWindow());
                // The window may keep its size, and then gets no reshape.
                project(glutGet(GLUT_WINDOW_WIDTH), glutGet(GLUT_WINDOW_HEIGHT));
                view.pan.setWindow(glutGet(GLUT_WINDOW_WIDTH), glutGet(GLUT_WINDOW_HEIGHT));
            }
        }
    }
    if (session.hook)
        session.hook(image);
    if (!view.windowExists)
        return;
    updateFourthLine();
    glutPostRedisplay();
}

// The next mapping of F2's cycle.
void nextShades()
{
    ShownImage& image = *session.image;
    if (!image.setMapping(nextMapping(image.mapping()))) {
        complain(session.name, "cannot stretch the contrast: not enough memory");
        return;
    }
    imageChanged(Change::Mapping);
}

// The view at a zoom step, the image point under the window pixel
// (anchorX, anchorY) kept there as far as the edges allow; the window takes
// the zoomed image's size unless the user sized it or it fills the screen.
void zoomTo(const Zoom& to, int anchorX, int anchorY)
{
    View& view = session.view;
    if (to != view.zoom) {
        zoomPan(view.pan, view.zoom, to, imageWidth(), imageHeight(), anchorX, anchorY);
        view.zoom = to;
        view.drag.active = false;
    }
    if (!view.userSized && !view.fullScreen)
        sizeWindow(wantedWindow());
    updateFourthLine();
    glutPostRedisplay();
}

void zoomStep(bool in, int x, int y)
{
    const View& view = session.view;
    const Zoom to = in ? zoomIn(view.zoom, imageWidth(), imageHeight())
                       : zoomOut(view.zoom, imageWidth(), imageHeight());
    if (to == view.zoom)
        return;
    session.view.fitted = false;
    zoomTo(to, x, y);
}

// F3: the largest step at which the whole image fits the screen (the screen
// itself while full screen), the window sized to it; F3 again returns to 1:1
// and the start-up window.
void fitWhole()
{
    View& view = session.view;
    view.userSized = false;
    if (view.fitted) {
        // The start-up view: 1:1 from the top-left corner.
        view.fitted = false;
        view.zoom = Zoom();
        view.pan.setImage(imageWidth(), imageHeight());
        zoomTo(Zoom(), 0, 0);
        return;
    }
    const Size room = view.fullScreen ? screen() : view.room;
    view.fitted = true;
    zoomTo(fitZoom(imageWidth(), imageHeight(), room.width, room.height), 0, 0);
}

// F11: the window fills the screen, through the window manager where it keeps
// a full-screen state, else moved to (0, 0) at the screen's size; F11 again
// puts it back where it was, at its size.
void toggleFullScreen()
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

// F5, and a change the watch saw: the file read again by its name, under the
// mapping shown for an image of the same width and height (imageChanged
// keeps or resets the view). A file that
// does not read, or cannot be shown, leaves the old image shown. For the
// watch, a failed read is tried again without a word after the settling
// wait, since a write still at work may have overtaken it; a failure of the
// file as it stood at the try before is the file's own. Of a run of those
// only the first reason is written, until a reload succeeds. What the read
// says of the file besides the image (bytes not part of it) is written for
// F5, and for the watch when the image shown before had another notice.
void reload(bool watched)
{
    ShownImage& image = *session.image;
    const std::string notice = image.notice();
    std::string why;
    if (!image.reload(session.name, why, image.mapping())) {
        if (!watched) {
            complain(session.name, why);
        } else if (!session.watch.triedAgain()) {
            session.watch.tryAgain();
        } else if (!session.watchFailureSaid) {
            complain(session.name, why);
            session.watchFailureSaid = true;
        }
        return;
    }
    session.watchFailureSaid = false;
    if (!image.notice().empty() && (!watched || image.notice() != notice))
        complain(session.name, image.notice());
    imageChanged(Change::Image);
}

// The watch's timer, where no thread waits for inotify: while the watch it
// was started for goes on, a change of the file reloads it, and the timer
// comes again.
void watchTimer(int number)
{
    if (!session.view.watching || number != session.watchNumber)
        return;
    if (session.watch.poll())
        reload(true);
    glutTimerFunc(unsigned(Watch::pollInterval), watchTimer, number);
}

void stopWaiting()
{
    session.waiter.stop();
    session.waker.close();
    session.waiting = false;
}

// Waits for the watch's events on a thread that wakes the loop; else, or
// should that fail, by timer.
void startWaiting()
{
    session.waiting = session.watch.notified() && session.waker.open() &&
        session.waiter.start(session.watch, Waker::wake, &session.waker);
    if (!session.waiting) {
        stopWaiting();
        glutTimerFunc(unsigned(Watch::pollInterval), watchTimer, ++session.watchNumber);
    }
}

// F6: the file watched from now on, or no longer. A stream cannot be.
void toggleWatch()
{
    View& view = session.view;
    if (view.watching) {
        view.watching = false;
        stopWaiting();
        session.watch.stop();
    } else if (session.watch.start(session.name)) {
        view.watching = true;
        session.watchFailureSaid = false;
        startWaiting();
    } else {
        complain(session.name, session.watch.reason());
    }
    updateFourthLine();
    glutPostRedisplay();
}

// The reduced pixels of the zoom-out in force, made when the zoom or the
// pixels changed since; null when they cannot be had.
const Reduced* reducedPixels()
{
    Reduced& reduced = session.view.reduced;
    const ShownImage& image = *session.image;
    const int factor = session.view.zoom.factor;
    if (reduced.pixels && reduced.factor == factor && reduced.version == image.version())
        return &reduced;
    reduced = Reduced();
    const int width = clampToInt(shownSide(image.width(), session.view.zoom));
    const int height = clampToInt(shownSide(image.height(), session.view.zoom));
    reduced.pixels.reset(new (std::nothrow) unsigned char[size_t(width) * size_t(height)]);
    if (!reduced.pixels) {
        complain(session.name, "cannot zoom out: not enough memory");
        return nullptr;
    }
    reduce(image.pixels(), image.width(), image.height(), factor, reduced.pixels.get());
    reduced.width = width;
    reduced.height = height;
    reduced.factor = factor;
    reduced.version = image.version();
    return &reduced;
}

} // namespace

void complain(const char* name, const std::string& what)
{
    std::cout.flush();
    std::cerr << "pgmview: " << names::quoteName(name) << ": " << what << std::endl;
}

void startView(const char* name, ShownImage& image, ImageHook hook)
{
    session.name = name;
    session.image = &image;
    session.hook = hook;
    imageChanged(Change::Image);
}

const View& view() { return session.view; }

Size extent() { return viewer::extent(session.name, imageWidth(), imageHeight()); }

Size shownSize()
{
    const Zoom& zoom = session.view.zoom;
    if (zoom == Zoom())
        return extent();
    return { clampToInt(shownSide(imageWidth(), zoom)),
        clampToInt(shownSide(imageHeight(), zoom)) };
}

Size wantedWindow()
{
    const View& view = session.view;
    const Size room = view.room.width > 0 ? view.room : screenRoom();
    return fit(shownSize(), room);
}

void windowMade()
{
    endWhenWindowIsDestroyed();
    nameWindow();
    View& view = session.view;
    view.windowExists = true;
    view.largest = largestWindow();
    view.room = fit(screenRoom(), view.largest);
    view.asked = wantedWindow();
    if (view.asked.width != glutGet(GLUT_WINDOW_WIDTH) ||
        view.asked.height != glutGet(GLUT_WINDOW_HEIGHT))
        glutReshapeWindow(view.asked.width, view.asked.height);
}

void beforeFrame()
{
    if (!session.waiting || !session.waiter.pending())
        return;
    if (session.watch.poll())
        reload(true);
    if (session.watch.notified()) {
        session.waiter.resume();
    } else {
        // The directory went: the watch goes on by stat, and by timer.
        stopWaiting();
        startWaiting();
    }
}

DrawnPart drawnPart()
{
    const View& view = session.view;
    const ShownImage& image = *session.image;
    DrawnPart part;
    part.width = view.pan.shownWidth();
    part.height = view.pan.shownHeight();
    if (part.width <= 0 || part.height <= 0)
        return {};
    if (view.zoom.out && view.zoom.factor > 1) {
        const Reduced* reduced = reducedPixels();
        if (!reduced)
            return {};
        part.pixels = reduced->pixels.get();
        part.rowLength = reduced->width;
        part.skipX = view.pan.x();
        part.skipY = view.pan.y();
        return part;
    }
    part.pixels = image.pixels();
    part.rowLength = image.width();
    const int n = view.zoom.factor;
    part.zoom = n;
    // The image pixels whose blocks the window shows, the first one's block
    // partly above and left of the corner.
    part.skipX = view.pan.x() / n;
    part.skipY = view.pan.y() / n;
    part.shiftX = view.pan.x() % n;
    part.shiftY = view.pan.y() % n;
    part.width = std::min(image.width() - part.skipX, (part.shiftX + part.width + n - 1) / n);
    part.height = std::min(image.height() - part.skipY, (part.shiftY + part.height + n - 1) / n);
    return part;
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
        sizeWindow({ width, height });
    } else if (width != view.asked.width || height != view.asked.height) {
        if (!view.fullScreen)
            view.userSized = true;
        view.asked = { width, height };
    }
    project(width, height);
    view.window = { width, height };
    view.pan.setWindow(width, height);
    updateFourthLine();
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
        nextShades();
        break;
    case Command::Fit:
        fitWhole();
        break;
    case Command::Reload:
        reload(false);
        break;
    case Command::Watch:
        toggleWatch();
        break;
    case Command::Help:
        session.view.help = !session.view.help;
        glutPostRedisplay();
        break;
    case Command::FullScreen:
        toggleFullScreen();
        break;
    case Command::ZoomIn:
    case Command::ZoomOut:
    case Command::None:
        break;
    }
}

void button(int button, int state, int x, int y)
{
    // The left button drags the image along with the pointer.
    if (button == GLUT_LEFT_BUTTON) {
        const Pan& pan = session.view.pan;
        session.view.drag = { state == GLUT_DOWN, x, y, pan.x(), pan.y() };
        return;
    }
    if (state != GLUT_DOWN)
        return;
    const Action action = actionForButton(button);
    if (action.command == Command::ZoomIn || action.command == Command::ZoomOut) {
        session.view.pointer = { true, x, y };
        zoomStep(action.command == Command::ZoomIn, x, y);
    }
}

void motion(int x, int y)
{
    View& view = session.view;
    view.pointer = { true, x, y };
    if (view.drag.active &&
        view.pan.moveTo(static_cast<long long>(view.drag.panX) - (x - view.drag.startX),
            static_cast<long long>(view.drag.panY) - (y - view.drag.startY)))
        glutPostRedisplay();
    updateFourthLine();
}

void passiveMotion(int x, int y)
{
    session.view.pointer = { true, x, y };
    updateFourthLine();
}

void pointerLeft()
{
    session.view.pointer.inWindow = false;
    updateFourthLine();
}

} // namespace viewer
