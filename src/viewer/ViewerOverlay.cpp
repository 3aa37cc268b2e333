/*
 * Composes the overlay's text and works out where each line goes, without drawing anything.
 * placeLines works down the window: the info lines, then the lines below them, then the key lines
 * in columns, with one running baseline handed from each group to the next. Widths count 8 pixels
 * a glyph.
 */
#include "viewer/ViewerOverlay.h"

#include <algorithm>
#include <cstddef>

namespace viewer {

std::string infoLine(int k, const std::string& name, int width, int height)
{
    if (k == 0)
        return "Name: " + name;
    return k == 1 ? "Width: " + std::to_string(width) : "Height: " + std::to_string(height);
}

Size extent(const std::string& name, int width, int height)
{
    // Without an image the size comes from the text: for "a.pgm" the longest line, "Name: a.pgm",
    // has 11 bytes, giving a width of 90.
    if (width > 0 && height > 0)
        return { width, height };
    size_t longest = 0;
    for (int k = 0; k < 3; ++k)
        longest = std::max(longest, infoLine(k, name, width, height).size());
    return { int(8 * longest + 2), 3 * LINE_SPACING + 4 };
}

std::string pointerLine(int x, int y, int sample)
{
    return "x " + std::to_string(x) + "  y " + std::to_string(y) + ": " + std::to_string(sample);
}

std::string fourthLine(const std::string& pointer, const std::vector<std::string>& states)
{
    std::string line = pointer;
    for (const std::string& state : states) {
        if (state.empty())
            continue;
        // The separator waits for text before it, so an empty pointer part leaves no leading
        // spaces.
        if (!line.empty())
            line += "  ";
        line += state;
    }
    return line;
}

int textWidth(const std::string& text)
{
    int drawn = 0;
    for (const char c : text)
        drawn += static_cast<signed char>(c) > 0;
    // Only bytes 1 to 127 count: a UTF-8 "é" is two negative bytes and adds no width.
    return 8 * drawn;
}

LinePlaces placeLines(Size window, Size shown, LineLayout layout, const OverlayText& text)
{
    // Window pixels per unit of the shown image's projection, at least 1.
    double across = 1, down = 1;
    if (layout == LineLayout::Spread) {
        // A shown width of 100 in a window of 400 gives 4; a window narrower than the image stays
        // at 1.
        if (shown.width > 0)
            across = std::max(1.0, double(window.width) / shown.width);
        if (shown.height > 0)
            down = std::max(1.0, double(window.height) / shown.height);
    }
    LinePlaces places;
    std::vector<double> infoDown;
    int infoWidth = 0;
    for (size_t k = 0; k < text.info.size(); ++k) {
        // Recorded even for a line below the window's edge, since the next group starts after the
        // last of these baselines.
        infoDown.push_back(LINE_SPACING * double(k + 1) * down);
        infoWidth = std::max(infoWidth, textWidth(text.info[k]));
        if (infoDown.back() <= window.height)
            places.lines.push_back({ text.info[k], across, infoDown.back() });
    }

    // The lines below, then those that move up beside the three.
    double next = (infoDown.empty() ? 0 : infoDown.back()) + LINE_SPACING;
    const double side = across + infoWidth + 2 * 8;
    size_t sideSlot = 0;
    for (const std::string& line : text.below) {
        if (next <= window.height) {
            places.lines.push_back({ line, across, next });
            next += LINE_SPACING;
            continue;
        }
        // Beside the three, at a baseline of theirs that lies in the window,
        // where the whole line fits.
        if (sideSlot < infoDown.size() && infoDown[sideSlot] <= window.height &&
            side + textWidth(line) <= window.width)
            places.lines.push_back({ line, side, infoDown[sideSlot++] });
    }

    // The key lines in columns, top down and then to the right.
    if (text.keys.empty())
        return places;
    // The first row sits at next itself, hence the 1 added: 2.7 spacings left give 3 rows.
    const int rows = next <= window.height ? int((window.height - next) / LINE_SPACING) + 1 : 0;
    int keyWidth = 0;
    for (const std::string& line : text.keys)
        keyWidth = std::max(keyWidth, textWidth(line));
    const double column = keyWidth + 2 * 8;
    int columns = 1;
    // The last column needs no gap after it. With across 1, keyWidth 80 and a window of 300,
    // columns end at 81, 177 and 273, so three fit.
    while (across + columns * column + keyWidth <= window.width)
        ++columns;
    const size_t room = size_t(rows) * size_t(columns);
    for (size_t i = 0; i < text.keys.size(); ++i) {
        // With no rows room is 0, so every key line leaves here, before the division by rows
        // below.
        if (i >= room) {
            places.keysLeft.push_back(text.keys[i]);
            continue;
        }
        const size_t row = i % size_t(rows), col = i / size_t(rows);
        places.lines.push_back(
            { text.keys[i], across + double(col) * column, next + double(row) * LINE_SPACING });
    }
    return places;
}

std::string frameTrace(int width, int height, int x, int y, const std::vector<Line>& lines)
{
    std::string trace = "frame\t" + std::to_string(width) + "x" + std::to_string(height) + "+" +
        std::to_string(x) + "+" + std::to_string(y);
    for (const Line& line : lines)
        trace += "\t" + line.text;
    return trace;
}

} // namespace viewer
