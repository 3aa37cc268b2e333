// The viewer's window end to end: where it opens and at what size, its
// pixels, its text overlay, resizing, keys, how it ends, and images beyond
// what X and OpenGL can show.
#include "ViewerSupport.h"
#include "support/Xvfb.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace viewertest;

TEST_F(ViewerWindow, ReadableFileOpensAQuietWindowAtItsSize)
{
    const std::vector<unsigned char> px = writePattern("img.pgm", 61, 45);
    auto run = start({ "img.pgm" }, "./bin/pgmview");
    const WindowId w = waitForWindow(*run, 61, 45);
    ASSERT_NE(w, noWindow);
    const Geometry g = geometry(screen.display(), w);
    EXPECT_EQ(g.x, 100);
    EXPECT_EQ(g.y, 100);
    EXPECT_EQ(title(screen.display(), w), "./bin/pgmview");
    quit(*run, w);
    EXPECT_EQ(run->output(), "");
}

// The window names its class, so that panels and window managers tie it to
// the desktop entry (StartupWMClass) and its icon, and its process; the
// title stays the program's name as started.
TEST_F(ViewerWindow, WindowNamesItsClassAndProcess)
{
    writePattern("img.pgm", 61, 45);
    auto run = start({ "img.pgm" }, "./bin/pgmview");
    const WindowId w = waitForWindow(*run, 61, 45);
    ASSERT_NE(w, noWindow);
    Display* d = screen.display();
    EXPECT_EQ(title(d, w), "./bin/pgmview");
    const WindowClass named = windowClass(d, w);
    EXPECT_EQ(named.instance, "pgmview");
    EXPECT_EQ(named.name, "Pgmview");
    EXPECT_EQ(windowPid(d, w), long(run->pid()));
    const std::vector<std::string> entry = splitLines(testsupport::readFile(PGMVIEW_DESKTOP_ENTRY));
    EXPECT_NE(std::find(entry.begin(), entry.end(), "StartupWMClass=" + named.name), entry.end())
        << "the desktop entry does not name the window's class";
    quit(*run, w);
}

// A window manager reads WM_CLASS as it takes a window in: the class is
// there when it takes in the viewer's window (for the last time: GLUT maps
// the window before the viewer can name it), and the window shows.
TEST_F(ViewerWindow, WindowManagerFindsTheClassWhenItTakesTheWindowIn)
{
    WindowManager manager(screen.name());
    ASSERT_TRUE(manager.ok());
    const std::vector<unsigned char> px = writePattern("img.pgm", 61, 45);
    auto run = start({ "img.pgm" });
    Display* d = screen.display();
    WindowId w = noWindow;
    const bool shown = waitFor(
        [&] {
            manager.pump();
            w = findWindow(d);
            return (w != noWindow && !manager.taken().empty() &&
                       manager.taken().back().name == "Pgmview") ||
                !run->running();
        },
        30);
    ASSERT_TRUE(shown && w != noWindow) << "taken in " << manager.taken().size() << " times";
    EXPECT_EQ(manager.taken().back().instance, "pgmview");
    Picture p;
    ASSERT_TRUE(waitFor(
        [&] {
            manager.pump();
            p = grab(d, w);
            return mismatches(p, 61, 45, px) == 0;
        },
        30));
    const Geometry g = geometry(d, w);
    EXPECT_EQ(g.x, 100);
    EXPECT_EQ(g.y, 100);
    EXPECT_EQ(g.width, 61);
    EXPECT_EQ(g.height, 45);
    pressKey(d, w, XK_Escape);
    EXPECT_TRUE(waitFor(
        [&] {
            manager.pump();
            return !run->running();
        },
        30));
    EXPECT_EQ(run->wait(1), 0);
}

TEST_F(ViewerWindow, PathOf511CharactersIsUsedWhole)
{
    const std::string path = longPath(dir, 511);
    auto run = start({ path });
    const WindowId w = waitForWindow(*run, 4, 4);
    ASSERT_NE(w, noWindow);
    quit(*run, w);
    EXPECT_EQ(run->output(), "");
}

TEST_F(ViewerWindow, DefaultImageIgnoresGlutSizeAndPosition)
{
    writeP5(dir.file("kestrel.pgm"), 50, 40, pattern(50, 40));
    auto run = start({ "-geometry", "300x200+7+9" });
    const WindowId w = waitForWindow(*run, 50, 40);
    ASSERT_NE(w, noWindow);
    const Geometry g = geometry(screen.display(), w);
    EXPECT_EQ(g.x, 100);
    EXPECT_EQ(g.y, 100);
    EXPECT_EQ(g.width, 50);
    EXPECT_EQ(g.height, 40);
    EXPECT_EQ(run->output(), usage("pgmview"));
    quit(*run, w);
}

// GLUT's -display names the server the window opens on: the room on its
// screen is asked there too, not on $DISPLAY's (here first a display without
// a server, then one whose screen is 200 x 150: the window came out 1 x 1,
// then 100 x 50).
TEST_F(ViewerWindow, DefaultImageOnTheDisplayGlutIsGiven)
{
    writeP5(dir.file("kestrel.pgm"), 300, 200, pattern(300, 200));
    const testsupport::Xvfb small(200, 150);
    ASSERT_TRUE(small.ok());
    for (const std::string& elsewhere : { std::string(":65000"), small.name() }) {
        SCOPED_TRACE("DISPLAY " + elsewhere);
        Process run(viewer, { "pgmview", "-display", screen.name() }, dir.path(), elsewhere);
        const WindowId w = waitForWindow(run, 300, 200);
        ASSERT_NE(w, noWindow);
        const Geometry g = geometry(screen.display(), w);
        EXPECT_EQ(g.width, 300);
        EXPECT_EQ(g.height, 200);
        EXPECT_EQ(run.output(), usage("pgmview"));
        quit(run, w);
    }
}

// Widths that are not a multiple of 4 show any row-alignment fault as skew.
TEST_F(ViewerWindow, RawAndTextImagesShowEveryPixelUpright)
{
    struct Shown {
        std::string name;
        int w, h;
        bool text;
    };
    for (const Shown& s :
        { Shown{ "raw.pgm", 37, 13, false }, Shown{ "text.pgm", 101, 67, true } }) {
        SCOPED_TRACE(s.name);
        const std::vector<unsigned char> px = pattern(s.w, s.h);
        if (s.text)
            writeP2(dir.file(s.name), s.w, s.h, 255, px);
        else
            writeP5(dir.file(s.name), s.w, s.h, px);
        std::unique_ptr<Process> run;
        WindowId w = noWindow;
        const Picture p = show(run, s.name, s.w, s.h, px, &w);
        ASSERT_FALSE(p.empty());
        EXPECT_EQ(mismatches(p, s.w, s.h, px), 0);
        // An image under 14 rows has no room for text.
        EXPECT_EQ(textBands(p).size(), s.h < 14 ? 0u : 3u);
        quit(*run, w);
    }
}

// Text metrics of GLUT's 8 x 13 font: capitals take the 9 rows above the
// baseline, which lies 14 rows below the top for the first line.
TEST_F(ViewerWindow, OverlayLinesStartWhereTheImageHasRoom)
{
    struct Height {
        int h;
        size_t lines;
    };
    for (const Height c :
        { Height{ 60, 3 }, Height{ 42, 3 }, Height{ 30, 2 }, Height{ 20, 1 }, Height{ 13, 0 } }) {
        SCOPED_TRACE("height " + std::to_string(c.h));
        const std::vector<unsigned char> black(size_t(200) * c.h, 0);
        writeP5(dir.file("n.pgm"), 200, c.h, black);
        std::unique_ptr<Process> run;
        WindowId w = noWindow;
        const Picture p = show(run, "n.pgm", 200, c.h, black, &w);
        ASSERT_FALSE(p.empty());
        // Wait for the text too: the image alone already matches.
        const std::vector<TextBand> bands = textBands(
            waitForPicture(w, [&](const Picture& q) { return textBands(q).size() >= c.lines; }));
        ASSERT_EQ(bands.size(), c.lines);
        const char* texts[] = { "Name: n.pgm", "Width: 200", nullptr };
        const std::string height = "Height: " + std::to_string(c.h);
        for (size_t k = 0; k < bands.size(); ++k) {
            const size_t length = k < 2 ? std::string(texts[k]).size() : height.size();
            EXPECT_EQ(bands[k].top, int(14 * (k + 1)) - 9) << "line " << k + 1;
            EXPECT_GE(bands[k].left, 1);
            EXPECT_LE(bands[k].right, int(1 + 8 * length - 1));
            EXPECT_GT(bands[k].right, int(1 + 8 * (length - 1)));
        }
        quit(*run, w);
    }
}

TEST_F(ViewerWindow, HighBytesInTheNameDrawNothing)
{
    const std::vector<unsigned char> black(size_t(160) * 20, 0);
    writeP5(dir.file("ab.pgm"), 160, 20, black);
    writeP5(dir.file("a\xe9\xff"
                     "b.pgm"),
        160, 20, black);
    Picture pictures[2];
    const char* names[] = { "ab.pgm",
        "a\xe9\xff"
        "b.pgm" };
    for (int i = 0; i < 2; ++i) {
        std::unique_ptr<Process> run;
        WindowId w = noWindow;
        show(run, names[i], 160, 20, black, &w);
        pictures[i] = waitForPicture(w, [](const Picture& q) { return textBands(q).size() == 1; });
        quit(*run, w);
    }
    EXPECT_FALSE(pictures[0].empty());
    EXPECT_TRUE(pictures[0] == pictures[1]);
}

TEST_F(ViewerWindow, ResizeKeepsTheImageAtItsSizeInTheCorner)
{
    const int w = 97, h = 50;
    const std::vector<unsigned char> px = writePattern("r.pgm", w, h);
    std::unique_ptr<Process> run;
    WindowId win = noWindow;
    const Picture before = show(run, "r.pgm", w, h, px, &win);
    ASSERT_FALSE(before.empty());
    const std::vector<TextBand> start = textBands(before);
    ASSERT_EQ(start.size(), 3u);

    resize(screen.display(), win, 2 * w, 2 * h);
    const Picture after = waitForPicture(win, [&](const Picture& p) {
        return p.width == 2 * w && p.height == 2 * h && mismatches(p, w, h, px) == 0 &&
            textBands(p).size() == 3 && textBands(p)[0].top != start[0].top;
    });
    EXPECT_EQ(after.width, 2 * w);
    EXPECT_EQ(mismatches(after, w, h, px), 0);
    // The text start points are image coordinates: twice the window, twice
    // the margin and the baselines' distance from the top; glyphs keep their
    // size.
    const std::vector<TextBand> moved = textBands(after);
    ASSERT_EQ(moved.size(), 3u);
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(moved[k].top, start[k].top + int(14 * (k + 1))) << "line " << k + 1;
        EXPECT_EQ(moved[k].left, start[k].left + 1);
        EXPECT_EQ(moved[k].bottom - moved[k].top, start[k].bottom - start[k].top);
    }
    quit(*run, win);
}

TEST_F(ViewerWindow, KeysRedrawAndEscapeQuits)
{
    const std::vector<unsigned char> px = writePattern("k.pgm", 45, 30);
    std::unique_ptr<Process> run;
    WindowId w = noWindow;
    const Picture shown = show(run, "k.pgm", 45, 30, px, &w);
    ASSERT_FALSE(shown.empty());
    const Picture full =
        waitForPicture(w, [](const Picture& q) { return textBands(q).size() == 2; });
    // The pan keys do nothing while the window is as large as the image.
    for (const unsigned long key : { XK_q, XK_space, XK_Return, XK_Left, XK_F4, XK_Right, XK_Down,
             XK_End, XK_Next, XK_Home }) {
        pressKey(screen.display(), w, key);
        // Nothing should change: keep looking for a while.
        EXPECT_FALSE(
            waitFor([&] { return !run->running() || !(grab(screen.display(), w) == full); }, 0.3))
            << "key " << key;
    }
    EXPECT_TRUE(run->running());
    quit(*run, w);
    EXPECT_EQ(run->output(), "");
}

// With one argument that argument is the image, even one that GLUT would
// take as an option (and "-display" or "-geometry" as a faulty one).
TEST_F(ViewerWindow, SingleArgumentLikeAGlutOptionIsTheImage)
{
    const std::vector<unsigned char> px = pattern(31, 17);
    for (const char* name : { "-display", "-geometry", "-sync" }) {
        SCOPED_TRACE(name);
        writeP5(dir.file(name), 31, 17, px);
        std::unique_ptr<Process> run;
        WindowId w = noWindow;
        const Picture p = show(run, name, 31, 17, px, &w);
        ASSERT_FALSE(p.empty());
        EXPECT_EQ(mismatches(p, 31, 17, px), 0);
        quit(*run, w);
        EXPECT_EQ(run->output(), "");
    }
}

// Closed through the window manager or destroyed by another client (xdotool
// windowclose), the window takes the viewer with it, with status 0.
TEST_F(ViewerWindow, ClosedOrDestroyedWindowEndsTheViewer)
{
    const std::vector<unsigned char> px = writePattern("c.pgm", 40, 30);
    for (const bool destroyed : { false, true }) {
        SCOPED_TRACE(destroyed ? "destroyed" : "closed");
        std::unique_ptr<Process> run;
        WindowId w = noWindow;
        ASSERT_FALSE(show(run, "c.pgm", 40, 30, px, &w).empty());
        if (destroyed)
            destroy(screen.display(), w);
        else
            askToClose(screen.display(), w);
        EXPECT_EQ(run->wait(30), 0);
        EXPECT_EQ(run->output(), "");
    }
}

// Killed as xkill and xdotool windowkill kill a client, the X server closes
// the viewer's connection: the viewer ends at once with status 1, as X
// programs do when they lose their display, and a line that says so (not
// one that depends on whatever errno last held), with the watch's thread
// running or not.
TEST_F(ViewerWindow, ConnectionClosedByTheServerEndsTheViewerWithStatusOne)
{
    writePattern("k.pgm", 40, 60);
    for (const bool watching : { false, true }) {
        SCOPED_TRACE(watching ? "watching" : "not watching");
        auto run = startTraced({ "k.pgm" });
        const WindowId w = waitForWindow(*run, 40, 60);
        ASSERT_NE(w, noWindow);
        if (watching) {
            pressKey(screen.display(), w, XK_F6);
            ASSERT_EQ(
                waitForFrame(*run, 0,
                    [](const Frame& f) { return f.lines.size() == 4 && f.lines[3] == "watching"; })
                    .lines.size(),
                4u);
        }
        killClient(screen.display(), w);
        EXPECT_EQ(run->wait(30), 1);
        const std::string broken = "pgmview: X connection to " + screen.name() +
            " broken (explicit kill or server shutdown)";
        const std::vector<std::string> said = messages(run->errors());
        EXPECT_NE(std::find(said.begin(), said.end(), broken), said.end()) << run->errors();
        EXPECT_EQ(run->output(), "");
    }
}

// Destroyed while frames are still on their way to it, the window ends the
// viewer with status 0 all the same, every time: the requests that still name
// it fail inside Xlib, and the viewer must not hang on its way out. Each run
// sends redrawing keys and resizes, not waiting for their frames, and
// destroys the window after a different number of them, so that the runs
// meet the viewer at different points of a frame. A hang ends the test at
// once.
TEST_F(ViewerWindow, WindowDestroyedWhileFramesAreOnTheirWayEndsTheViewer)
{
    const int w = 640, h = 480;
    writePattern("busy.pgm", w, h);
    Display* d = screen.display();
    for (int i = 0; i < 30; ++i) {
        SCOPED_TRACE("run " + std::to_string(i + 1) + " of 30");
        auto run = startTraced({ "busy.pgm" });
        const WindowId win = waitForWindow(*run, w, h);
        ASSERT_NE(win, noWindow);
        ASSERT_FALSE(waitForFrame(*run, 0, [](const Frame&) { return true; }).drawn.empty());
        for (int k = 0; k < i % 5 + 1; ++k) {
            pressKey(d, win, k % 2 ? XK_F2 : XK_q);
            resize(d, win, w - 16 * (k + 1), h - 8 * (i % 3 + 1));
            pressKey(d, win, XK_Right);
        }
        destroy(d, win);
        const int status = run->wait(30);
        std::string said;
        for (const std::string& line : messages(run->errors()))
            said += "\n" + line;
        ASSERT_EQ(status, 0) << (run->running() ? "the viewer hung" : "the viewer failed")
                             << "; its messages:" << said;
        EXPECT_EQ(run->output(), "");
    }
}

// A window that is only hidden (unmapped, as when iconified) keeps the
// viewer, and shows the image again when it comes back.
TEST_F(ViewerWindow, HiddenWindowKeepsTheViewer)
{
    const std::vector<unsigned char> px = writePattern("h.pgm", 40, 30);
    std::unique_ptr<Process> run;
    WindowId w = noWindow;
    ASSERT_FALSE(show(run, "h.pgm", 40, 30, px, &w).empty());
    unmap(screen.display(), w);
    EXPECT_FALSE(waitFor([&] { return !run->running(); }, 1));
    map(screen.display(), w);
    const Picture back =
        waitForPicture(w, [&](const Picture& p) { return mismatches(p, 40, 30, px) == 0; });
    EXPECT_EQ(mismatches(back, 40, 30, px), 0);
    quit(*run, w);
}

// An image larger than the screen gets a window that fits the screen from
// its place at (100, 100): at most the screen less 100 pixels each way. It
// shows the image's top-left part as a smaller window does, and End shows
// its bottom-right corner at once. X keeps window sizes in 16 bits and
// OpenGL's limits lie lower still: images 65537 pixels across or down, and
// the limits' own sizes, are panned like any other. Thin ones are cheap
// enough to write whole; the others are black files with a hole for a body
// (up to 1 GiB of pixels in the viewer) and the pattern in their corners,
// shown one at a time.
TEST_F(ViewerWindow, ImageBeyondTheScreenGetsAWindowWithinIt)
{
    const Geometry s = screenGeometry(screen.display());
    const int roomW = s.width - 100, roomH = s.height - 100;
    struct Large {
        int w, h;
        bool whole;
    };
    for (const Large c : { Large{ 65537, 50, true }, Large{ 50, 65537, true },
             Large{ s.width + 220, s.height + 76, false }, Large{ 65536, 50, false },
             Large{ 16448, 16448, false }, Large{ 32767, 32767, false },
             Large{ 65535, 16383, false } }) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        const std::vector<Area> areas = corners(c.w, c.h);
        if (c.whole)
            writeP5(dir.file("large.pgm"), c.w, c.h, pattern(c.w, c.h));
        else
            writeSparseP5(dir.file("large.pgm"), c.w, c.h, areas);
        const auto level = [&](int x, int y) {
            if (c.whole)
                return patternLevel(x, y);
            for (const Area& a : areas)
                if (a.holds(x, y))
                    return patternLevel(x, y);
            return 0;
        };
        const int w = std::min(c.w, roomW), h = std::min(c.h, roomH);
        showLarge(
            "large.pgm", c.w, c.h, [&](const Geometry& g) { return g.width == w && g.height == h; },
            level);
    }
}

// The same for wide images, whose rows are twice as long in bytes: 65537 x 50
// and 50 x 65537 (6.5 MB each). Samples are level x 257 + 100 out of 65535,
// which show as the level under the maximum-value rule (F2 from the robust
// stretch a wide image opens in); a byte swap would not.
TEST_F(ViewerWindow, WideImageBeyondTheScreenGetsAWindowWithinIt)
{
    const Geometry s = screenGeometry(screen.display());
    struct Long {
        const char* name;
        int w, h;
    };
    for (const Long c : { Long{ "wide.pgm", 65537, 50 }, Long{ "tall.pgm", 50, 65537 } }) {
        SCOPED_TRACE(c.name);
        std::vector<uint16_t> px(size_t(c.w) * c.h);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                px[size_t(y) * c.w + x] = static_cast<uint16_t>(patternLevel(x, y) * 257 + 100);
        writeRawP5(dir.file(c.name), c.w, c.h, 65535, px);
        const int w = std::min(c.w, s.width - 100), h = std::min(c.h, s.height - 100);
        showLarge(c.name, c.w, c.h,
            [&](const Geometry& g) { return g.width == w && g.height == h; }, patternLevel,
            { XK_F2 });
    }
}

// Another client (or the user) making the window larger than X and OpenGL
// can draw, as xdotool windowsize does, gets it back at the largest size that
// can be drawn, and the image stays at its place. Beyond that size llvmpipe
// crashed (32767 x 32767) or left the window black (16448 x 16448).
TEST_F(ViewerWindow, WindowResizedBeyondTheLimitsComesBackToTheLargestSize)
{
    const int w = 97, h = 50;
    const std::vector<unsigned char> px = writePattern("r.pgm", w, h);
    std::unique_ptr<Process> run;
    WindowId win = noWindow;
    ASSERT_FALSE(show(run, "r.pgm", w, h, px, &win).empty());
    // The text moves with the window's size, away from the corner.
    const auto imageInTheCorner = [&](const Picture& p) {
        return mismatches(p, w, h, px) == 0 && textBands(p).empty();
    };
    const Area corner = { 0, 0, 2 * w, 2 * h };

    resize(screen.display(), win, 32767, 32767);
    const WindowId back = waitForWindow(*run,
        [](const Geometry& g) { return g.width < 32767 && g.height < 32767 && g.width > 4 * w; });
    ASSERT_EQ(back, win);
    const Geometry largest = geometry(screen.display(), win);
    EXPECT_EQ(largest.width, largest.height);
    // A huge window takes seconds to draw.
    EXPECT_TRUE(imageInTheCorner(waitForPicture(win, corner, imageInTheCorner, 120)));

    resize(screen.display(), win, 300, 200);
    ASSERT_EQ(waitForWindow(*run, 300, 200), win);
    resize(screen.display(), win, 16448, 16448);
    const int side = std::min(16448, largest.width);
    ASSERT_EQ(waitForWindow(*run, side, side), win);
    EXPECT_TRUE(imageInTheCorner(waitForPicture(win, corner, imageInTheCorner, 120)));
    EXPECT_TRUE(run->running());
    quit(*run, win);
    EXPECT_EQ(run->output(), "");
}

} // namespace
