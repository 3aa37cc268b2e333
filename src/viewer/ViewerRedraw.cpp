#include "viewer/ViewerRedraw.h"

#include "viewer/ViewerCommands.h"
#include "viewer/ViewerReduce.h"
#include "viewer/ViewerRegion.h"

#include <GL/glut.h>

#include <algorithm>
#include <array>
#include <iostream>
#include <new>
#include <vector>

namespace viewer {

namespace {

// The reduced pixels of the zoom-out in force: the last ones made, or the
// ones before them (a step back), else made anew; null when they cannot be
// had (said once for that zoom and those pixels). Pixels of an older version
// are never shown again: a buffer of theirs of the same size is made again
// in place (each step of a window/level drag at zoom-out asks for no fresh
// memory), any other goes.
const Reduced* reducedPixels(Session& session)
{
    std::array<Reduced, 2>& kept = session.view.reduced;
    const ShownImage& image = *session.image;
    const int factor = session.view.zoom.factor;
    const unsigned version = image.version();
    const auto holds = [&](const Reduced& r) { return r.factor == factor && r.version == version; };
    if (holds(kept[1]))
        std::swap(kept[0], kept[1]);
    if (holds(kept[0]))
        return kept[0].pixels ? &kept[0] : nullptr;
    const int width = clampToInt(shownSide(image.width(), session.view.zoom));
    const int height = clampToInt(shownSide(image.height(), session.view.zoom));
    Reduced made;
    for (Reduced& r : kept)
        if (r.pixels && r.version != version && r.width == width && r.height == height) {
            made = std::move(r);
            break;
        }
    // The one before stays where it is this version's.
    kept[1] = kept[0].pixels && kept[0].version == version ? std::move(kept[0]) : Reduced();
    if (!made.pixels)
        made.pixels.reset(new (std::nothrow) unsigned char[size_t(width) * size_t(height)]);
    made.width = width;
    made.height = height;
    made.factor = factor;
    made.version = version;
    kept[0] = std::move(made);
    if (!kept[0].pixels) {
        complain(session.name, "cannot zoom out: not enough memory");
        return nullptr;
    }
    reduce(image.pixels(), image.width(), image.height(), factor, kept[0].pixels.get());
    return &kept[0];
}

// The flags of the zoom-out in force, made for it when they are not kept;
// null when they cannot be had (the colours are then drawn without them).
const unsigned char* reducedFlags(Session& session)
{
    ReducedFlags& kept = session.view.flags;
    const ShownImage& image = *session.image;
    const int factor = session.view.zoom.factor;
    if (kept.factor == factor && kept.image == image.imageNumber())
        return kept.flags.get();
    kept = ReducedFlags();
    kept.factor = factor;
    kept.image = image.imageNumber();
    const size_t width = shownSide(image.width(), session.view.zoom);
    const size_t height = shownSide(image.height(), session.view.zoom);
    kept.flags.reset(new (std::nothrow) unsigned char[width * height]);
    if (!kept.flags) {
        // Said once for this zoom and image, not at every frame.
        complain(session.name, "cannot flag holes at this zoom: not enough memory");
        return nullptr;
    }
    const int white = image.saturation();
    image.visitSamples([&](const auto* samples) {
        reduceFlags(samples, image.width(), image.height(), factor, white, kept.flags.get());
    });
    return kept.flags.get();
}

} // namespace

DrawnPart drawnPart(Session& session)
{
    const View& view = session.view;
    const ShownImage& image = *session.image;
    DrawnPart part;
    part.width = view.pan.shownWidth();
    part.height = view.pan.shownHeight();
    if (part.width <= 0 || part.height <= 0)
        return {};
    if (view.zoom.out && view.zoom.factor > 1) {
        const Reduced* reduced = reducedPixels(session);
        if (!reduced)
            return {};
        part.pixels = reduced->pixels.get();
        part.reduced = true;
        if (view.colour != Colour::Grey)
            part.flags = reducedFlags(session);
        else
            session.view.flags = ReducedFlags();
        part.rowLength = reduced->width;
        part.skipX = view.pan.x();
        part.skipY = view.pan.y();
        return part;
    }
    part.pixels = image.pixels();
    part.rowLength = image.width();
    const int n = view.zoom.factor;
    part.zoom = n;
    // The image pixels whose blocks the window shows, the first one's block
    // partly above and left of the corner.
    part.skipX = view.pan.x() / n;
    part.skipY = view.pan.y() / n;
    part.shiftX = view.pan.x() % n;
    part.shiftY = view.pan.y() % n;
    part.width = std::min(image.width() - part.skipX, (part.shiftX + part.width + n - 1) / n);
    part.height = std::min(image.height() - part.skipY, (part.shiftY + part.height + n - 1) / n);
    return part;
}

void updateFourthLine(Session& session)
{
    View& view = session.view;
    const ShownImage& image = *session.image;
    int x = 0, y = 0;
    std::string pointer;
    if (view.pointer.inWindow &&
        imagePixel(view.pan, view.zoom, view.pointer.x, view.pointer.y, x, y)) {
        // At zoom-out a pixel shows the mean of a block: the line names the
        // block and that mean, of the stored samples.
        const int n = view.zoom.factor;
        if (view.zoom.out && n > 1) {
            const int bx = x / n * n, by = y / n * n;
            pointer = image.blockLine(
                { bx, by, std::min(n, image.width() - bx), std::min(n, image.height() - by) });
        } else {
            pointer = pointerLine(x, y, image.sample(x, y));
        }
    }
    std::vector<std::string> states;
    if (image.mapping() == Mapping::Window) {
        const Range window = image.shades().window();
        states.push_back(std::string(mappingLabel(Mapping::Window)) + " " +
            std::to_string(window.low) + ".." + std::to_string(window.high));
    } else {
        states.push_back(mappingLabel(image.mapping()));
    }
    states.push_back(view.colour == Colour::Grey
            ? std::string()
            : std::string("colour ") + colourName(view.colour));
    if (view.zoom != Zoom())
        states.push_back("zoom " + zoomText(view.zoom));
    if (view.watching)
        states.push_back("watching");
    const std::string line = fourthLine(pointer, states);
    if (line != view.fourthLine) {
        view.fourthLine = line;
        if (view.windowExists)
            glutPostRedisplay();
    }
}

LineLayout lineLayout(const View& view)
{
    return view.zoom == Zoom() && !view.fullScreen ? LineLayout::Spread : LineLayout::OneToOne;
}

LinePlaces frameLines(Session& session)
{
    View& view = session.view;
    const ShownImage& image = *session.image;
    OverlayText text;
    for (int k = 0; k < 3; ++k)
        text.info.push_back(infoLine(k, session.name, image.width(), image.height()));
    if (!view.fourthLine.empty())
        text.below.push_back(view.fourthLine);
    // Below the fourth line: the region's figures.
    for (const std::string& line : regionOverlay(session))
        text.below.push_back(line);
    if (view.help)
        text.keys = keyHelp();
    LinePlaces places = placeLines(view.window, shownSize(session), lineLayout(view), text);
    if (!places.keysLeft.empty() && !view.keysWritten) {
        view.keysWritten = true;
        for (const std::string& line : keyHelp())
            std::cout << line << '\n';
        std::cout.flush();
    }
    return places;
}

} // namespace viewer
