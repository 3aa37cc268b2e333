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

// How the three lines stand. Spread: where the projection of the shown image
// over the window puts the points (1, 14 k) from its top-left corner, but
// never nearer the corner than 1 pixel from the left and 14 k pixels from
// the top (a view at 1:1 in a window of its own: a window larger than the
// shown image spreads the lines, a smaller one keeps their places). OneToOne:
// at those places, 1 pixel from the left and 14, 28 and 42 down, whatever
// the window (full screen, any zoom other than 1:1).
enum class LineLayout { Spread, OneToOne };

// The texts of a frame's overlay, in the order they are placed: the three
// lines, the viewer's own lines that follow them (the fourth line first,
// then any others, which a room adds to the end), and F1's key lines.
struct OverlayText {
    std::vector<std::string> info; // the three lines (infoLine)
    std::vector<std::string> below;
    std::vector<std::string> keys;
};

// Where a frame's lines go, and the key lines that found no room.
struct LinePlaces {
    std::vector<Line> lines; // the lines drawn, in drawing order
    std::vector<std::string> keysLeft;
};

// The room a line takes across, in window pixels: 8 for each character the
// 8 x 13 font draws (bytes 0x80 to 0xFF draw nothing and take no room).
int textWidth(const std::string& text);

// The lines of a frame in a window of the given size over a shown image of
// the given size (the image as zoomed; the extent for an image without
// pixels), the three placed as layout says. A line of the three whose
// baseline lies below the window is not drawn. The viewer's own lines are
// never placed with their baseline below the window, nor over the three:
// - the lines below follow the third line at 14-pixel steps, from its left
//   end, as far as the window's height allows; those that do not fit move up
//   to the right of the three lines (two characters past the longest), one at
//   each of their baselines that lies in the window, where the window is wide
//   enough for the whole line; the rest are not drawn;
// - the key lines follow the last line below at 14-pixel steps, in as many
//   columns as the window's width holds (one at least, cut at the right edge
//   like any line), each two characters wider than the longest key line,
//   filled from the top down and then to the right; those that find no row
//   are left (keysLeft).
LinePlaces placeLines(Size window, Size shown, LineLayout layout, const OverlayText& text);

// "frame", the image part drawn as WIDTHxHEIGHT+X+Y, and the lines' texts,
// all separated by tabs: what PGMVIEW_TRACE_FRAMES writes for a frame.
std::string frameTrace(int width, int height, int x, int y, const std::vector<Line>& lines);

} // namespace viewer

#endif
