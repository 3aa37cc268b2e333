// The viewer end to end: the real pgmview binary in a window on a private X
// server, its console output, its pixels (8-bit and wide images), its text
// overlay, resizing and keys.
#include "Pgm.h"
#include "TestFiles.h"
#include "XHarness.h"
#include "support/Rasters.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace xharness;
using testfiles::TempDir;

const std::string viewer = PGMVIEW_BINARY;
const std::string error = "ERROR: Cannot open image file\n";

std::string usage(const std::string& program)
{
    return "Usage: " + program + " <image-file>\n\nUse default image \"kestrel.pgm\"\n";
}

using testsupport::pattern;
using testsupport::patternLevel;

void writeP5(const std::string& path, int w, int h, const std::vector<unsigned char>& px)
{
    ASSERT_TRUE(Image::Pgm::save(path.c_str(), w, h, px.data()));
}

template <class Sample>
void writeP2(const std::string& path, int w, int h, int maxValue, const std::vector<Sample>& px)
{
    testfiles::writeFile(
        path, testsupport::plainPgm(w, h, maxValue, px, 17, "written by the viewer test") + "\n");
}

// A "P5" file made byte by byte, apart from the library's writer: one byte a
// sample up to maximum value 255, two above, most significant first.
void writeRawP5(
    const std::string& path, int w, int h, int maxValue, const std::vector<uint16_t>& samples)
{
    testfiles::writeFile(path, testsupport::rawPgm(w, h, maxValue, samples));
}

// Samples 0 to top, top first and 0 last, in a pattern that no flip, shift,
// skew or byte swap maps onto itself.
std::vector<uint16_t> widePattern(int w, int h, int top)
{
    std::vector<uint16_t> px(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            px[size_t(y) * w + x] =
                static_cast<uint16_t>((x * 7919LL + y * 104729LL + x * y * 13LL) % (top + 1));
    px.front() = static_cast<uint16_t>(top);
    px.back() = 0;
    return px;
}

// The grey levels a sample may show as, low to high: an 8-bit sample as it
// stands; a wide one as sample x 255 / maxValue rounded to the nearest level,
// white above the maximum value.
//
// OpenGL turns a 16-bit sample into a fraction of 65535, scales it by
// 65535 / maxValue and rounds it to the framebuffer's 8 bits, in floating
// point. On llvmpipe (Mesa 22.3) that is exact for every sample of maximum
// values 256, 511, 1023, 4095, 32767, 65534 and 65535, but a quotient that
// lies exactly halfway between two levels sometimes comes out at the lower
// one (for maximum value 1000, sample 300, 76.5, shows as 76; 1 of its 5
// halves). So the tolerance is one level at an exact half and none anywhere
// else.
struct Levels {
    int low, high;
};

Levels shownLevels(int sample, int maxValue)
{
    if (maxValue <= 255)
        return { sample, sample };
    if (sample >= maxValue)
        return { 255, 255 };
    const int twice = sample * 510; // twice the quotient, times maxValue
    const int level = (twice + maxValue) / (2 * maxValue);
    if (twice % (2 * maxValue) == maxValue)
        return { level - 1, level };
    return { level, level };
}

// A rectangle of an image, in image (and window) pixels.
struct Area {
    int x, y, width, height;
    bool holds(int px, int py) const
    {
        return px >= x && px < x + width && py >= y && py < y + height;
    }
};

// The top-left and the bottom-right corner of a window of w x h pixels, as
// far as the text overlay reaches.
std::vector<Area> corners(int w, int h)
{
    const int cw = std::min(w, 200), ch = std::min(h, 64);
    return { { 0, 0, cw, ch }, { w - cw, h - ch, cw, ch } };
}

// A "P5" image that is black but for the pattern in the given areas, written
// as its header and a hole, so that a huge image takes no room on disk.
void writeSparseP5(const std::string& path, int w, int h, const std::vector<Area>& areas)
{
    const std::string header = "P5\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    EXPECT_EQ(write(fd, header.data(), header.size()), ssize_t(header.size()));
    EXPECT_EQ(ftruncate(fd, off_t(header.size() + size_t(w) * h)), 0);
    for (const Area& a : areas)
        for (int y = a.y; y < a.y + a.height; ++y) {
            std::vector<unsigned char> row(size_t(a.width));
            for (int x = a.x; x < a.x + a.width; ++x)
                row[size_t(x - a.x)] = static_cast<unsigned char>(patternLevel(x, y));
            const off_t at = off_t(header.size() + size_t(y) * w + size_t(a.x));
            EXPECT_EQ(pwrite(fd, row.data(), row.size(), at), ssize_t(row.size()));
        }
    close(fd);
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
    { "MaximumValueAbove65535", "pgmview", { "deep.pgm" }, error },
    { "WideRasterEndsEarly", "pgmview", { "short16.pgm" }, error },
    { "WideTextSampleOutOfRange", "pgmview", { "big16.pgm" }, error },
    { "NoProgramName", "", {}, usage("pgmview") + error },
};

class ViewerConsole : public ::testing::TestWithParam<ConsoleCase> { };

TEST_P(ViewerConsole, PrintsExactlyAndFails)
{
    TempDir dir;
    writeP5(dir.file("a.pgm"), 3, 3, pattern(3, 3));
    testfiles::writeFile(dir.file("notes.txt"), "P3 not a grey map\n");
    testfiles::writeFile(dir.file("deep.pgm"), "P5\n1 1\n65536\n\x01\x00\x00\x00");
    testfiles::writeFile(dir.file("short16.pgm"), "P5\n2 2\n1023\n\x03\xff\x00\x01\x02");
    testfiles::writeFile(dir.file("big16.pgm"), "P2\n2 1\n1023\n7 65536\n");
    std::vector<std::string> argv = { GetParam().program };
    for (const std::string& a : GetParam().args)
        argv.push_back(a == path512 ? longPath(dir, 512) : a);
    Process run(viewer, argv, dir.path(), ":31999"); // no server: no window may be needed
    EXPECT_EQ(run.wait(30), 1);
    EXPECT_EQ(run.output(), GetParam().output);
}

INSTANTIATE_TEST_SUITE_P(Runs, ViewerConsole, ::testing::ValuesIn(consoleCases),
    [](const ::testing::TestParamInfo<ConsoleCase>& info) { return std::string(info.param.name); });

// A wide image that comes through a pipe cannot be read a second time as one:
// the error line follows at once, as for any other unreadable input, rather
// than a wait for a writer or for more bytes.
TEST(ViewerConsoleFifo, WideImageThroughAPipeFailsAtOnce)
{
    TempDir dir;
    const std::string fifo = dir.file("pipe.pgm");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Held open for writing all along, so that another open would not see
    // the end of the file.
    const int fd = open(fifo.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    const std::string image = "P5\n3 1\n1023\n\x03\xff\x00\x01\x02\x00";
    ASSERT_EQ(write(fd, image.data(), image.size()), ssize_t(image.size()));
    Process run(viewer, { "pgmview", "pipe.pgm" }, dir.path(), ":31999");
    EXPECT_EQ(run.wait(30), 1);
    EXPECT_EQ(run.output(), error);
    close(fd);
}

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

// Counts the pixels of a picture of the window's area from (x0, y0) that
// differ from the given levels, not counting white text pixels.
int mismatches(const Picture& p, int x0, int y0, const std::function<int(int x, int y)>& level)
{
    int bad = 0;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            if (!p.isGrey(x, y, level(x0 + x, y0 + y)) && !isWhite(p, x, y))
                ++bad;
    return bad;
}

// The same for the image drawn at the top-left corner on black.
int mismatches(const Picture& p, int w, int h, const std::vector<unsigned char>& px)
{
    return mismatches(
        p, 0, 0, [&](int x, int y) { return x < w && y < h ? px[size_t(y) * w + x] : 0; });
}

// The picture that take gives once it satisfies ready (or the last one after
// the time).
Picture waitUntil(const std::function<Picture()>& take,
    const std::function<bool(const Picture&)>& ready, double seconds)
{
    Picture p;
    waitFor(
        [&] {
            p = take();
            return !p.empty() && ready(p);
        },
        seconds);
    return p;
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

    // The viewer's window once it is viewable with a size that satisfies
    // sized.
    WindowId waitForWindow(Process& run, const std::function<bool(const Geometry&)>& sized)
    {
        WindowId found = noWindow;
        waitFor(
            [&] {
                found = findWindow(screen.display());
                if (found == noWindow)
                    return !run.running();
                return sized(geometry(screen.display(), found)) &&
                    !grab(screen.display(), found, 0, 0, 1, 1).empty();
            },
            60);
        return found;
    }

    WindowId waitForWindow(Process& run, int w, int h)
    {
        return waitForWindow(run, [&](const Geometry& g) { return g.width == w && g.height == h; });
    }

    // The picture once it satisfies ready (or the last one after the time).
    Picture waitForPicture(WindowId w, const std::function<bool(const Picture&)>& ready)
    {
        return waitUntil([&] { return grab(screen.display(), w); }, ready, 30);
    }

    // The same for an area of the window.
    Picture waitForPicture(
        WindowId w, const Area& a, const std::function<bool(const Picture&)>& ready, double seconds)
    {
        return waitUntil(
            [&] { return grab(screen.display(), w, a.x, a.y, a.width, a.height); }, ready, seconds);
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

    // Shows an image larger than the screen, whose samples are level(x, y),
    // in a window whose size satisfies sized, and checks that the window
    // shows the image's top-left part with the overlay, one window pixel per
    // image pixel, down to the window's bottom-right corner. Returns the
    // window's size; the run ends with Escape.
    Geometry showLarge(const std::string& name, const std::function<bool(const Geometry&)>& sized,
        const std::function<int(int x, int y)>& level)
    {
        auto run = start({ name });
        const WindowId w = waitForWindow(*run, sized);
        EXPECT_NE(w, noWindow);
        if (w == noWindow)
            return {};
        const Geometry g = geometry(screen.display(), w);
        EXPECT_TRUE(sized(g)) << g.width << " x " << g.height;
        const std::vector<Area> areas = corners(g.width, g.height);
        // A huge window takes seconds to draw, more so on two cores.
        const Picture near = waitForPicture(
            w, areas[0],
            [&](const Picture& p) {
                return mismatches(p, 0, 0, level) == 0 && !textBands(p).empty();
            },
            120);
        EXPECT_FALSE(near.empty());
        EXPECT_EQ(mismatches(near, 0, 0, level), 0);
        EXPECT_FALSE(textBands(near).empty());
        // X reads only what lies on the screen: bring the far corner there.
        const Geometry s = screenGeometry(screen.display());
        move(screen.display(), w, s.width - g.width, s.height - g.height);
        const Area& a = areas[1];
        const Picture far = waitForPicture(
            w, a, [&](const Picture& p) { return mismatches(p, a.x, a.y, level) == 0; }, 120);
        EXPECT_FALSE(far.empty());
        EXPECT_EQ(mismatches(far, a.x, a.y, level), 0);
        EXPECT_TRUE(run->running());
        quit(*run, w);
        EXPECT_EQ(run->output(), "");
        return g;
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

// How many of a picture's pixels lie outside the levels allowed at the
// top-left corner (black beyond them), and by how much at most.
struct Difference {
    int pixels = 0, worst = 0;
};

Difference difference(const Picture& p, int w, int h, const std::vector<Levels>& levels)
{
    Difference d;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const Levels want = x < w && y < h ? levels[size_t(y) * w + x] : Levels{ 0, 0 };
            int worst = 0;
            for (int c = 0; c < 3; ++c) {
                const int level = p.at(x, y)[c];
                worst = std::max({ worst, want.low - level, level - want.high });
            }
            d.worst = std::max(d.worst, worst);
            d.pixels += worst > 0;
        }
    return d;
}

struct DepthCase {
    const char* name;
    int maxValue;
    bool text; // "P2", else "P5"
    int width;
    int top; // the largest sample; above maxValue to show clamping
};

std::ostream& operator<<(std::ostream& os, const DepthCase& c) { return os << c.name; }

const DepthCase depthCases[] = {
    { "Raw256", 256, false, 37, 256 },
    { "Text256", 256, true, 37, 256 },
    { "Raw1023", 1023, false, 61, 1023 },
    { "Text1023", 1023, true, 61, 1023 },
    { "Raw4095", 4095, false, 101, 4095 },
    { "Text4095", 4095, true, 101, 4095 },
    { "Raw65535", 65535, false, 129, 65535 },
    { "Text65535", 65535, true, 129, 65535 },
    // 8-bit images keep their levels exactly.
    { "Raw255", 255, false, 43, 255 },
    { "Text255", 255, true, 43, 255 },
    // Samples above the maximum value are white, not wrapped round.
    { "RawAboveMaximum", 1000, false, 53, 65535 },
    { "TextAboveMaximum", 1000, true, 53, 3000 },
};

class ViewerDepth : public ViewerWindow, public ::testing::WithParamInterface<DepthCase> { };

// Images 13 rows tall have no room for text, so every pixel is the image's.
TEST_P(ViewerDepth, SamplesShowAsLevelsOutOf255)
{
    const DepthCase& c = GetParam();
    const int w = c.width, h = 13;
    const std::vector<uint16_t> px = widePattern(w, h, c.top);
    if (c.text)
        writeP2(dir.file("d.pgm"), w, h, c.maxValue, px);
    else
        writeRawP5(dir.file("d.pgm"), w, h, c.maxValue, px);
    std::vector<Levels> levels(px.size());
    for (size_t i = 0; i < px.size(); ++i)
        levels[i] = shownLevels(px[i], c.maxValue);

    auto run = start({ "d.pgm" });
    const WindowId win = waitForWindow(*run, w, h);
    ASSERT_NE(win, noWindow);
    const Picture p = waitForPicture(
        win, [&](const Picture& q) { return difference(q, w, h, levels).pixels == 0; });
    ASSERT_EQ(p.width, w);
    const Difference d = difference(p, w, h, levels);
    EXPECT_EQ(d.pixels, 0) << "off by up to " << d.worst << " levels";
    quit(*run, win);
    EXPECT_EQ(run->output(), "");
}

INSTANTIATE_TEST_SUITE_P(Depths, ViewerDepth, ::testing::ValuesIn(depthCases),
    [](const ::testing::TestParamInfo<DepthCase>& info) { return std::string(info.param.name); });

// A wide image gets the window, overlay and keys of an 8-bit one: a black
// 16-bit image shows exactly as a black 8-bit one of the same name and size.
TEST_F(ViewerWindow, WideImageShowsAsAnEightBitOneDoes)
{
    const int w = 83, h = 47;
    Picture pictures[2];
    for (const bool wide : { false, true }) {
        SCOPED_TRACE(wide ? "wide" : "8-bit");
        writeRawP5(dir.file("z.pgm"), w, h, wide ? 65535 : 255, std::vector<uint16_t>(w * h));
        auto run = start({ "z.pgm" });
        const WindowId win = waitForWindow(*run, w, h);
        ASSERT_NE(win, noWindow);
        const Geometry g = geometry(screen.display(), win);
        EXPECT_EQ(g.x, 100);
        EXPECT_EQ(g.y, 100);
        EXPECT_EQ(title(screen.display(), win), "pgmview");
        pictures[wide] =
            waitForPicture(win, [](const Picture& q) { return textBands(q).size() == 3; });
        pressKey(screen.display(), win, XK_q);
        EXPECT_FALSE(waitFor([&] { return !run->running(); }, 0.3));
        quit(*run, win);
        EXPECT_EQ(run->output(), "");
    }
    ASSERT_EQ(textBands(pictures[0]).size(), 3u);
    EXPECT_TRUE(pictures[0] == pictures[1]);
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

// An image larger than X or OpenGL can show gets the largest window both can
// draw, which shows the image's top-left part as a smaller window does; one
// that is only larger than the screen keeps its own size. X keeps window
// sizes in 16 bits, so images 65537 pixels across or down tell the largest
// width and height; thin ones are cheap enough to write whole. The others are
// black files with a hole for a body (up to 1 GiB of pixels in the viewer),
// shown one at a time.
TEST_F(ViewerWindow, ImageBeyondTheDisplaysLimitsShowsItsTopLeftPart)
{
    const Geometry s = screenGeometry(screen.display());
    writeP5(dir.file("wide.pgm"), 65537, 50, pattern(65537, 50));
    const Geometry across = showLarge(
        "wide.pgm", [&](const Geometry& g) { return g.height == 50 && g.width > s.width; },
        patternLevel);
    writeP5(dir.file("tall.pgm"), 50, 65537, pattern(50, 65537));
    const Geometry down = showLarge(
        "tall.pgm", [&](const Geometry& g) { return g.width == 50 && g.height > s.height; },
        patternLevel);
    EXPECT_LE(across.width, 32767);
    EXPECT_LE(down.height, 32767);
    ASSERT_FALSE(HasFailure());

    struct Large {
        int w, h;
    };
    for (const Large c : { Large{ s.width + 220, s.height + 76 }, Large{ 65536, 50 },
             Large{ 16448, 16448 }, Large{ 32767, 32767 }, Large{ 65535, 16383 } }) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        const int w = std::min(c.w, across.width), h = std::min(c.h, down.height);
        const std::vector<Area> areas = corners(w, h);
        writeSparseP5(dir.file("large.pgm"), c.w, c.h, areas);
        const auto level = [&](int x, int y) {
            for (const Area& a : areas)
                if (a.holds(x, y))
                    return patternLevel(x, y);
            return 0;
        };
        showLarge(
            "large.pgm", [&](const Geometry& g) { return g.width == w && g.height == h; }, level);
    }
}

// The same for wide images, whose rows are twice as long in bytes: 65537 x 50
// and 50 x 65537 (6.5 MB each). Samples are level x 257 + 100 out of 65535,
// which show as the level; a byte swap would not.
TEST_F(ViewerWindow, WideImageBeyondTheDisplaysLimitsShowsItsTopLeftPart)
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
        const Geometry g = showLarge(
            c.name,
            [&](const Geometry& g) {
                return c.w > c.h ? g.height == 50 && g.width > s.width
                                 : g.width == 50 && g.height > s.height;
            },
            patternLevel);
        EXPECT_LE(std::max(g.width, g.height), 32767);
    }
}

// Another client (or the user) making the window larger than X and OpenGL
// can draw, as xdotool windowsize does, gets it back at the largest size that
// can be drawn, and the image stays at its place. Beyond that size llvmpipe
// crashed (32767 x 32767) or left the window black (16448 x 16448).
TEST_F(ViewerWindow, WindowResizedBeyondTheLimitsComesBackToTheLargestSize)
{
    const int w = 97, h = 50;
    const std::vector<unsigned char> px = pattern(w, h);
    writeP5(dir.file("r.pgm"), w, h, px);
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
