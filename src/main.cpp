// pgmview: shows one PGM image in a GLUT window at one window pixel per image
// pixel, with its name, width and height drawn over the top-left corner.
//
// Usage: pgmview <image-file>
// Escape quits; any other character key redraws. An image larger than the
// window system and OpenGL can show gets the largest window they can draw,
// which shows its top-left part; the window never grows beyond that size.
// Samples of 8-bit images are grey levels out of 255 as they stand; those of
// wide images (maximum value above 255) are scaled so that the maximum value
// is white.

#include "Pgm.h"

#include <GL/glut.h>
#include <GL/glx.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include <sys/stat.h>

Image::Pgm pgm;
// The image when its maximum value is above 255; empty otherwise.
Image::Pgm16 pgm16;
char fileName[512];
const char* FILE_NAME = "kestrel.pgm";
int imageX;
int imageY;
const unsigned char* inBuf;
GLenum format;
GLenum type;
void* font = GLUT_BITMAP_8_BY_13;

int initGLUT(int argc, char** argv);
void initGL();
void displayCB();
void reshapeCB(int width, int height);
void keyboardCB(unsigned char key, int x, int y);
void showInfo();
void windowStatusCB(int state);
void drawString(const char* str, int x, int y, float color[4], void* font);

namespace {

// The name the usage line and the window title use when the program was
// started without one (an empty or missing first argument).
char programName[] = "pgmview";

void cannotOpen() { std::cout << "ERROR: Cannot open image file\n"; }

// X keeps window sizes in 16 bits and coordinates in 16 signed bits.
constexpr int X_MAX_SIDE = 32767;

struct Size {
    int width, height;
};

// The largest window X and OpenGL can draw, and the part of the image handed
// to OpenGL: all of it whenever the window can have the image's size,
// otherwise the top-left part that fills that window. Set once, with the
// window.
Size largest;
int drawX;
int drawY;

// Set while the window is larger than the largest one that can be drawn, until
// it has been brought back to that size: nothing is drawn meanwhile.
bool oversized;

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

int ignoreXError(Display*, XErrorEvent*) { return 0; }

// Loads fileName into pgm, or into pgm16 when its maximum value is above 255,
// and publishes the image. False when neither record can hold the file.
bool readImage()
{
    Image::ReadError error;
    if (pgm.read(fileName, error)) {
        imageX = pgm.getWidth();
        imageY = pgm.getHeight();
        inBuf = pgm.getData();
        format = GL_LUMINANCE;
        type = GL_UNSIGNED_BYTE;
        return true;
    }
    // Image::Pgm refuses a maximum value only when it is above 255, and does
    // so in the header; the file is then read again as a wide image. Only a
    // regular file is: a pipe would hand over the rest of its bytes or wait
    // for a writer (and neither record takes an input it cannot seek). A file
    // that has become an 8-bit one between the two reads is not taken.
    struct stat st;
    if (error.kind() != Image::ReadError::Kind::MaxValue || stat(fileName, &st) != 0 ||
        !S_ISREG(st.st_mode) || !pgm16.read(fileName) || pgm16.getMaxValue() <= 255)
        return false;
    imageX = pgm16.getWidth();
    imageY = pgm16.getHeight();
    // Host-order 16-bit samples, as OpenGL takes GL_UNSIGNED_SHORT.
    inBuf = reinterpret_cast<const unsigned char*>(pgm16.getData());
    format = GL_LUMINANCE;
    type = GL_UNSIGNED_SHORT;
    return true;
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
            return 1;
        }
        std::strcpy(fileName, argv[1]);
    } else {
        std::cout << "Usage: " << argv[0] << " <image-file>\n";
        std::strcpy(fileName, FILE_NAME);
        std::cout << "\nUse default image \"" << fileName << "\"" << std::endl;
    }

    if (!readImage()) {
        cannotOpen();
        return 1;
    }

    // A single argument is the image, whatever it looks like: GLUT sees only
    // the program name then.
    initGLUT(argc == 2 ? 1 : argc, argv);
    initGL();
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
    const Size initial = { std::min(imageX, glutGet(GLUT_SCREEN_WIDTH)),
        std::min(imageY, glutGet(GLUT_SCREEN_HEIGHT)) };
    glutInitWindowSize(initial.width, initial.height);
    glutInitWindowPosition(100, 100);
    const int handle = glutCreateWindow(argv[0]);
    largest = largestWindow();
    drawX = std::min(imageX, largest.width);
    drawY = std::min(imageY, largest.height);
    if (drawX != initial.width || drawY != initial.height)
        glutReshapeWindow(drawX, drawY);
    glutDisplayFunc(displayCB);
    glutReshapeFunc(reshapeCB);
    glutKeyboardFunc(keyboardCB);
    glutWindowStatusFunc(windowStatusCB);
    return handle;
}

void initGL()
{
    glClearColor(0, 0, 0, 0);
    glShadeModel(GL_FLAT);
    // Image rows are packed: any width draws without skew.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Rows are imageX bytes apart, also when only their left part is drawn.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, imageX);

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

    // Wide samples arrive as fractions of 65535: scaled by 65535 / maximum
    // value they reach white at the maximum value. OpenGL clamps the result,
    // so a sample above the maximum value shows white too.
    if (type == GL_UNSIGNED_SHORT) {
        const GLfloat scale = 65535.0f / float(pgm16.getMaxValue());
        glPixelTransferf(GL_RED_SCALE, scale);
        glPixelTransferf(GL_GREEN_SCALE, scale);
        glPixelTransferf(GL_BLUE_SCALE, scale);
    }
}

void displayCB()
{
    // Drawing into a window beyond the limits crashes or blanks the driver;
    // the window is on its way back to the largest size (see reshapeCB).
    if (oversized)
        return;
    glClear(GL_COLOR_BUFFER_BIT);
    // The top-left corner; rows then go downwards, so the first stored row is
    // the top one on screen.
    glRasterPos2i(0, imageY);
    glPixelZoom(1, -1);
    glDrawPixels(drawX, drawY, format, type, inBuf);
    glPixelZoom(1, 1);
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
    // The image's own coordinate range spans the whole window, whatever its
    // size; the pixels themselves are never scaled.
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, imageX, 0, imageY, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void keyboardCB(unsigned char key, int x, int y)
{
    (void)x;
    (void)y;
    if (key == 27)
        std::exit(0);
    glutPostRedisplay();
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
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    gluOrtho2D(0, imageX, 0, imageY);

    float color[4] = { 1, 1, 1, 1 };
    char line[sizeof fileName + 16];
    std::snprintf(line, sizeof line, "Name: %s", fileName);
    drawString(line, 1, imageY - 14, color, font);
    std::snprintf(line, sizeof line, "Width: %d", imageX);
    drawString(line, 1, imageY - 28, color, font);
    std::snprintf(line, sizeof line, "Height: %d", imageY);
    drawString(line, 1, imageY - 42, color, font);

    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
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
