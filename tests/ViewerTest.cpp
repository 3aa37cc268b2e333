// The viewer end to end: the real pgmview binary in a window on a private X
// server, its console output, its pixels, its text overlay, resizing and keys.
#include "Pgm.h"
#include "TestFiles.h"
#include "XHarness.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

using namespace xharness;
using testfiles::TempDir;

const std::string viewer = PGMVIEW_BINARY;
const std::string error = "ERROR: Cannot open image file\n";

std::string usage(const std::string& program)
{
    return "Usage: " + program + " <image-file>\n\nUse default image \"kestrel.pgm\"\n";
}

// Levels 1 to 253 in a pattern that no flip, shift or skew maps onto itself;
// 0 and 255 stay free for the background and the text.
std::vector<unsigned char> pattern(int w, int h)
{
    std::vector<unsigned char> px(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            px[size_t(y) * w + x] =
                static_cast<unsigned char>(1 + (x * 7 + y * 31 + (x * y) % 11) % 253);
    return px;
}

void writeP5(const std::string& path, int w, int h, const std::vector<unsigned char>& px)
{
    ASSERT_TRUE(Image::Pgm::save(path.c_str(), w, h, px.data()));
}

void writeP2(
    const std::string& path, int w, int h, int maxValue, const std::vector<unsigned char>& px)
{
    std::string text = "P2\n# written by the viewer test\n" + std::to_string(w) + " " +
        std::to_string(h) + "\n" + std::to_string(maxValue) + "\n";
    for (size_t i = 0; i < px.size(); ++i)
        text += std::to_string(px[i]) + ((i + 1) % 17 ? " " : "\n");
    testfiles::writeFile(path, text + "\n");
}

// ---------------------------------------------------------------------------
// Console output of runs that open no window.

struct ConsoleCase {
    const char* name;
    std::string program; // argv[0]
    std::vector<std::string> args;
    std::string output;
};

std::ostream& operator<<(std::ostream& os, const ConsoleCase& c) { return os << c.name; }

// A relative path of exactly n characters to a readable image below dir.
std::string longPath(const TempDir& dir, size_t n)
{
    std::string path;
    while (path.size() + 101 < n) {
        path += std::string(99, 'd') + "/";
        mkdir(dir.file(path).c_str(), 0755);
    }
    path += std::string(n - path.size() - 4, 'f') + ".pgm";
    const std::vector<unsigned char> px = pattern(4, 4);
    EXPECT_TRUE(Image::Pgm::save(dir.file(path).c_str(), 4, 4, px.data())) << path;
    return path;
}

const std::string path512 = "(512)";

const ConsoleCase consoleCases[] = {
    { "NoArgumentNoDefaultImage", "./pgmview", {}, usage("./pgmview") + error },
    { "TwoArguments", "/usr/bin/pgmview", { "a.pgm", "a.pgm" }, usage("/usr/bin/pgmview") + error },
    { "OptionBeforePath", "pgmview", { "-iconic", "a.pgm" }, usage("pgmview") + error },
    { "MissingFile", "pgmview", { "missing.pgm" }, error },
    { "EmptyArgument", "pgmview", { "" }, error },
    { "OptionAloneIsAPath", "pgmview", { "-geometry" }, error },
    { "NotAnImage", "pgmview", { "notes.txt" }, error },
    { "PathOf512Characters", "pgmview", { path512 }, error },
    { "NoProgramName", "", {}, usage("pgmview") + error },
};

class ViewerConsole : public ::testing::TestWithParam<ConsoleCase> { };

TEST_P(ViewerConsole, PrintsExactlyAndFails)
{
    TempDir dir;
    writeP5(dir.file("a.pgm"), 3, 3, pattern(3, 3));
    testfiles::writeFile(dir.file("notes.txt"), "P3 not a grey map\n");
    std::vector<std::string> argv = { GetParam().program };
    for (const std::string& a : GetParam().args)
        argv.push_back(a == path512 ? longPath(dir, 512) : a);
    Process run(viewer, argv, dir.path(), ":31999"); // no server: no window may be needed
    EXPECT_EQ(run.wait(30), 1);
    EXPECT_EQ(run.output(), GetParam().output);
}

INSTANTIATE_TEST_SUITE_P(Runs, ViewerConsole, ::testing::ValuesIn(consoleCases),
    [](const ::testing::TestParamInfo<ConsoleCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Runs with a window.

// A horizontal band of rows holding white text pixels, with its extent.
struct TextBand {
    int top, bottom, left, right;
};

bool isWhite(const Picture& p, int x, int y) { return p.isGrey(x, y, 255); }

std::vector<TextBand> textBands(const Picture& p)
{
    std::vector<TextBand> bands;
    bool inBand = false;
    for (int y = 0; y < p.height; ++y) {
        int left = -1, right = -1;
        for (int x = 0; x < p.width; ++x)
            if (isWhite(p, x, y)) {
                if (left < 0)
                    left = x;
                right = x;
            }
        if (left < 0) {
            inBand = false;
            continue;
        }
        if (!inBand)
            bands.push_back({ y, y, left, right });
        inBand = true;
        TextBand& b = bands.back();
        b.bottom = y;
        b.left = std::min(b.left, left);
        b.right = std::max(b.right, right);
    }
    return bands;
}

// Counts the pixels that differ from the image drawn at the top-left corner
// on black, not counting white text pixels.
int mismatches(const Picture& p, int w, int h, const std::vector<unsigned char>& px)
{
    int bad = 0;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const int level = x < w && y < h ? px[size_t(y) * w + x] : 0;
            if (!p.isGrey(x, y, level) && !isWhite(p, x, y))
                ++bad;
        }
    return bad;
}

class ViewerWindow : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(screen.ok()) << "Xvfb did not start"; }

    std::unique_ptr<Process> start(
        const std::vector<std::string>& args, const std::string& program = "pgmview")
    {
        std::vector<std::string> argv = { program };
        argv.insert(argv.end(), args.begin(), args.end());
        return std::make_unique<Process>(viewer, argv, dir.path(), screen.name());
    }

    // The viewer's window once it shows a picture of the given size.
    WindowId waitForWindow(Process& run, int w, int h)
    {
        WindowId found = noWindow;
        waitFor(
            [&] {
                found = findWindow(screen.display());
                if (found == noWindow)
                    return !run.running();
                const Geometry g = geometry(screen.display(), found);
                return g.width == w && g.height == h && !grab(screen.display(), found).empty();
            },
            60);
        return found;
    }

    // The picture once it satisfies ready (or the last one after the time).
    Picture waitForPicture(WindowId w, const std::function<bool(const Picture&)>& ready)
    {
        Picture p;
        waitFor(
            [&] {
                p = grab(screen.display(), w);
                return !p.empty() && ready(p);
            },
            30);
        return p;
    }

    // Shows an image and returns its settled picture; the run keeps going.
    Picture show(std::unique_ptr<Process>& run, const std::string& name, int w, int h,
        const std::vector<unsigned char>& px, WindowId* window = nullptr)
    {
        run = start({ name });
        const WindowId win = waitForWindow(*run, w, h);
        EXPECT_NE(win, noWindow);
        if (window)
            *window = win;
        if (win == noWindow)
            return {};
        return waitForPicture(win, [&](const Picture& p) { return mismatches(p, w, h, px) == 0; });
    }

    void quit(Process& run, WindowId w)
    {
        pressKey(screen.display(), w, XK_Escape);
        EXPECT_EQ(run.wait(30), 0);
    }

    VirtualScreen screen;
    TempDir dir;
};

TEST_F(ViewerWindow, ReadableFileOpensAQuietWindowAtItsSize)
{
    const std::vector<unsigned char> px = pattern(61, 45);
    writeP5(dir.file("img.pgm"), 61, 45, px);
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

TEST_F(ViewerWindow, LowMaximumValueShowsRawLevels)
{
    std::vector<unsigned char> px(23 * 9);
    for (size_t i = 0; i < px.size(); ++i)
        px[i] = static_cast<unsigned char>(i % 16);
    writeP2(dir.file("dim.pgm"), 23, 9, 15, px);
    std::unique_ptr<Process> run;
    WindowId w = noWindow;
    const Picture p = show(run, "dim.pgm", 23, 9, px, &w);
    EXPECT_EQ(mismatches(p, 23, 9, px), 0);
    EXPECT_TRUE(p.isGrey(15, 0, 15));
    quit(*run, w);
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
    const std::vector<unsigned char> px = pattern(w, h);
    writeP5(dir.file("r.pgm"), w, h, px);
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
    const std::vector<unsigned char> px = pattern(45, 30);
    writeP5(dir.file("k.pgm"), 45, 30, px);
    std::unique_ptr<Process> run;
    WindowId w = noWindow;
    const Picture shown = show(run, "k.pgm", 45, 30, px, &w);
    ASSERT_FALSE(shown.empty());
    const Picture full =
        waitForPicture(w, [](const Picture& q) { return textBands(q).size() == 2; });
    for (const unsigned long key : { XK_q, XK_space, XK_Return, XK_Left, XK_F1 }) {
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
    const std::vector<unsigned char> px = pattern(40, 30);
    writeP5(dir.file("c.pgm"), 40, 30, px);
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

// A window that is only hidden (unmapped, as when iconified) keeps the
// viewer, and shows the image again when it comes back.
TEST_F(ViewerWindow, HiddenWindowKeepsTheViewer)
{
    const std::vector<unsigned char> px = pattern(40, 30);
    writeP5(dir.file("h.pgm"), 40, 30, px);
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

} // namespace
