/*
 * Sets up window-pixel matrices for a scope and draws outlined text in GLUT's bitmap font.
 */
#include "viewer/ViewerText.h"

#include <GL/glut.h>

namespace viewer {

WindowPixels::WindowPixels(int width, int height)
{
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, width, height, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
}

WindowPixels::~WindowPixels()
{
    // The constructor left GL_MODELVIEW current, so its matrix is popped first.
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
}

void packedRows()
{
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
}

void outlinedText(const std::string& text, int x, int y)
{
    const float colours[2][3] = { { 0, 0, 0 }, { 1, 1, 1 } };
    for (int pass = 0; pass < 2; ++pass)
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                // Pass 0 skips the centre and pass 1 all but the centre.
                if ((pass == 0) == (dx == 0 && dy == 0))
                    continue;
                glColor3fv(colours[pass]);
                // The raster position takes up the colour current at this call, so glColor3fv must
                // come first.
                glRasterPos2i(x + dx, y + dy);
                for (const char ch : text)
                    glutBitmapCharacter(GLUT_BITMAP_8_BY_13, ch);
            }
}

} // namespace viewer
