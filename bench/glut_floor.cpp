// glut_floor: the least a GLUT program does before its first frame, as the
// floor that first_frame holds the viewer's first frame against: GLUT and
// the GL driver loaded, the viewer's double-buffered window for an image of
// the given size (made within the screen, then given the image's size, at
// the viewer's position), one clear and one swap. Each option adds one more part
// of what the viewer draws, so that the first frame's time can be split:
//   --draw  one glDrawPixels of the image's part that the window shows, 8-bit
//           samples (all 0) in rows of the image's width, with the viewer's
//           pixel state: the driver's first draw
//   --text  the viewer's three text lines drawn over it
// It reads no file. The clear colour is 64 128 192; the drawn samples show
// black from the window's second column on (the last one is clipped), and
// leave the first in the clear colour, so that the frame tells itself from a
// new window, which X shows black.
//
// Usage: glut_floor [--draw] [--text] WIDTH HEIGHT
#include <GL/glut.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int width, height; // the image's
int windowWidth, windowHeight; // as the last reshape gave it
bool draw, text;
// Zero pages from the kernel: what glDrawPixels reads costs no time before.
const unsigned char* samples;

void drawText()
{
    glColor4f(1, 1, 1, 1);
    const std::string lines[] = { "Name: first-frame.pgm", "Width: " + std::to_string(width),
        "Height: " + std::to_string(height) };
    int y = height - 14;
    for (const std::string& line : lines) {
        glRasterPos2i(1, y);
        for (const char c : line)
            glutBitmapCharacter(GLUT_BITMAP_8_BY_13, c);
        y -= 14;
    }
}

void display()
{
    glClearColor(64 / 255.0f, 128 / 255.0f, 192 / 255.0f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    if (draw) {
        // The viewer's top-left corner, then one window pixel to the right.
        glRasterPos2i(0, height);
        glBitmap(0, 0, 0, 0, 1, 0, nullptr);
        glPixelZoom(1, -1);
        glDrawPixels(std::min(width, windowWidth), std::min(height, windowHeight), GL_LUMINANCE,
            GL_UNSIGNED_BYTE, samples);
        glPixelZoom(1, 1);
    }
    if (text)
        drawText();
    glutSwapBuffers();
}

void reshape(int w, int h)
{
    windowWidth = w;
    windowHeight = h;
    glViewport(0, 0, w, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, width, 0, height, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

int usage()
{
    std::fprintf(stderr, "usage: glut_floor [--draw] [--text] WIDTH HEIGHT\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    glutInit(&argc, argv);
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        if (!std::strcmp(argv[i], "--draw"))
            draw = true;
        else if (!std::strcmp(argv[i], "--text"))
            text = true;
        else
            return usage();
    }
    if (argc - i != 2)
        return usage();
    width = std::atoi(argv[i]);
    height = std::atoi(argv[i + 1]);
    if (width < 2 || height < 1)
        return usage();
    if (draw && !(samples = static_cast<unsigned char*>(std::calloc(size_t(width), height)))) {
        std::fprintf(stderr, "glut_floor: no memory for %d x %d samples\n", width, height);
        return 1;
    }
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE);
    // The viewer's window: the image's size, first within the screen's.
    const int screenWidth = glutGet(GLUT_SCREEN_WIDTH), screenHeight = glutGet(GLUT_SCREEN_HEIGHT);
    glutInitWindowSize(std::min(width, screenWidth), std::min(height, screenHeight));
    glutInitWindowPosition(100, 100);
    glutCreateWindow("glut_floor");
    if (width > screenWidth || height > screenHeight)
        glutReshapeWindow(width, height);
    // The viewer's state for its draw: packed rows, nothing but the samples.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, width);
    for (const GLenum off : { GL_ALPHA_TEST, GL_BLEND, GL_DEPTH_TEST, GL_DITHER, GL_FOG,
             GL_LIGHTING, GL_LOGIC_OP, GL_STENCIL_TEST, GL_TEXTURE_1D, GL_TEXTURE_2D })
        glDisable(off);
    glutDisplayFunc(display);
    glutReshapeFunc(reshape);
    glutMainLoop();
    return 0;
}
