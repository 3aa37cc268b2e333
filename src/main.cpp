// pgmview: shows one PGM image in a GLUT window, at one window pixel per
// image pixel until the wheel or F3 zooms, with its name, width and height
// drawn over the top-left corner.
//
// Usage: pgmview <image-file>
// Escape quits; any other character key redraws. Keys that give no character
// and the pointer change the view (src/viewer/ViewerCommands.h has the
// table). This file holds the program's globals, the viewer's session, its
// start and the GLUT callbacks, each of which hands the session over to the
// viewer's rooms in src/viewer/:
//   ViewerSession.*   the state: the image shown, its name, the view
//   ViewerShown.*     the one place where the image shown changes (start-up,
//                     F5, the watch, F2, window/level), and the hook that
//                     keeps the globals here to it
//   ViewerWindow.*    the window's size, the zoom steps, F3 and F11
//   ViewerRedraw.*    the part of the pixels a frame draws, the fourth line
//   ViewerWatching.*  F6: the watch's waiting and its reloads
//   ViewerControl.*   the keys and the pointer carried out
//   ViewerCommands.*  the table of keys and buttons
//   ViewerRegion.*    the right button's region: its outline and figures
//   ViewerLevel.*     window/level: the middle (or Shift+left) button's drag
//   ViewerColour*     F7's false colour, its flags and its colour bar
//   ViewerHistogram.* F8's histogram
//   ViewerImage.*     the image's records: reading, reload, the fill thread
//   ViewerOverlay.*   the overlay's lines, their places, the frame trace
//   ViewerX.*         X and OpenGL below GLUT: limits, the window's class,
//                     a destroyed window, a lost connection, the waker
//   ViewerShades.*, ViewerReduce.*, ViewerZoom.*, ViewerPan.*, ViewerWatch.*
//                     grey levels, zoom-out's reduced pixels, the zoom
//                     ladder, the pan offset, the file watched
//
// PGMVIEW_TRACE_FRAMES, when set and not empty, makes every frame write one
// line to standard error, for the tests: "frame", the image part drawn as
// WIDTHxHEIGHT+X+Y, and the overlay lines handed to drawString, all separated
// by tabs.

#include "Pgm.h"
#include "viewer/ViewerControl.h"
#include "viewer/ViewerHistogram.h"
#include "viewer/ViewerImage.h"
#include "viewer/ViewerOverlay.h"
#include "viewer/ViewerRedraw.h"
#include "viewer/ViewerRegion.h"
#include "viewer/ViewerSession.h"
#include "viewer/ViewerShown.h"
#include "viewer/ViewerWatching.h"
#include "viewer/ViewerWindow.h"
#include "viewer/ViewerX.h"

#include <GL/glut.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include <unistd.h>

Image::Pgm pgm;
// The image when its maximum value is above 255; empty otherwise.
Image::Pgm16 pgm16;
char fileName[512];
const char* FILE_NAME = "kestrel.pgm";
// The program's record of the image shown, as publish keeps it: its width
// and height and its pixels, a byte each (pgm's buffer, or the display buffer
// of the viewer's shades, ViewerShades.h). Frames read the session instead:
// the overlay's lines come from its image, and a frame draws the part that
// viewer::drawnPart gives, of the same pixels or of the reduced ones of a
// zoom-out.
int imageX;
int imageY;
const unsigned char* inBuf;
// What every frame hands glDrawPixels: a byte of luminance a pixel.
GLenum format;
GLenum type;
void* font = GLUT_BITMAP_8_BY_13;

int initGLUT(int argc, char** argv);
void initGL();
void displayCB();
void reshapeCB(int width, int height);
void keyboardCB(unsigned char key, int x, int y);
void specialCB(int key, int x, int y);
void mouseCB(int button, int state, int x, int y);
void motionCB(int x, int y);
void passiveMotionCB(int x, int y);
void entryCB(int state);
void showInfo();
void windowStatusCB(int state);
void watchTimerCB(int number);
void spareTimerCB(int number);
void drawString(const char* str, int x, int y, float color[4], void* font);
// drawString with the raster position then moved by window pixels (up is
// positive, as OpenGL's window y grows upwards).
void drawStringMoved(
    const char* str, int x, int y, float right, float up, float color[4], void* font);

namespace {

// The image shown, the name it was read by and the view the callbacks change,
// handed to the viewer's rooms; and F6's watch of the file.
viewer::Session session;
viewer::Watching watching(watchTimerCB);

// The name the usage line and the window title use when the program was
// started without one (an empty or missing first argument).
char programName[] = "pgmview";

void cannotOpen() { std::cout << "ERROR: Cannot open image file\n"; }

const bool traceFrames = [] {
    const char* value = std::getenv("PGMVIEW_TRACE_FRAMES");
    return value && *value;
}();

// The globals above, from the image shown: the viewer's hook, called
// whenever the image changes (start-up, F5, the watch, F2, window/level).
void publish(const viewer::ShownImage& image)
{
    imageX = image.width();
    imageY = image.height();
    inBuf = image.pixels();
    format = GL_LUMINANCE;
    type = GL_UNSIGNED_BYTE;
}

} // namespace

int main(int argc, char** argv)
{
    // Without a name of its own the program goes by its usual one; GLUT still
    // sees the rest of the arguments.
    char* fallbackArgs[] = { programName, nullptr };
    if (argc < 1 || !argv[0]) {
        argc = 1;
        argv = fallbackArgs;
    } else if (argv[0][0] == '\0') {
        argv[0] = programName;
    }

    if (argc == 2) {
        // A path that does not fit is refused whole rather than cut short.
        if (std::strlen(argv[1]) >= sizeof fileName) {
            cannotOpen();
            viewer::complain(argv[1], "cannot read image: the name is longer than 511 bytes");
            return 1;
        }
        std::strcpy(fileName, argv[1]);
    } else {
        std::cout << "Usage: " << argv[0] << " <image-file>\n";
        std::strcpy(fileName, FILE_NAME);
        std::cout << "\nUse default image \"" << fileName << "\"" << std::endl;
    }

    // The image lives in pgm or pgm16; its display buffer is filled on a
    // thread of its own while GLUT and OpenGL start.
    static viewer::ShownImage image(pgm, pgm16);
    std::string why;
    if (!image.read(fileName, why)) {
        cannotOpen();
        // A single argument is a name, "-" too: say where standard input is.
        if (!std::strcmp(fileName, "-") && access(fileName, F_OK) != 0)
            why += " (standard input is /dev/stdin)";
        viewer::complain(fileName, why);
        return 1;
    }
    if (!image.notice().empty())
        viewer::complain(fileName, image.notice());
    image.startFilling();
    session.spare.timer = spareTimerCB;
    viewer::startView(session, fileName, image, publish);

    // A single argument is the image, whatever it looks like: GLUT sees only
    // the program name then.
    initGLUT(argc == 2 ? 1 : argc, argv);
    initGL();
    image.waitForFilling();
    glutMainLoop();
    return 0;
}

int initGLUT(int argc, char** argv)
{
    // GLUT takes its own options out of argv and lowers this copy of argc;
    // the display it opens is asked for the room on the screen too.
    session.display = viewer::displayOption(argc, argv);
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE);
    // Set after glutInit, so a size or position given as an option is
    // overridden. The window fits the screen from (100, 100); X and OpenGL
    // may draw less, which the context tells once it exists.
    const viewer::Size wanted = viewer::wantedWindow(session);
    glutInitWindowSize(wanted.width, wanted.height);
    glutInitWindowPosition(100, 100);
    const int handle = glutCreateWindow(argv[0]);
    viewer::windowMade(session, wanted);
    glutDisplayFunc(displayCB);
    glutReshapeFunc(reshapeCB);
    glutKeyboardFunc(keyboardCB);
    glutSpecialFunc(specialCB);
    glutMouseFunc(mouseCB);
    glutMotionFunc(motionCB);
    glutPassiveMotionFunc(passiveMotionCB);
    glutEntryFunc(entryCB);
    glutWindowStatusFunc(windowStatusCB);
    return handle;
}

void initGL()
{
    glClearColor(0, 0, 0, 0);
    glShadeModel(GL_FLAT);
    // Image rows are packed: any width draws without skew.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);

    glDisable(GL_ALPHA_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_DITHER);
    glDisable(GL_FOG);
    glDisable(GL_LIGHTING);
    glDisable(GL_LOGIC_OP);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_TEXTURE_1D);
    glDisable(GL_TEXTURE_2D);

    // A neutral transfer: each byte shows as that grey level out of 255.
    glPixelTransferi(GL_MAP_COLOR, 0);
    glPixelTransferi(GL_RED_SCALE, 1);
    glPixelTransferi(GL_RED_BIAS, 0);
    glPixelTransferi(GL_GREEN_SCALE, 1);
    glPixelTransferi(GL_GREEN_BIAS, 0);
    glPixelTransferi(GL_BLUE_SCALE, 1);
    glPixelTransferi(GL_BLUE_BIAS, 0);
    glPixelTransferi(GL_ALPHA_SCALE, 1);
    glPixelTransferi(GL_ALPHA_BIAS, 0);
}

void displayCB()
{
    // A change the watch heard may replace the image first.
    watching.beforeFrame(session);
    // Drawing into a window beyond the limits crashes or blanks the driver;
    // the window is on its way back to the largest size (see reshapeCB).
    if (session.view.oversized)
        return;
    glClear(GL_COLOR_BUFFER_BIT);
    // Only the part of the image that the window shows is handed to OpenGL,
    // at most the window's size (a block more at a zoom-in): its rows are
    // rowLength pixels apart, and it starts at the pan offset.
    const viewer::DrawnPart part = viewer::drawnPart(session);
    if (part.width > 0 && part.height > 0) {
        glPixelStorei(GL_UNPACK_ROW_LENGTH, part.rowLength);
        glPixelStorei(GL_UNPACK_SKIP_PIXELS, part.skipX);
        glPixelStorei(GL_UNPACK_SKIP_ROWS, part.skipY);
        // The top-left corner, moved by the part of the first block that
        // lies beyond it; rows then go downwards, so the first row shown is
        // the top one on screen.
        glRasterPos2i(0, viewer::extent(session).height);
        if (part.shiftX || part.shiftY)
            glBitmap(0, 0, 0, 0, float(-part.shiftX), float(part.shiftY), nullptr);
        glPixelZoom(float(part.zoom), float(-part.zoom));
        if (session.view.colour == viewer::Colour::Grey)
            glDrawPixels(part.width, part.height, format, type, part.pixels);
        else
            viewer::drawInColour(session, part);
        glPixelZoom(1, 1);
    }
    viewer::drawHistogram(session);
    viewer::drawColourBar(session);
    viewer::drawRegion(session);
    showInfo();
    glutSwapBuffers();
}

void reshapeCB(int width, int height) { viewer::reshape(session, width, height); }

void keyboardCB(unsigned char key, int x, int y)
{
    (void)x;
    (void)y;
    if (key == 27)
        std::exit(0);
    glutPostRedisplay();
}

// Keys that give no character: the commands of the key table; every other
// such key does nothing.
void specialCB(int key, int x, int y)
{
    (void)x;
    (void)y;
    viewer::specialKey(session, watching, key, glutGetModifiers());
}

void mouseCB(int button, int state, int x, int y) { viewer::button(session, button, state, x, y); }

void motionCB(int x, int y) { viewer::motion(session, x, y); }

void passiveMotionCB(int x, int y) { viewer::passiveMotion(session, x, y); }

// The pointer's entry tells no position (a window mapped under a still
// pointer is entered without one): the line waits for the first motion.
void entryCB(int state)
{
    if (state == GLUT_LEFT)
        viewer::pointerLeft(session);
}

// GLUT tells a window that another client destroyed only as a hidden one,
// like an iconified one; X tells them apart. A destroyed window ends the
// program as a closed one does, with status 0.
void windowStatusCB(int state)
{
    if (state == GLUT_HIDDEN)
        viewer::endIfWindowIsGone();
}

// F6's timer, where no thread waits for the watch's events.
void watchTimerCB(int number) { watching.timer(session, number); }

// The timer that lets the spares of F5's reloads go (ViewerShown.h).
void spareTimerCB(int number)
{
    (void)number;
    viewer::spareTimer(session);
}

void showInfo()
{
    const viewer::Size range = viewer::extent(session);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    gluOrtho2D(0, range.width, 0, range.height);

    // The three lines, the viewer's own under them (the pointer's, F1's keys)
    // placed in the window (ViewerOverlay.h): white glyphs with a black
    // outline, so that they read on any image. Each starts from the window's
    // top-left corner, moved there in window pixels.
    float white[4] = { 1, 1, 1, 1 };
    float black[4] = { 0, 0, 0, 1 };
    const viewer::View& view = session.view;
    const std::vector<viewer::Line> lines = viewer::frameLines(session).lines;
    for (const viewer::Line& line : lines) {
        const float right = float(line.right), down = float(-line.down);
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (dx || dy)
                    drawStringMoved(
                        line.text.c_str(), 0, range.height, right + dx, down + dy, black, font);
        drawStringMoved(line.text.c_str(), 0, range.height, right, down, white, font);
    }

    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    if (traceFrames)
        std::cerr << viewer::frameTrace(view.pan.shownWidth(), view.pan.shownHeight(), view.pan.x(),
                         view.pan.y(), lines)
                  << std::endl;
}

void drawString(const char* str, int x, int y, float color[4], void* font)
{
    drawStringMoved(str, x, y, 0, 0, color, font);
}

void drawStringMoved(
    const char* str, int x, int y, float right, float up, float color[4], void* font)
{
    // Bitmaps take their colour from the current colour when the raster
    // position is set, so the colour comes first.
    glColor4fv(color);
    glRasterPos2i(x, y);
    // An empty bitmap moves the raster position by window pixels.
    if (right != 0 || up != 0)
        glBitmap(0, 0, 0, 0, right, up, nullptr);
    // Bytes 0x80 to 0xFF arrive as negative codes, which no font holds: they
    // draw nothing and take no room.
    for (const char* p = str; *p; ++p)
        glutBitmapCharacter(font, static_cast<signed char>(*p));
}
