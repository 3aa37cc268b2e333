// pgmview: shows one PGM image in a GLUT window at one window pixel per image
// pixel, with its name, width and height drawn over the top-left corner.
//
// Usage: pgmview <image-file>
// Escape quits; any other character key redraws. Keys that give no character
// and the pointer change the view: the arrows, Page Up/Down, Home and End pan
// a window smaller than the image (so does dragging with the left button),
// F2 turns the contrast stretch on and off, F5 reads the file again, and the
// pointer over the image shows its pixel's coordinates and stored sample in a
// fourth overlay line. An image larger than the window system and OpenGL can
// show gets the largest window they can draw; the window never grows beyond
// that size. Every image is shown so that its maximum value is white
// (src/ViewerShades.h has the rules).
//
// PGMVIEW_TRACE_FRAMES, when set and not empty, makes every frame write one
// line to standard error, for the tests: "frame", the image part drawn as
// WIDTHxHEIGHT+X+Y, and the overlay lines handed to drawString, all separated
// by tabs.

#include "Names.h"
#include "Pgm.h"
#include "ViewerPan.h"
#include "ViewerShades.h"

#include <GL/glut.h>
#include <GL/glx.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include <pthread.h>
#include <sys/stat.h>

Image::Pgm pgm;
// The image when its maximum value is above 255; empty otherwise.
Image::Pgm16 pgm16;
char fileName[512];
const char* FILE_NAME = "kestrel.pgm";
int imageX;
int imageY;
// The 8-bit pixels drawn: pgm's buffer, or the display buffer of the viewer's
// shades (ViewerShades.h).
const unsigned char* inBuf;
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
void drawString(const char* str, int x, int y, float color[4], void* font);

namespace {

// The name the usage line and the window title use when the program was
// started without one (an empty or missing first argument).
char programName[] = "pgmview";

void cannotOpen() { std::cout << "ERROR: Cannot open image file\n"; }

// "pgmview: NAME: WHAT" on standard error, the name quoted as the tools quote
// names, after what standard output holds.
void complain(const char* name, const std::string& what)
{
    std::cout.flush();
    std::cerr << "pgmview: " << names::quoteName(name) << ": " << what << std::endl;
}

// X keeps window sizes in 16 bits and coordinates in 16 signed bits.
constexpr int X_MAX_SIDE = 32767;

// The overlay's lines lie this far apart, the first as far below the top.
constexpr int LINE_SPACING = 14;

struct Size {
    int width, height;
};

// The largest window X and OpenGL can draw. Set once, with the window.
Size largest;

// Set while the window is larger than the largest one that can be drawn, until
// it has been brought back to that size: nothing is drawn meanwhile.
bool oversized;

// The view: which part of the image the window shows, whether the contrast
// stretch is on, and the samples as shown. The callbacks change these.
bool wideImage;
viewer::Pan pan;
bool stretch;
viewer::Shades shades;

// The pointer as the window last saw it, the drag that the left button
// started, and the fourth overlay line (empty when the pointer is not over
// the image).
struct Pointer {
    bool inWindow = false;
    int x = 0, y = 0;
};
Pointer pointer;
struct Drag {
    bool active = false;
    int startX = 0, startY = 0, panX = 0, panY = 0;
};
Drag drag;
std::string pointerLine;

const bool traceFrames = [] {
    const char* value = std::getenv("PGMVIEW_TRACE_FRAMES");
    return value && *value;
}();

// The largest window that X and the current OpenGL context can draw: beyond
// the viewport's limit the projection no longer spans the window, beyond the
// renderbuffer's the driver cannot hold the window's buffers.
Size largestWindow()
{
    GLint viewport[2] = { X_MAX_SIDE, X_MAX_SIDE };
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
    // Before OpenGL 3.0 there is no such limit to ask for: the value stays.
    GLint buffer = X_MAX_SIDE;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &buffer);
    return { std::min({ X_MAX_SIDE, int(viewport[0]), int(buffer) }),
        std::min({ X_MAX_SIDE, int(viewport[1]), int(buffer) }) };
}

Size fit(Size wanted, Size room)
{
    return { std::min(wanted.width, room.width), std::min(wanted.height, room.height) };
}

int ignoreXError(Display*, XErrorEvent*) { return 0; }

// Another client may destroy the window while a frame is on its way to it:
// the requests that still name the window then fail, and Xlib's own handler
// would end the viewer with status 1. A window that is gone ends the viewer
// as a closed one does, with status 0; every other error goes to Xlib's
// handler as before.
XErrorHandler xlibErrorHandler;
GLXDrawable shownWindow;

int windowGoneOrXError(Display* display, XErrorEvent* error)
{
    if ((error->error_code == BadWindow || error->error_code == BadDrawable) &&
        error->resourceid == shownWindow)
        std::exit(0);
    return xlibErrorHandler ? xlibErrorHandler(display, error) : 0;
}

// The three lines of the overlay, in drawing order.
std::string infoLine(int k)
{
    char line[sizeof fileName + 16];
    if (k == 0)
        std::snprintf(line, sizeof line, "Name: %s", fileName);
    else
        std::snprintf(
            line, sizeof line, k == 1 ? "Width: %d" : "Height: %d", k == 1 ? imageX : imageY);
    return line;
}

bool emptyImage() { return imageX <= 0 || imageY <= 0; }

// The coordinate range that the projections span over the window: the
// image's size, or for an image without pixels the window it asks for, which
// holds its three text lines in the 8 x 13 font.
Size extent()
{
    if (!emptyImage())
        return { imageX, imageY };
    size_t longest = 0;
    for (int k = 0; k < 3; ++k)
        longest = std::max(longest, infoLine(k).size());
    return { int(8 * longest + 2), 3 * LINE_SPACING + 4 };
}

// The pixels to draw for the image that narrow (or wide) holds, made by
// shades under the rule; null when no display buffer can be had for them.
const unsigned char* shownPixels(viewer::Shades& made, const Image::Pgm& narrow,
    const Image::Pgm16& wide, bool isWide, bool stretched)
{
    return isWide
        ? made.make(wide.getData(), size_t(wide.getSampleCount()), wide.getMaxValue(), stretched)
        : made.make(
              narrow.getData(), size_t(narrow.getDataSize()), narrow.getMaxValue(), stretched);
}

// Publishes the image that pgm (or pgm16 for a wide one) now holds and the
// pixels made for it, with the view back at its start: the top-left corner,
// no stretch.
void publish(bool wide, const unsigned char* pixels)
{
    wideImage = wide;
    imageX = wide ? pgm16.getWidth() : pgm.getWidth();
    imageY = wide ? pgm16.getHeight() : pgm.getHeight();
    inBuf = pixels;
    format = GL_LUMINANCE;
    type = GL_UNSIGNED_BYTE;
    pan.setImage(imageX, imageY);
    stretch = false;
}

// Reads fileName into narrow, or into wide when its maximum value is above
// 255, with its header read once, and prepares its pixels with made: they
// are ready to draw once made.fill() has run. On failure what says why.
bool readRecords(Image::Pgm& narrow, Image::Pgm16& wide, viewer::Shades& made, bool& isWide,
    const unsigned char*& pixels, std::string& what)
{
    Image::PgmHeader header;
    Image::ReadError error;
    if (!Image::readImage(fileName, narrow, wide, header, error)) {
        what = "cannot read image: " + error.message();
        return false;
    }
    isWide = header.maxValue > 255;
    pixels = isWide
        ? made.prepare(wide.getData(), size_t(wide.getSampleCount()), wide.getMaxValue(), false)
        : made.prepare(narrow.getData(), size_t(narrow.getDataSize()), narrow.getMaxValue(), false);
    if (!pixels) {
        what = "cannot show image: not enough memory";
        return false;
    }
    return true;
}

// The image at start-up, read straight into pgm or pgm16; its display buffer
// is yet to be filled.
bool readImage(std::string& what)
{
    bool wide = false;
    const unsigned char* pixels = nullptr;
    if (!readRecords(pgm, pgm16, shades, wide, pixels, what))
        return false;
    publish(wide, pixels);
    return true;
}

// At start-up the display buffer is filled on a thread of its own while GLUT
// and OpenGL start, which takes longer; the event loop starts once it is
// full. Should GLUT end the process first, an exit handler waits for the
// thread before the buffer goes.
pthread_t filler;
bool filling;

void* fillShades(void*)
{
    shades.fill();
    return nullptr;
}

void waitForFilling()
{
    if (filling)
        pthread_join(filler, nullptr);
    filling = false;
}

void startFilling()
{
    if (!shades.unfilled())
        return;
    filling = pthread_create(&filler, nullptr, fillShades, nullptr) == 0;
    if (!filling) {
        shades.fill();
        return;
    }
    std::atexit(waitForFilling);
}

// A name that stands for a stream, such as a pipe, which gives its bytes only
// once.
bool isStream(const char* name)
{
    struct stat st;
    return stat(name, &st) == 0 &&
        (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || S_ISCHR(st.st_mode));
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

// The fourth overlay line for the pointer where the window last saw it; a
// redraw only when the line changes.
void updatePointerLine()
{
    int x = 0, y = 0;
    std::string line;
    if (pointer.inWindow && pan.imagePixel(pointer.x, pointer.y, x, y)) {
        const size_t at = size_t(y) * size_t(imageX) + size_t(x);
        const int sample = wideImage ? pgm16.getData()[at] : pgm.getData()[at];
        char text[64];
        std::snprintf(text, sizeof text, "x %d  y %d: %d", x, y, sample);
        line = text;
    }
    if (line != pointerLine) {
        pointerLine = line;
        glutPostRedisplay();
    }
}

void panned()
{
    glutPostRedisplay();
    updatePointerLine();
}

// An image read again, held apart until it replaces the one shown.
struct Reread {
    Image::Pgm narrow;
    Image::Pgm16 wide;
    viewer::Shades shades;
    bool isWide = false;
    const unsigned char* pixels = nullptr;
};

// The image read again replaces the one shown; the window takes its size as
// at start-up.
void replaceImage(Reread& next)
{
    // 8-bit samples drawn as they stand are drawn from pgm's copy of them.
    const bool ownSamples = next.pixels == next.narrow.getData();
    pgm.init();
    pgm = next.narrow;
    next.narrow.init();
    pgm16 = std::move(next.wide);
    next.wide.init();
    shades = std::move(next.shades);
    publish(next.isWide, ownSamples ? pgm.getData() : next.pixels);

    const Size window = fit(extent(), largest);
    glutReshapeWindow(window.width, window.height);
    // The window may keep its size, and then gets no reshape.
    project(glutGet(GLUT_WINDOW_WIDTH), glutGet(GLUT_WINDOW_HEIGHT));
    pan.setWindow(glutGet(GLUT_WINDOW_WIDTH), glutGet(GLUT_WINDOW_HEIGHT));
    drag.active = false;
    updatePointerLine();
    glutPostRedisplay();
}

// F5: the file read again by its name. A new image takes the place of the
// old, with the view at its start; one that does not read, or cannot be
// shown, leaves the old image shown.
void reload()
{
    if (isStream(fileName)) {
        complain(fileName,
            "not reloaded: a pipe or other stream can be read only once; the image shown stays");
        return;
    }
    Reread next;
    std::string what;
    if (!readRecords(next.narrow, next.wide, next.shades, next.isWide, next.pixels, what)) {
        complain(fileName, what);
        return;
    }
    next.shades.fill();
    replaceImage(next);
}

void toggleStretch()
{
    const unsigned char* pixels = shownPixels(shades, pgm, pgm16, wideImage, !stretch);
    if (!pixels) {
        complain(fileName, "cannot stretch the contrast: not enough memory");
        return;
    }
    stretch = !stretch;
    inBuf = pixels;
    glutPostRedisplay();
}

// The pan move of a GLUT key; false for other keys.
bool panMove(int key, viewer::Move& move)
{
    using viewer::Move;
    static const struct {
        int key;
        Move move;
    } keys[] = { { GLUT_KEY_LEFT, Move::Left }, { GLUT_KEY_RIGHT, Move::Right },
        { GLUT_KEY_UP, Move::Up }, { GLUT_KEY_DOWN, Move::Down },
        { GLUT_KEY_PAGE_UP, Move::PageUp }, { GLUT_KEY_PAGE_DOWN, Move::PageDown },
        { GLUT_KEY_HOME, Move::Home }, { GLUT_KEY_END, Move::End } };
    for (const auto& k : keys) {
        if (k.key == key) {
            move = k.move;
            return true;
        }
    }
    return false;
}

void traceFrame(int width, int height, const std::string* lines, int count)
{
    std::string trace = "frame\t" + std::to_string(width) + "x" + std::to_string(height) + "+" +
        std::to_string(pan.x()) + "+" + std::to_string(pan.y());
    for (int k = 0; k < count; ++k)
        trace += "\t" + lines[k];
    std::cerr << trace << std::endl;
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
            complain(argv[1], "cannot read image: the name is longer than 511 bytes");
            return 1;
        }
        std::strcpy(fileName, argv[1]);
    } else {
        std::cout << "Usage: " << argv[0] << " <image-file>\n";
        std::strcpy(fileName, FILE_NAME);
        std::cout << "\nUse default image \"" << fileName << "\"" << std::endl;
    }

    std::string what;
    if (!readImage(what)) {
        cannotOpen();
        complain(fileName, what);
        return 1;
    }
    startFilling();

    // A single argument is the image, whatever it looks like: GLUT sees only
    // the program name then.
    initGLUT(argc == 2 ? 1 : argc, argv);
    initGL();
    waitForFilling();
    glutMainLoop();
    return 0;
}

int initGLUT(int argc, char** argv)
{
    // GLUT takes its own options out of argv and lowers this copy of argc.
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE);
    // Set after glutInit, so a size or position given as an option is
    // overridden. A window of the screen's size can always be drawn; an image
    // larger than the screen gets more once the context tells how much.
    const Size wanted = extent();
    const Size initial = fit(wanted, { glutGet(GLUT_SCREEN_WIDTH), glutGet(GLUT_SCREEN_HEIGHT) });
    glutInitWindowSize(initial.width, initial.height);
    glutInitWindowPosition(100, 100);
    const int handle = glutCreateWindow(argv[0]);
    shownWindow = glXGetCurrentDrawable();
    xlibErrorHandler = XSetErrorHandler(windowGoneOrXError);
    largest = largestWindow();
    const Size window = fit(wanted, largest);
    if (window.width != initial.width || window.height != initial.height)
        glutReshapeWindow(window.width, window.height);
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
    // Drawing into a window beyond the limits crashes or blanks the driver;
    // the window is on its way back to the largest size (see reshapeCB).
    if (oversized)
        return;
    glClear(GL_COLOR_BUFFER_BIT);
    // Only the part of the image that the window shows is handed to OpenGL:
    // its rows are imageX pixels apart, and it starts at the pan offset.
    const int width = pan.shownWidth(), height = pan.shownHeight();
    if (width > 0 && height > 0) {
        glPixelStorei(GL_UNPACK_ROW_LENGTH, imageX);
        glPixelStorei(GL_UNPACK_SKIP_PIXELS, pan.x());
        glPixelStorei(GL_UNPACK_SKIP_ROWS, pan.y());
        // The top-left corner; rows then go downwards, so the first row
        // shown is the top one on screen.
        glRasterPos2i(0, extent().height);
        glPixelZoom(1, -1);
        glDrawPixels(width, height, format, type, inBuf);
        glPixelZoom(1, 1);
    }
    showInfo();
    glutSwapBuffers();
}

void reshapeCB(int width, int height)
{
    // Another client (or the user) may make the window larger than can be
    // drawn: it is brought back to the largest size that can, and nothing is
    // drawn until it is.
    oversized = width > largest.width || height > largest.height;
    if (oversized) {
        width = std::min(width, largest.width);
        height = std::min(height, largest.height);
        glutReshapeWindow(width, height);
    }
    project(width, height);
    pan.setWindow(width, height);
    updatePointerLine();
}

void keyboardCB(unsigned char key, int x, int y)
{
    (void)x;
    (void)y;
    if (key == 27)
        std::exit(0);
    glutPostRedisplay();
}

// Keys that give no character: the pan keys, F2 (stretch) and F5 (reload).
// Every other such key does nothing.
void specialCB(int key, int x, int y)
{
    (void)x;
    (void)y;
    viewer::Move move;
    if (key == GLUT_KEY_F2)
        toggleStretch();
    else if (key == GLUT_KEY_F5)
        reload();
    else if (panMove(key, move) && pan.move(move))
        panned();
}

// The left button drags the image along with the pointer.
void mouseCB(int button, int state, int x, int y)
{
    if (button != GLUT_LEFT_BUTTON)
        return;
    drag = { state == GLUT_DOWN, x, y, pan.x(), pan.y() };
}

void motionCB(int x, int y)
{
    pointer = { true, x, y };
    if (drag.active &&
        pan.moveTo(static_cast<long long>(drag.panX) - (x - drag.startX),
            static_cast<long long>(drag.panY) - (y - drag.startY)))
        glutPostRedisplay();
    updatePointerLine();
}

void passiveMotionCB(int x, int y)
{
    pointer = { true, x, y };
    updatePointerLine();
}

// The pointer's entry tells no position (a window mapped under a still
// pointer is entered without one): the line waits for the first motion.
void entryCB(int state)
{
    if (state != GLUT_LEFT)
        return;
    pointer.inWindow = false;
    updatePointerLine();
}

// GLUT tells a window that another client destroyed only as a hidden one,
// like an iconified one; X tells them apart. A destroyed window ends the
// program as a closed one does, with status 0.
void windowStatusCB(int state)
{
    if (state != GLUT_HIDDEN)
        return;
    Display* display = glXGetCurrentDisplay();
    if (!display)
        return;
    // Errors about a window that is gone are expected from here on: from
    // requests already sent, and from GLUT's clean-up at exit.
    const XErrorHandler previous = XSetErrorHandler(ignoreXError);
    XSync(display, False);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, glXGetCurrentDrawable(), &attributes))
        std::exit(0);
    XSetErrorHandler(previous);
}

void showInfo()
{
    const Size range = extent();
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    gluOrtho2D(0, range.width, 0, range.height);

    // The three lines, and the pointer's under them while it is over the
    // image, each 14 units below the one before.
    float color[4] = { 1, 1, 1, 1 };
    const std::string lines[] = { infoLine(0), infoLine(1), infoLine(2), pointerLine };
    const int count = pointerLine.empty() ? 3 : 4;
    for (int k = 0; k < count; ++k)
        drawString(lines[k].c_str(), 1, range.height - LINE_SPACING * (k + 1), color, font);

    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    if (traceFrames)
        traceFrame(pan.shownWidth(), pan.shownHeight(), lines, count);
}

void drawString(const char* str, int x, int y, float color[4], void* font)
{
    // Bitmaps take their colour from the current colour when the raster
    // position is set, so the colour comes first.
    glColor4fv(color);
    glRasterPos2i(x, y);
    // Bytes 0x80 to 0xFF arrive as negative codes, which no font holds: they
    // draw nothing and take no room.
    for (const char* p = str; *p; ++p)
        glutBitmapCharacter(font, static_cast<signed char>(*p));
}
