// Text the viewer's own drawings write beside the overlay's lines (the
// colour bar's ends, the histogram's counts): white glyphs of GLUT's 8 x 13
// font with a black outline, as the lines have. Part of the viewer; it needs
// GLUT and a projection in window pixels.
#ifndef PGMVIEW_VIEWERTEXT_H
#define PGMVIEW_VIEWERTEXT_H

#include <string>

namespace viewer {

// Draws text with its baseline at (x, y) in the current projection: the
// black outline at the eight pixels around, then the white glyphs.
void outlinedText(const std::string& text, int x, int y);

} // namespace viewer

#endif
