// What the viewer's own drawings over the frame share (the colour bar, the
// histogram, the region's rectangle): a projection in window pixels, rows of
// pixels handed over packed, and text beside the overlay's lines (the colour
// bar's ends, the histogram's counts) in white glyphs of GLUT's 8 x 13 font
// with a black outline, as the lines have. Part of the viewer; it needs GLUT.
#ifndef PGMVIEW_VIEWERTEXT_H
#define PGMVIEW_VIEWERTEXT_H

#include <string>

namespace viewer {

// While it lives, the projection is the window's pixels, y downwards
// (glRecti(x0, y0, x1, y1) fills the pixels x0..x1 - 1 by y0..y1 - 1); the
// matrices before it come back after.
class WindowPixels {
public:
    WindowPixels(int width, int height);
    ~WindowPixels();
    WindowPixels(const WindowPixels&) = delete;
    WindowPixels& operator=(const WindowPixels&) = delete;
};

// Pixels handed to glDrawPixels or glBitmap after this are rows back to back
// from the first: the row length and skips the frame's image set undone.
void packedRows();

// Draws text with its baseline at (x, y) in the current projection: the
// black outline at the eight pixels around, then the white glyphs.
void outlinedText(const std::string& text, int x, int y);

} // namespace viewer

#endif
