// The text the viewer draws over the image: the lines, where each starts,
// and the trace of a frame that PGMVIEW_TRACE_FRAMES asks for. Part of the
// viewer, not of the image library; it needs no window.
#ifndef PGMVIEW_VIEWEROVERLAY_H
#define PGMVIEW_VIEWEROVERLAY_H

#include <string>
#include <vector>

namespace viewer {

// A width and a height, in pixels or in the projection's units.
struct Size {
    int width, height;
};

// The overlay's lines lie this far apart, the first as far below the top.
constexpr int LINE_SPACING = 14;

// The three lines of an image: "Name: NAME", "Width: W", "Height: H", in
// drawing order (k 0, 1, 2).
std::string infoLine(int k, const std::string& name, int width, int height);

// The coordinate range that the projections span over the window: the
// image's size, or for an image without pixels the window it asks for,
// which holds its three lines in the 8 x 13 font.
Size extent(const std::string& name, int width, int height);

// The fourth line while the pointer is over image pixel (x, y), whose stored
// sample is sample.
std::string pointerLine(int x, int y, int sample);

// The fourth line: the pointer's part (empty while the pointer is away)
// and then what is on (the zoom when it is not 1, for instance), two spaces
// apart; empty when all are.
std::string fourthLine(const std::string& pointer, const std::vector<std::string>& states);

// A line of the overlay and its start point (the baseline's left end), in
// window pixels right of and below the window's top-left corner.
struct Line {
    std::string text;
    double right, down;
};

// The lines of a frame in a window of the given size over a shown image of
// the given size (the image as zoomed; the extent for an image without
// pixels): the three, and the fourth under them when it is not empty.
// Line k (1 to 4) starts where the projection of the shown image over the
// window puts the point (1, 14 k) from its top-left corner, but never nearer
// the corner than 1 pixel from the left and 14 k pixels from the top, where
// it stands at 1:1 in a window of the image's size: so a window larger than
// the shown image spreads the lines, and lines never print over each other.
// A line whose baseline lies below the window is not drawn. The extra lines
// (the keys, while F1 shows them) follow by the same rule.
std::vector<Line> overlayLines(const std::string& name, int width, int height,
    const std::string& fourth, Size shown, Size window, const std::vector<std::string>& extra = {});

// "frame", the image part drawn as WIDTHxHEIGHT+X+Y, and the lines' texts,
// all separated by tabs: what PGMVIEW_TRACE_FRAMES writes for a frame.
std::string frameTrace(int width, int height, int x, int y, const std::vector<Line>& lines);

} // namespace viewer

#endif
