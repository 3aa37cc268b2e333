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
        if (!line.empty())
            line += "  ";
        line += state;
    }
    return line;
}

std::vector<Line> overlayLines(const std::string& name, int width, int height,
    const std::string& fourth, Size shown, Size window, const std::vector<std::string>& extra)
{
    // Window pixels per unit of the shown image's projection, at least 1.
    const double across = shown.width > 0 ? std::max(1.0, double(window.width) / shown.width) : 1;
    const double down = shown.height > 0 ? std::max(1.0, double(window.height) / shown.height) : 1;
    std::vector<Line> lines;
    for (int k = 0; k < 3; ++k)
        lines.push_back(
            { infoLine(k, name, width, height), across, LINE_SPACING * (k + 1) * down });
    if (!fourth.empty())
        lines.push_back({ fourth, across, LINE_SPACING * 4 * down });
    for (const std::string& text : extra)
        lines.push_back({ text, across, LINE_SPACING * double(lines.size() + 1) * down });
    return lines;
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
