// Which part of the shown image (the image as zoomed, ViewerZoom.h) the
// viewer's window shows: the pan offset and the moves that change it. Every
// size and offset here counts shown pixels, one a window pixel. Part of the
// viewer, not of the image library.
#ifndef PGMVIEW_VIEWERPAN_H
#define PGMVIEW_VIEWERPAN_H

namespace viewer {

// The moves of the view, named after what they bring into view: Right shows
// more of the image's right part, Down more of its lower part. A step is a
// tenth of the window's side, at least 16 pixels; a page is the window's
// height; Home is the top-left corner, End the bottom-right one.
enum class Move { Left, Right, Up, Down, PageUp, PageDown, Home, End };

// The offset is the shown pixel at the window's top-left corner. It never
// takes the view past the shown image's edges: in a direction in which the
// window is as large as the shown image or larger the offset is 0, the image
// anchored at the top-left corner.
class Pan {
public:
    // A new shown image (a new image, or the image at another zoom): the
    // view goes back to its top-left corner.
    void setImage(int width, int height);
    // The window's new size; the offset is brought back within the edges.
    void setWindow(int width, int height);

    // Each returns whether the offset changed.
    bool move(Move move);
    // To offset (x, y), brought within the edges (wide enough for an offset
    // and a move of any int size).
    bool moveTo(long long x, long long y);

    int x() const { return x_; }
    int y() const { return y_; }
    // The size of the part of the image the window shows.
    int shownWidth() const;
    int shownHeight() const;
    // The image pixel under window pixel (wx, wy) from the window's top-left
    // corner; false where the window shows no image.
    bool imagePixel(int wx, int wy, int& ix, int& iy) const;

private:
    int imageWidth_ = 0, imageHeight_ = 0;
    int windowWidth_ = 0, windowHeight_ = 0;
    int x_ = 0, y_ = 0;
};

} // namespace viewer

#endif
