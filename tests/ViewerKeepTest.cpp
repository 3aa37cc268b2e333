// The view stays under the hand: zoom steps (the wheel, Ctrl+Up/Down) keep
// the window and the image point under the pointer; the lines stay inside
// the window in every view, small images and F1 included; and under a
// window manager that frames its windows (openbox) the start-up window fits
// the screen with its frame and keeps its place when the viewer resizes it.
#include "ViewerSupport.h"
#include "viewer/ViewerCommands.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using namespace viewertest;

class ViewerKeep : public ViewerWindow {
protected:
    void wheel(WindowId w, bool up, int x, int y)
    {
        movePointer(screen.display(), w, x, y);
        pressButton(screen.display(), up ? 4 : 5);
        releaseButton(screen.display(), up ? 4 : 5);
    }

    // The last frame once its fourth line is the given text.
    Frame fourthLine(Process& run, const std::string& text)
    {
        return waitForFrame(
            run, 0, [&](const Frame& f) { return f.lines.size() >= 4 && f.lines[3] == text; });
    }

    static bool same(const Geometry& a, const Geometry& b)
    {
        return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
    }

    static std::string at(const Geometry& g)
    {
        return std::to_string(g.width) + " x " + std::to_string(g.height) + " at " +
            std::to_string(g.x) + ", " + std::to_string(g.y);
    }

    // A wheel step, up or down, and the zoom it comes to ("" for 1:1).
    struct Step {
        bool up;
        const char* zoom;
    };

    // The pointer line at a zoom: the pixel's at 1:1 and zoomed in, and at
    // 1/n the block of n x n that starts at the pixel, with the mean of its
    // samples, which are all the pixel's sample v.
    static std::string pointerAt(const std::string& pixel, const char* zoom)
    {
        int x = 0, y = 0, v = 0;
        if (std::strncmp(zoom, "1/", 2) != 0 ||
            std::sscanf(pixel.c_str(), "x %d  y %d: %d", &x, &y, &v) != 3)
            return pixel;
        const int n = std::atoi(zoom + 2);
        return "x " + std::to_string(x) + "-" + std::to_string(x + n - 1) + "  y " +
            std::to_string(y) + "-" + std::to_string(y + n - 1) + ": mean " + std::to_string(v) +
            ".0";
    }

    // The wheel steps at window pixel (x, y), pixel being the pointer line
    // at 1:1: after each the line names the same pixel (or the block that
    // starts there) with the zoom, and the window stands as g.
    void stepsKeep(Process& run, WindowId win, const Geometry& g, int x, int y,
        const std::string& pixel, const std::vector<Step>& steps)
    {
        for (const Step s : steps) {
            SCOPED_TRACE(std::string("zoom ") + (*s.zoom ? s.zoom : "1"));
            wheel(win, s.up, x, y);
            const std::string line =
                pointerAt(pixel, s.zoom) + (*s.zoom ? std::string("  zoom ") + s.zoom : "");
            EXPECT_EQ(fourthLine(run, line).lines[3], line);
            const Geometry now = geometry(screen.display(), win);
            EXPECT_TRUE(same(now, g)) << at(now) << ", was " << at(g);
        }
    }
};

// Three wheel steps in and three out in a window of the image's size, at a
// pointer in its lower-right quarter: the window keeps its size and place,
// and the pointer line names the same image pixel after every step.
TEST_F(ViewerKeep, WheelStepsInKeepTheWindowAndThePointUnderThePointer)
{
    const int w = 400, h = 300;
    const std::vector<unsigned char> px = writePattern("i.pgm", w, h);
    auto run = startTraced({ "i.pgm" });
    const WindowId win = waitForWindow(*run, w, h);
    ASSERT_NE(win, noWindow);
    const Geometry g = geometry(screen.display(), win);
    movePointer(screen.display(), win, 310, 230);
    const std::string pixel = "x 310  y 230: " + std::to_string(px[size_t(230) * w + 310]);
    ASSERT_EQ(fourthLine(*run, pixel).lines[3], pixel);
    stepsKeep(*run, win, g, 310, 230, pixel,
        { { true, "2" }, { true, "3" }, { true, "4" }, { false, "3" }, { false, "2" },
            { false, "" } });
    quit(*run, win);
}

// Three wheel steps out and three in, at a pointer in the lower-right
// quarter of the window: the window keeps its size and place, and the image
// pixel under the pointer stays the one the pointer line names at every
// step. The image is large and panned so that the edges leave the anchor
// free at every step down to 1/4, and the pixel lies on a corner of the
// blocks of 1/2, 1/3 and 1/4, so that the line names it at each.
TEST_F(ViewerKeep, WheelStepsOutKeepTheWindowAndThePointUnderThePointer)
{
    const int w = 6000, h = 5000;
    writeSparseP5(dir.file("big.pgm"), w, h, {});
    auto run = startTraced({ "big.pgm" });
    const WindowId win = waitForWindow(*run, [](const Geometry& g) { return g.width > 0; });
    ASSERT_NE(win, noWindow);
    Display* d = screen.display();
    const Geometry g = geometry(d, win);
    pressKey(d, win, XK_End);
    // Dragged back 1000 to the left and 800 up from the bottom-right corner.
    movePointer(d, win, 100, 100);
    pressButton(d, 1);
    movePointer(d, win, 1100, 900);
    releaseButton(d, 1);
    const int ox = w - g.width - 1000, oy = h - g.height - 800;
    ASSERT_EQ(waitForFrame(*run, 0,
                  [&](const Frame& f) { return f.drawn == drawn(g.width, g.height, ox, oy); })
                  .drawn,
        drawn(g.width, g.height, ox, oy));
    int px = 3 * g.width / 4, py = 3 * g.height / 4;
    px += (12 - (ox + px) % 12) % 12;
    py += (12 - (oy + py) % 12) % 12;
    const int ix = ox + px, iy = oy + py;
    ASSERT_TRUE(ix >= 4 * px && w - ix >= 4 * (g.width - px)) << "room at 1/4 across";
    ASSERT_TRUE(iy >= 4 * py && h - iy >= 4 * (g.height - py)) << "room at 1/4 down";
    movePointer(d, win, px, py);
    const std::string pixel = "x " + std::to_string(ix) + "  y " + std::to_string(iy) + ": 0";
    ASSERT_EQ(fourthLine(*run, pixel).lines[3], pixel);

    stepsKeep(*run, win, g, px, py, pixel,
        { { false, "1/2" }, { false, "1/3" }, { false, "1/4" }, { true, "1/3" }, { true, "1/2" },
            { true, "" } });
    quit(*run, win);
}

// Ctrl+Up zooms in a step at the pointer over the window and Ctrl+Down out
// again, the window kept; with the pointer away the step is anchored at the
// window's centre. Plain Up still pans.
TEST_F(ViewerKeep, CtrlUpAndDownZoomAtThePointerOrTheCentre)
{
    const int w = 200, h = 150;
    const std::vector<unsigned char> px = writePattern("c.pgm", w, h);
    auto run = startTraced({ "c.pgm" });
    const WindowId win = waitForWindow(*run, w, h);
    ASSERT_NE(win, noWindow);
    Display* d = screen.display();
    const Geometry g = geometry(d, win);
    const auto zoomed = [&](int ox, int oy) {
        return [=, &px](int x, int y) { return px[size_t((oy + y) / 2) * w + (ox + x) / 2]; };
    };
    const auto shows = [&](int ox, int oy) {
        const Picture p = waitForPicture(
            win, [&](const Picture& q) { return mismatches(q, 0, 0, zoomed(ox, oy)) == 0; });
        return mismatches(p, 0, 0, zoomed(ox, oy));
    };

    movePointer(d, win, 150, 100);
    const std::string line = "x 150  y 100: " + std::to_string(px[size_t(100) * w + 150]);
    ASSERT_EQ(fourthLine(*run, line).lines[3], line);
    pressKeyWith(d, win, XK_Control_L, XK_Up);
    EXPECT_EQ(fourthLine(*run, line + "  zoom 2").drawn, drawn(w, h, 150, 100));
    EXPECT_EQ(shows(150, 100), 0);
    pressKeyWith(d, win, XK_Control_L, XK_Down);
    EXPECT_EQ(fourthLine(*run, line).drawn, drawn(w, h, 0, 0));
    EXPECT_TRUE(same(geometry(d, win), g)) << at(geometry(d, win));

    // Away: the centre (100, 75) keeps its image pixel.
    movePointerOnScreen(d, 1200, 1000);
    ASSERT_EQ(
        waitForFrame(*run, 0, [](const Frame& f) { return f.lines.size() == 3; }).lines.size(), 3u);
    pressKeyWith(d, win, XK_Control_L, XK_Up);
    EXPECT_EQ(fourthLine(*run, "zoom 2").drawn, drawn(w, h, 100, 75));
    EXPECT_EQ(shows(100, 75), 0);
    pressKey(d, win, XK_Up);
    const Frame panned =
        waitForFrame(*run, 0, [&](const Frame& f) { return f.drawn != drawn(w, h, 100, 75); });
    EXPECT_EQ(panned.drawn.compare(0, 12, "200x150+100+"), 0) << panned.drawn;
    ASSERT_FALSE(panned.lines.empty());
    EXPECT_EQ(panned.lines.back(), "zoom 2");
    EXPECT_TRUE(same(geometry(d, win), g)) << at(geometry(d, win));
    quit(*run, win);
}

// Full screen and after F3 the lines stand at their 1:1 places, whatever
// the window's height over the shown image's (a 20000 x 300 strip shows 19
// rows tall at 1/16 on the 1280 x 1024 screen): the fourth line at 56, F1's
// twelve key lines under it, all of them drawn inside the window.
TEST_F(ViewerKeep, LinesOfAStripStayAtTheirPlacesFullScreenAndFitted)
{
    writeSparseP5(dir.file("s.pgm"), 20000, 300, {});
    auto run = startTraced({ "s.pgm" });
    const WindowId win = waitForWindow(*run, [](const Geometry& g) { return g.width > 0; });
    ASSERT_NE(win, noWindow);
    Display* d = screen.display();
    const Geometry s = screenGeometry(d);
    pressKey(d, win, XK_F11);
    ASSERT_EQ(waitForWindow(*run, s.width, s.height), win);
    pressKey(d, win, XK_F1);
    movePointer(d, win, 10, 10);
    for (const char* zoom : { "", "  zoom 1/16" }) {
        SCOPED_TRACE(*zoom ? zoom : "1:1");
        if (*zoom)
            pressKey(d, win, XK_F3);
        const std::string pointer = std::string(*zoom ? "x 160  y 160: 0" : "x 10  y 10: 0") + zoom;
        const Frame f = fourthLine(*run, pointer);
        ASSERT_EQ(f.lines.size(), 4 + viewer::keyHelp().size());
        EXPECT_EQ(f.lines[4].compare(0, 6, "Escape"), 0) << f.lines[4];
        // The last key line's baseline lies 14 pixels a line down: its glyphs
        // end there or two rows lower, with their outline one more.
        const int last = 14 * int(f.lines.size());
        const Picture p = waitForPicture(win, [&](const Picture& q) {
            const std::vector<TextBand> bands = textBands(q);
            return !bands.empty() && bands.back().bottom >= last - 10;
        });
        const std::vector<TextBand> bands = textBands(p);
        ASSERT_FALSE(bands.empty());
        EXPECT_GE(bands.back().bottom, last - 10);
        EXPECT_LE(bands.back().bottom, last + 3);
        EXPECT_EQ(run->output(), "") << "all keys fit";
    }
    quit(*run, win);
}

// A small image: one row tall, no line fits and none is drawn over it; 40
// rows tall, the pointer line stands to the right of the name and width
// lines, and nothing below them.
TEST_F(ViewerKeep, SmallImagesShowThePointerLineBesideTheLinesOrNotAtAll)
{
    {
        const std::vector<unsigned char> px = writePattern("r.pgm", 61, 1);
        auto run = startTraced({ "r.pgm" });
        const WindowId win = waitForWindow(*run, 61, 1);
        ASSERT_NE(win, noWindow);
        movePointer(screen.display(), win, 30, 0);
        const size_t before = frameCount(*run);
        EXPECT_TRUE(redrawOn(*run, win, XK_q).lines.empty());
        EXPECT_GT(frameCount(*run), before);
        // The trace comes before the swap: the picture is waited for.
        const std::vector<int> levels(px.begin(), px.end());
        const Picture p = waitForPicture(
            win, [&](const Picture& q) { return difference(q, 61, 1, levels).pixels == 0; });
        EXPECT_EQ(difference(p, 61, 1, levels).pixels, 0);
        quit(*run, win);
    }
    const int w = 300, h = 40;
    writeP5(dir.file("t.pgm"), w, h, std::vector<unsigned char>(size_t(w) * h, 0));
    auto run = startTraced({ "t.pgm" });
    const WindowId win = waitForWindow(*run, w, h);
    ASSERT_NE(win, noWindow);
    movePointer(screen.display(), win, 200, 30);
    const std::vector<std::string> lines = { "Name: t.pgm", "Width: 300", "x 200  y 30: 0" };
    EXPECT_EQ(waitForFrame(*run, 0, [&](const Frame& f) { return f.lines == lines; }).lines, lines);
    // Beside the name line: from 1 + 8 x 11 + 16 = 105 on.
    const Picture p = waitForPicture(win, [](const Picture& q) {
        const std::vector<TextBand> bands = textBands(q);
        return bands.size() == 2 && bands[0].right > 200;
    });
    const std::vector<TextBand> bands = textBands(p);
    ASSERT_EQ(bands.size(), 2u);
    EXPECT_GE(bands[0].right, 105 + 8 * 13);
    EXPECT_LT(bands[1].right, 105);
    EXPECT_LE(bands[1].bottom, 28 + 3);
    quit(*run, win);
}

// F1 in a 100 x 100 window: four key lines fit under the three, cut at the
// right edge; the whole key table goes to standard output, once.
TEST_F(ViewerKeep, KeysThatDoNotFitGoToStandardOutputOnce)
{
    writeP5(dir.file("k.pgm"), 100, 100, std::vector<unsigned char>(100 * 100, 0));
    auto run = startTraced({ "k.pgm" });
    const WindowId win = waitForWindow(*run, 100, 100);
    ASSERT_NE(win, noWindow);
    pressKey(screen.display(), win, XK_F1);
    const Frame f = waitForFrame(*run, 0, [](const Frame& q) { return q.lines.size() > 3; });
    ASSERT_EQ(f.lines.size(), 7u);
    EXPECT_EQ(f.lines[3].compare(0, 6, "Escape"), 0) << f.lines[3];
    const size_t keys = viewer::keyHelp().size();
    ASSERT_TRUE(waitFor([&] { return splitLines(run->output()).size() >= keys; }, 30));
    const std::vector<std::string> table = splitLines(run->output());
    EXPECT_EQ(table.size(), keys);
    EXPECT_EQ(table.front().compare(0, 6, "Escape"), 0);
    for (const char* key : { "Ctrl+Up/Down", "wheel", "F1", "F3", "F11" })
        EXPECT_TRUE(std::any_of(table.begin(), table.end(), [&](const std::string& line) {
            return line.compare(0, std::string(key).size(), key) == 0;
        })) << key;
    // F1 off and on again: the keys are back in the window, and the table
    // is not written again.
    pressKey(screen.display(), win, XK_F1);
    ASSERT_EQ(
        waitForFrame(*run, 0, [](const Frame& q) { return q.lines.size() == 3; }).lines.size(), 3u);
    pressKey(screen.display(), win, XK_F1);
    EXPECT_EQ(
        waitForFrame(*run, 0, [](const Frame& q) { return q.lines.size() == 7; }).lines.size(), 7u);
    quit(*run, win);
    EXPECT_EQ(splitLines(run->output()).size(), keys) << "written once";
}

// --- Under openbox -------------------------------------------------------

// The client window whose WM_CLASS instance is pgmview, below the frames.
WindowId clientWindow(Display* d, WindowId under)
{
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    WindowId found = noWindow;
    if (!XQueryTree(d, under, &root, &parent, &children, &count))
        return noWindow;
    for (unsigned i = 0; i < count && found == noWindow; ++i) {
        XWindowAttributes a;
        if (windowClass(d, children[i]).instance == "pgmview" &&
            XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable)
            found = children[i];
        else
            found = clientWindow(d, children[i]);
    }
    if (children)
        XFree(children);
    return found;
}

// _NET_FRAME_EXTENTS: left, right, top, bottom; empty until set.
std::vector<long> frameExtents(Display* d, WindowId w)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<long> extents;
    if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_FRAME_EXTENTS", False), 0, 4, False,
            XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
        data && format == 32 && count == 4)
        extents.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + 4);
    if (data)
        XFree(data);
    return extents;
}

// Whether the root window has the property, of the type given.
bool rootHas(Display* d, const char* name, Atom kind)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const bool set = XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, name, False), 0, 1,
                         False, kind, &type, &format, &count, &after, &data) == Success &&
        data && count == 1;
    if (data)
        XFree(data);
    return set;
}

// Whether the window manager has come up whole: it names itself, then the
// hints it supports and the work area, which the viewer's start-up asks
// for. A viewer started between the first and the last would see a window
// manager without them.
bool windowManagerRuns(Display* d)
{
    return rootHas(d, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW) &&
        rootHas(d, "_NET_SUPPORTED", XA_ATOM) && rootHas(d, "_NET_WORKAREA", XA_CARDINAL);
}

// An image larger than the screen under openbox: the start-up window's
// frame stands at (100, 100) and the whole frame on the screen, so End shows
// the image's bottom-right pixels in the window's bottom-right corner, on
// the screen; F3 and back, and a reload of another size and back, leave the
// window where it was.
TEST_F(ViewerKeep, StartUpWindowFitsTheScreenWithTheWindowManagersFrame)
{
    const char* openbox = "/usr/bin/openbox";
    if (access(openbox, X_OK) != 0)
        GTEST_SKIP() << "openbox is not installed (Debian package openbox)";
    Display* d = screen.display();
    Process manager(openbox, { "openbox", "--sm-disable" }, dir.path(), screen.name(),
        Extras{ { { "HOME", dir.path() }, { "XDG_CONFIG_HOME", dir.file("config") },
                    { "XDG_CACHE_HOME", dir.file("cache") } },
            true });
    ASSERT_TRUE(waitFor([&] { return windowManagerRuns(d) || !manager.running(); }, 60));
    ASSERT_TRUE(manager.running()) << manager.errors();

    const int w = 3000, h = 2400;
    const std::vector<Area> areas = { { w - 200, h - 64, 200, 64 } };
    writeSparseP5(dir.file("big.pgm"), w, h, areas);
    auto run = startTraced({ "big.pgm" });
    WindowId win = noWindow;
    std::vector<long> frame;
    ASSERT_TRUE(waitFor(
        [&] {
            win = clientWindow(d, DefaultRootWindow(d));
            frame = win == noWindow ? std::vector<long>() : frameExtents(d, win);
            return (!frame.empty() && !grab(d, win, 0, 0, 1, 1).empty()) || !run->running();
        },
        60));
    ASSERT_EQ(frame.size(), 4u);
    const Geometry s = screenGeometry(d), g = geometry(d, win);
    SCOPED_TRACE(at(g) + ", frame " + std::to_string(frame[0]) + " " + std::to_string(frame[1]) +
        " " + std::to_string(frame[2]) + " " + std::to_string(frame[3]));
    EXPECT_EQ(g.x - frame[0], 100);
    EXPECT_EQ(g.y - frame[2], 100);
    EXPECT_EQ(g.x + g.width + frame[1], s.width);
    EXPECT_EQ(g.y + g.height + frame[3], s.height);

    pressKey(d, win, XK_End);
    const Area corner = { g.width - 200, g.height - 64, 200, 64 };
    const auto level = [](int x, int y) { return patternLevel(x, y); };
    const int ex = w - 200, ey = h - 64;
    const Picture end = waitForPicture(
        win, corner, [&](const Picture& p) { return mismatches(p, ex, ey, level) == 0; }, 60);
    ASSERT_FALSE(end.empty());
    EXPECT_EQ(mismatches(end, ex, ey, level), 0);

    pressKey(d, win, XK_F3);
    ASSERT_TRUE(waitFor([&] { return geometry(d, win).width != g.width; }, 30));
    pressKey(d, win, XK_F3);
    EXPECT_TRUE(waitFor([&] { return same(geometry(d, win), g); }, 30)) << at(geometry(d, win));

    writeSparseP5(dir.file("big.pgm"), 500, 400, {});
    pressKey(d, win, XK_F5);
    ASSERT_TRUE(waitFor([&] { return geometry(d, win).width == 500; }, 30));
    writeSparseP5(dir.file("big.pgm"), w, h, areas);
    pressKey(d, win, XK_F5);
    EXPECT_TRUE(waitFor([&] { return same(geometry(d, win), g); }, 30)) << at(geometry(d, win));
    quit(*run, win);
}

} // namespace
