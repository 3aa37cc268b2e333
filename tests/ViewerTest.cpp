// The viewer end to end: the real pgmview binary in a window on a private X
// server, its console output, its pixels (8-bit and wide images), its text
// overlay, resizing and keys.
#include "Pgm.h"
#include "XHarness.h"
#include "support/Files.h"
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
using testsupport::TempDir;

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
    testsupport::writeFile(
        path, testsupport::plainPgm(w, h, maxValue, px, 17, "written by the viewer test") + "\n");
}

// A "P5" file made byte by byte, apart from the library's writer: one byte a
// sample up to maximum value 255, two above, most significant first.
void writeRawP5(
    const std::string& path, int w, int h, int maxValue, const std::vector<uint16_t>& samples)
{
    testsupport::writeFile(path, testsupport::rawPgm(w, h, maxValue, samples));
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

// The grey level a sample shows as: round(sample x 255 / maxValue), halves
// up, worked out from the remainder; white from the maximum value on. A
// maximum value of 0 or below leaves an (8-bit) sample as it stands.
int shownLevel(int sample, int maxValue)
{
    if (maxValue <= 0)
        return sample;
    if (sample >= maxValue)
        return 255;
    const long long product = 255LL * sample;
    const long long level = product / maxValue;
    return int(2 * (product - level * maxValue) >= maxValue ? level + 1 : level);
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
    // The name and the reason that standard error gives; any reason when
    // null (the library's own tests hold its wording).
    std::string shownName;
    const char* reason;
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

const char* const noSuchFile = "No such file or directory";

const ConsoleCase consoleCases[] = {
    { "NoArgumentNoDefaultImage", "./pgmview", {}, usage("./pgmview") + error, "kestrel.pgm",
        noSuchFile },
    { "TwoArguments", "/usr/bin/pgmview", { "a.pgm", "a.pgm" }, usage("/usr/bin/pgmview") + error,
        "kestrel.pgm", noSuchFile },
    { "OptionBeforePath", "pgmview", { "-iconic", "a.pgm" }, usage("pgmview") + error,
        "kestrel.pgm", noSuchFile },
    { "MissingFile", "pgmview", { "missing.pgm" }, error, "missing.pgm", noSuchFile },
    { "EmptyArgument", "pgmview", { "" }, error, "", noSuchFile },
    { "OptionAloneIsAPath", "pgmview", { "-geometry" }, error, "-geometry", noSuchFile },
    { "NotAnImage", "pgmview", { "notes.txt" }, error, "notes.txt", nullptr },
    { "ColourImage", "pgmview", { "colour.ppm" }, error, "colour.ppm",
        "not a PGM file: a PPM colour image (magic P6)" },
    { "PathOf512Characters", "pgmview", { path512 }, error, path512,
        "the name is longer than 511 bytes" },
    { "MaximumValueAbove65535", "pgmview", { "deep.pgm" }, error, "deep.pgm", nullptr },
    { "WideRasterEndsEarly", "pgmview", { "short16.pgm" }, error, "short16.pgm", nullptr },
    { "WideTextSampleOutOfRange", "pgmview", { "big16.pgm" }, error, "big16.pgm", nullptr },
    { "NoProgramName", "", {}, usage("pgmview") + error, "kestrel.pgm", noSuchFile },
    // Quoted as the tools quote names.
    { "NameWithAControlCharacter", "pgmview", { "a\nb.pgm" }, error, "'a'$'\\n''b.pgm'",
        noSuchFile },
};

class ViewerConsole : public ::testing::TestWithParam<ConsoleCase> { };

// Standard output holds the fixed error line; standard error says which
// file failed and why, as "pgmview: NAME: cannot read image: REASON".
TEST_P(ViewerConsole, PrintsExactlyAndFails)
{
    const ConsoleCase& c = GetParam();
    TempDir dir;
    writeP5(dir.file("a.pgm"), 3, 3, pattern(3, 3));
    testsupport::writeFile(dir.file("notes.txt"), "P3 not a grey map\n");
    testsupport::writeFile(dir.file("colour.ppm"), "P6\n1 1\n255\n\x10\x20\x30");
    testsupport::writeFile(dir.file("deep.pgm"), "P5\n1 1\n65536\n\x01\x00\x00\x00");
    testsupport::writeFile(dir.file("short16.pgm"), "P5\n2 2\n1023\n\x03\xff\x00\x01\x02");
    testsupport::writeFile(dir.file("big16.pgm"), "P2\n2 1\n1023\n7 65536\n");
    std::vector<std::string> argv = { c.program };
    const std::string longName = longPath(dir, 512);
    for (const std::string& a : c.args)
        argv.push_back(a == path512 ? longName : a);
    // No server: no window may be needed.
    Process run(viewer, argv, dir.path(), ":31999", Extras{ {}, true });
    EXPECT_EQ(run.wait(30), 1);
    EXPECT_EQ(run.output(), c.output);
    const std::string start =
        "pgmview: " + (c.shownName == path512 ? longName : c.shownName) + ": cannot read image: ";
    const std::string& errors = run.errors();
    if (c.reason) {
        EXPECT_EQ(errors, start + c.reason + "\n");
    } else {
        EXPECT_EQ(errors.compare(0, start.size(), start), 0) << errors;
        EXPECT_GT(errors.size(), start.size() + 1) << "no reason";
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    }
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

// One frame as PGMVIEW_TRACE_FRAMES reports it on standard error: the part
// of the image drawn, as WIDTHxHEIGHT+X+Y, and the overlay lines.
struct Frame {
    std::string drawn;
    std::vector<std::string> lines;
};

std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(text.substr(at, end - at));
    return lines;
}

// The frames reported so far, in order.
std::vector<Frame> frames(const std::string& errors)
{
    std::vector<Frame> all;
    for (const std::string& line : splitLines(errors)) {
        if (line.compare(0, 6, "frame\t") != 0)
            continue;
        Frame f;
        size_t at = 6;
        for (size_t end = 0; end != std::string::npos; at = end + 1) {
            end = line.find('\t', at);
            const std::string field = line.substr(at, end - at);
            if (f.drawn.empty())
                f.drawn = field;
            else
                f.lines.push_back(field);
        }
        all.push_back(f);
    }
    return all;
}

// The lines of standard error that are not frames.
std::vector<std::string> messages(const std::string& errors)
{
    std::vector<std::string> found;
    for (const std::string& line : splitLines(errors))
        if (line.compare(0, 6, "frame\t") != 0)
            found.push_back(line);
    return found;
}

std::string drawn(int w, int h, int x, int y)
{
    return std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x) + "+" +
        std::to_string(y);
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

    // The same with standard error captured and every frame written there
    // (PGMVIEW_TRACE_FRAMES).
    std::unique_ptr<Process> startTraced(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv = { "pgmview" };
        argv.insert(argv.end(), args.begin(), args.end());
        return std::make_unique<Process>(viewer, argv, dir.path(), screen.name(), tracing());
    }

    static Extras tracing() { return Extras{ { { "PGMVIEW_TRACE_FRAMES", "1" } }, true }; }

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

    // The last frame once there are more than after of them and it satisfies
    // ready; the last one, or none, after the time.
    Frame waitForFrame(Process& run, size_t after, const std::function<bool(const Frame&)>& ready)
    {
        Frame last;
        waitFor(
            [&] {
                const std::vector<Frame> all = frames(run.errors());
                if (all.size() <= after)
                    return false;
                last = all.back();
                return ready(last);
            },
            30);
        return last;
    }

    size_t frameCount(Process& run) { return frames(run.errors()).size(); }

    // Writes a pattern (testsupport::pattern) of w x h pixels as name in dir;
    // its samples.
    std::vector<unsigned char> writePattern(const std::string& name, int w, int h)
    {
        std::vector<unsigned char> px = pattern(w, h);
        writeP5(dir.file(name), w, h, px);
        return px;
    }

    // Types the key (one that redraws) and returns the frame drawn after it.
    Frame redrawOn(Process& run, WindowId w, unsigned long keysym)
    {
        const size_t before = frameCount(run);
        pressKey(screen.display(), w, keysym);
        return waitForFrame(run, before, [](const Frame&) { return true; });
    }

    // Whether the run's standard error gets the message line in time.
    bool waitForMessage(Process& run, const std::string& line)
    {
        return waitFor(
            [&] {
                const std::vector<std::string> m = messages(run.errors());
                return std::find(m.begin(), m.end(), line) != m.end();
            },
            30);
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

// How many of a picture's pixels differ from the given levels at the
// top-left corner (black beyond them), and by how much at most; white text
// pixels count too.
struct Difference {
    int pixels = 0, worst = 0;
};

Difference difference(const Picture& p, int w, int h, const std::vector<int>& levels)
{
    Difference d;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const int want = x < w && y < h ? levels[size_t(y) * w + x] : 0;
            int worst = 0;
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(p.at(x, y)[c] - want));
            d.worst = std::max(d.worst, worst);
            d.pixels += worst > 0;
        }
    return d;
}

template <class Sample>
std::vector<int> shownLevels(const std::vector<Sample>& samples, int maxValue)
{
    std::vector<int> levels(samples.size());
    for (size_t i = 0; i < samples.size(); ++i)
        levels[i] = shownLevel(samples[i], maxValue);
    return levels;
}

// A file with maximum value 15 shows 15 as white and 5 as 85 of 255 (a
// fifth of 8-bit files have a maximum value below 255).
TEST_F(ViewerWindow, LowMaximumValueShowsItsMaximumAsWhite)
{
    std::vector<unsigned char> px(23 * 9);
    for (size_t i = 0; i < px.size(); ++i)
        px[i] = static_cast<unsigned char>(i % 16);
    writeP2(dir.file("dim.pgm"), 23, 9, 15, px);
    const std::vector<int> levels = shownLevels(px, 15);
    auto run = start({ "dim.pgm" });
    const WindowId w = waitForWindow(*run, 23, 9);
    ASSERT_NE(w, noWindow);
    const Picture p = waitForPicture(
        w, [&](const Picture& q) { return difference(q, 23, 9, levels).pixels == 0; });
    EXPECT_EQ(difference(p, 23, 9, levels).pixels, 0);
    EXPECT_TRUE(p.isGrey(15, 0, 255));
    EXPECT_TRUE(p.isGrey(5, 0, 85));
    quit(*run, w);
}

struct DepthCase {
    const char* name;
    int maxValue;
    bool text; // "P2", else "P5"
    int width;
    int top; // the largest sample; above maxValue to show clamping
};

std::ostream& operator<<(std::ostream& os, const DepthCase& c) { return os << c.name; }

// Every maximum value shows white at the maximum, in both encodings; the
// largest sample lies above the maximum value where it can, to show that it
// is white too.
const DepthCase depthCases[] = {
    { "Raw1", 1, false, 31, 1 },
    { "Text1", 1, true, 31, 7 },
    { "Raw15", 15, false, 37, 255 },
    { "Text15", 15, true, 37, 15 },
    { "Raw100", 100, false, 41, 100 },
    { "Text100", 100, true, 41, 255 },
    { "Raw255", 255, false, 43, 255 },
    { "Text255", 255, true, 43, 255 },
    { "Raw256", 256, false, 37, 256 },
    { "Text256", 256, true, 37, 256 },
    { "Raw1023", 1023, false, 61, 1023 },
    { "Text1023", 1023, true, 61, 1023 },
    { "Raw4095", 4095, false, 101, 4095 },
    { "Text4095", 4095, true, 101, 4095 },
    { "Raw65535", 65535, false, 129, 65535 },
    { "Text65535", 65535, true, 129, 65535 },
    { "RawAboveMaximum", 1000, false, 53, 65535 },
    { "TextAboveMaximum", 1000, true, 53, 3000 },
    // A maximum value of 0 leaves the samples as they stand.
    { "RawMaximum0", 0, false, 47, 255 },
    { "TextMaximum0", 0, true, 47, 255 },
};

class ViewerDepth : public ViewerWindow, public ::testing::WithParamInterface<DepthCase> { };

// Images 13 rows tall have no room for text, so every pixel is the image's.
TEST_P(ViewerDepth, MaximumValueShowsWhite)
{
    const DepthCase& c = GetParam();
    const int w = c.width, h = 13;
    const std::vector<uint16_t> px = widePattern(w, h, c.top);
    if (c.text)
        writeP2(dir.file("d.pgm"), w, h, c.maxValue, px);
    else
        writeRawP5(dir.file("d.pgm"), w, h, c.maxValue, px);
    const std::vector<int> levels = shownLevels(px, c.maxValue);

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
    for (const unsigned long key : { XK_q, XK_space, XK_Return, XK_Left, XK_F1, XK_Right, XK_Down,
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

// ---------------------------------------------------------------------------
// The view: pan, the pointer line, the stretch, reload; piped images and
// images without pixels.

// A window of 120 x 90 over an image of 300 x 200 shows the part at the pan
// offset, one window pixel per image pixel, handed to OpenGL as one part of
// the window's size. The keys move it by 16 (a tenth of the window is less),
// Page Up/Down by the window's height, and never past the edges (180, 110).
TEST_F(ViewerWindow, PanKeysShowEveryPartOfALargerImage)
{
    writeP5(dir.file("p.pgm"), 300, 200, pattern(300, 200));
    auto run = startTraced({ "p.pgm" });
    const WindowId w = waitForWindow(*run, 300, 200);
    ASSERT_NE(w, noWindow);
    resize(screen.display(), w, 120, 90);
    ASSERT_EQ(waitForWindow(*run, 120, 90), w);
    struct Stop {
        unsigned long key;
        int x, y;
        const char* name;
    };
    const Stop stops[] = {
        { 0, 0, 0, "start" },
        { XK_Right, 16, 0, "Right" },
        { XK_Down, 16, 16, "Down" },
        { XK_End, 180, 110, "End" },
        { XK_Right, 180, 110, "Right at the right edge" },
        { XK_Down, 180, 110, "Down at the bottom edge" },
        { XK_Left, 164, 110, "Left" },
        { XK_Home, 0, 0, "Home" },
        { XK_Left, 0, 0, "Left at the left edge" },
        { XK_Up, 0, 0, "Up at the top edge" },
        { XK_Next, 0, 90, "Page Down" },
        { XK_Next, 0, 110, "Page Down to the bottom edge" },
        { XK_Prior, 0, 20, "Page Up" },
    };
    for (const Stop& stop : stops) {
        SCOPED_TRACE(stop.name);
        const size_t before = stop.key ? frameCount(*run) : 0;
        if (stop.key) {
            pressKey(screen.display(), w, stop.key);
            // A character key redraws: its frame shows what the key before
            // it did, whether or not that key redrew.
            pressKey(screen.display(), w, XK_q);
        }
        const std::string want = drawn(120, 90, stop.x, stop.y);
        EXPECT_EQ(waitForFrame(*run, before, [&](const Frame& f) { return f.drawn == want; }).drawn,
            want);
        const Picture p = waitForPicture(
            w, [&](const Picture& q) { return mismatches(q, stop.x, stop.y, patternLevel) == 0; });
        EXPECT_EQ(mismatches(p, stop.x, stop.y, patternLevel), 0);
    }
    quit(*run, w);
    EXPECT_EQ(run->output(), "");
}

// The left button drags the image along with the pointer, within the edges.
TEST_F(ViewerWindow, DraggingPansTheImage)
{
    const std::vector<unsigned char> px = writePattern("p.pgm", 300, 200);
    auto run = startTraced({ "p.pgm" });
    const WindowId w = waitForWindow(*run, 300, 200);
    ASSERT_NE(w, noWindow);
    resize(screen.display(), w, 120, 90);
    ASSERT_EQ(waitForWindow(*run, 120, 90), w);
    Display* d = screen.display();
    const auto showsPartAt = [&](int x, int y) {
        const std::string want = drawn(120, 90, x, y);
        EXPECT_EQ(
            waitForFrame(*run, 0, [&](const Frame& f) { return f.drawn == want; }).drawn, want);
        const Picture p = waitForPicture(
            w, [&](const Picture& q) { return mismatches(q, x, y, patternLevel) == 0; });
        EXPECT_EQ(mismatches(p, x, y, patternLevel), 0) << x << ", " << y;
    };
    movePointer(d, w, 100, 80);
    pressButton(d, 1);
    movePointer(d, w, 40, 30);
    showsPartAt(60, 50);
    movePointer(d, w, 10, 5);
    showsPartAt(90, 75);
    releaseButton(d, 1);
    // Without the button the pointer only moves: the pointer line shows the
    // pixel under it, at the same offset.
    movePointer(d, w, 100, 80);
    const std::string under = "x 190  y 155: " + std::to_string(px[155 * 300 + 190]);
    const Frame f = waitForFrame(
        *run, 0, [&](const Frame& f) { return f.lines.size() == 4 && f.lines[3] == under; });
    EXPECT_EQ(f.drawn, drawn(120, 90, 90, 75));
    // Far past the edges, the view stops at them.
    pressButton(d, 1);
    movePointer(d, w, -400, -400);
    showsPartAt(180, 110);
    movePointer(d, w, 500, 500);
    showsPartAt(0, 0);
    releaseButton(d, 1);
    quit(*run, w);
}

// While the pointer is over the image a fourth line under the three gives
// the pixel's coordinates, pan included, and its stored sample; it goes when
// the pointer leaves the window.
TEST_F(ViewerWindow, PointerLineShowsThePixelUnderThePointer)
{
    const int w = 150, h = 100;
    const std::vector<unsigned char> px = writePattern("t.pgm", w, h);
    auto run = startTraced({ "t.pgm" });
    const WindowId win = waitForWindow(*run, w, h);
    ASSERT_NE(win, noWindow);
    Display* d = screen.display();
    const auto lineFor = [&](int x, int y) {
        return "x " + std::to_string(x) + "  y " + std::to_string(y) + ": " +
            std::to_string(px[size_t(y) * w + x]);
    };
    movePointer(d, win, 37, 50);
    const Frame f = waitForFrame(*run, 0, [&](const Frame& f) { return f.lines.size() == 4; });
    EXPECT_EQ(f.lines,
        (std::vector<std::string>{ "Name: t.pgm", "Width: 150", "Height: 100", lineFor(37, 50) }));
    EXPECT_EQ(f.drawn, drawn(w, h, 0, 0));
    // In the same font and colour, 14 rows under the third.
    const std::vector<TextBand> bands =
        textBands(waitForPicture(win, [](const Picture& q) { return textBands(q).size() == 4; }));
    ASSERT_EQ(bands.size(), 4u);
    EXPECT_EQ(bands[3].top, 14 * 4 - 9);
    EXPECT_GE(bands[3].left, 1);
    EXPECT_EQ(bands[3].bottom - bands[3].top, bands[2].bottom - bands[2].top);

    // Pan included: at End in a 120 x 90 window the offset is (30, 10).
    resize(d, win, 120, 90);
    ASSERT_EQ(waitForWindow(*run, 120, 90), win);
    pressKey(d, win, XK_End);
    const std::string panned = lineFor(67, 60);
    EXPECT_EQ(waitForFrame(*run, 0,
                  [&](const Frame& f) { return f.lines.size() == 4 && f.lines[3] == panned; })
                  .drawn,
        drawn(120, 90, 30, 10));

    movePointer(d, win, -20, -20);
    EXPECT_EQ(
        waitForFrame(*run, 0, [](const Frame& f) { return f.lines.size() == 3; }).lines.size(), 3u);
    quit(*run, win);
}

// A window that opens under a still pointer is entered without a position:
// no line until the pointer moves, and then the right one.
TEST_F(ViewerWindow, PointerLineWaitsForThePointerToMove)
{
    const std::vector<unsigned char> px = writePattern("t.pgm", 150, 100);
    Display* d = screen.display();
    movePointerOnScreen(d, 100 + 60, 100 + 70);
    auto run = startTraced({ "t.pgm" });
    const WindowId win = waitForWindow(*run, 150, 100);
    ASSERT_NE(win, noWindow);
    ASSERT_EQ(geometry(d, win).x, 100);
    waitForFrame(*run, 0, [](const Frame&) { return true; });
    EXPECT_EQ(redrawOn(*run, win, XK_q).lines.size(), 3u);
    movePointer(d, win, 61, 70);
    const std::string line = "x 61  y 70: " + std::to_string(px[70 * 150 + 61]);
    EXPECT_EQ(waitForFrame(*run, 0,
                  [&](const Frame& f) { return f.lines.size() == 4 && f.lines[3] == line; })
                  .lines.back(),
        line);
    quit(*run, win);
}

// A wide image's line gives the 16-bit sample as stored, not the grey shown.
// Beside the image the line goes, and moving the pointer there redraws
// nothing.
TEST_F(ViewerWindow, PointerLineOfAWideImageGivesTheStoredSample)
{
    const int w = 90, h = 70;
    std::vector<uint16_t> px(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            px[size_t(y) * w + x] = static_cast<uint16_t>(2000 + 37 * x + 101 * y);
    writeRawP5(dir.file("w.pgm"), w, h, 65535, px);
    auto run = startTraced({ "w.pgm" });
    const WindowId win = waitForWindow(*run, w, h);
    ASSERT_NE(win, noWindow);
    Display* d = screen.display();
    movePointer(d, win, 25, 40);
    EXPECT_EQ(waitForFrame(*run, 0, [](const Frame& f) { return f.lines.size() == 4; }).lines,
        (std::vector<std::string>{ "Name: w.pgm", "Width: 90", "Height: 70", "x 25  y 40: 6965" }));

    resize(d, win, 200, 150);
    ASSERT_EQ(waitForWindow(*run, 200, 150), win);
    movePointer(d, win, 150, 30);
    const Frame beside = waitForFrame(*run, 0, [](const Frame& f) { return f.lines.size() == 3; });
    EXPECT_EQ(beside.lines.size(), 3u);
    EXPECT_EQ(beside.drawn, drawn(w, h, 0, 0));
    const size_t count = frameCount(*run);
    for (const int x : { 160, 170, 199 })
        movePointer(d, win, x, 100);
    EXPECT_FALSE(waitFor([&] { return frameCount(*run) > count; }, 0.3))
        << "moving the pointer beside the image redrew";
    movePointer(d, win, 89, 69);
    EXPECT_EQ(
        waitForFrame(*run, count, [](const Frame& f) { return f.lines.size() == 4; }).lines[3],
        "x 89  y 69: 12262");
    quit(*run, win);
}

// F2 shows the image's smallest..largest sample as black..white and F2 again
// returns to the maximum-value rule; a flat image shows the same under both.
// Images 13 rows tall have no room for text.
TEST_F(ViewerWindow, StretchTogglesWithF2)
{
    struct StretchCase {
        const char* name;
        int maxValue;
        int low, span; // samples low .. low + span
    };
    for (const StretchCase c : { StretchCase{ "8-bit 100..140", 255, 100, 40 },
             StretchCase{ "wide 1000..2000", 65535, 1000, 1000 },
             StretchCase{ "flat", 100, 77, 0 } }) {
        SCOPED_TRACE(c.name);
        const int w = 61, h = 13;
        std::vector<uint16_t> px(size_t(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                px[size_t(y) * w + x] =
                    static_cast<uint16_t>(c.low + (c.span ? (x * 13 + y * 71) % (c.span + 1) : 0));
        px.front() = static_cast<uint16_t>(c.low);
        px.back() = static_cast<uint16_t>(c.low + c.span);
        writeRawP5(dir.file("s.pgm"), w, h, c.maxValue, px);
        const std::vector<int> plain = shownLevels(px, c.maxValue);
        std::vector<int> stretched = plain;
        if (c.span)
            for (size_t i = 0; i < px.size(); ++i)
                stretched[i] = shownLevel(px[i] - c.low, c.span);

        auto run = startTraced({ "s.pgm" });
        const WindowId win = waitForWindow(*run, w, h);
        ASSERT_NE(win, noWindow);
        // As read, after F2, after F2 again.
        const std::vector<int>* steps[] = { &plain, &stretched, &plain };
        for (int step = 0; step < 3; ++step) {
            if (step > 0) {
                redrawOn(*run, win, XK_F2);
            }
            const std::vector<int>& levels = *steps[step];
            const Picture p = waitForPicture(
                win, [&](const Picture& q) { return difference(q, w, h, levels).pixels == 0; });
            EXPECT_EQ(difference(p, w, h, levels).pixels, 0) << "step " << step;
        }
        quit(*run, win);
    }
}

// The levels that samples show as under the stretch of their smallest to
// largest: an image's levels stretched are those of its samples stretched.
std::vector<int> stretchedLevels(const std::vector<unsigned char>& levels)
{
    const auto range = std::minmax_element(levels.begin(), levels.end());
    const int low = *range.first, high = *range.second;
    std::vector<int> shown(levels.size());
    for (size_t i = 0; i < levels.size(); ++i)
        shown[i] = shownLevel(levels[i] - low, high - low);
    return shown;
}

// F5 reads the file again: the new image with its size and overlay, the
// view back at the top-left corner without stretch; a file that no longer
// reads leaves the image shown, with the reason on standard error.
TEST_F(ViewerWindow, ReloadShowsTheFileAsItIsNow)
{
    writeP5(dir.file("r.pgm"), 200, 150, pattern(200, 150));
    auto run = startTraced({ "r.pgm" });
    const WindowId win = waitForWindow(*run, 200, 150);
    ASSERT_NE(win, noWindow);
    Display* d = screen.display();
    resize(d, win, 100, 80);
    ASSERT_EQ(waitForWindow(*run, 100, 80), win);
    pressKey(d, win, XK_End);
    pressKey(d, win, XK_F2);
    EXPECT_EQ(
        waitForFrame(*run, 0, [](const Frame& f) { return f.drawn == "100x80+100+70"; }).drawn,
        "100x80+100+70");

    // A wide image, smaller: samples level x 257 + 100 show as the level;
    // stretched they would not.
    struct Next {
        int w, h;
        bool wide;
    };
    for (const Next n : { Next{ 90, 70, true }, Next{ 130, 60, false } }) {
        SCOPED_TRACE(std::to_string(n.w) + " x " + std::to_string(n.h));
        const std::vector<unsigned char> px = pattern(n.w, n.h);
        if (n.wide) {
            std::vector<uint16_t> deep(px.size());
            for (size_t i = 0; i < px.size(); ++i)
                deep[i] = static_cast<uint16_t>(px[i] * 257 + 100);
            writeRawP5(dir.file("r.pgm"), n.w, n.h, 65535, deep);
        } else {
            writeP5(dir.file("r.pgm"), n.w, n.h, px);
        }
        pressKey(d, win, XK_F5);
        ASSERT_EQ(waitForWindow(*run, n.w, n.h), win);
        const std::vector<std::string> lines = { "Name: r.pgm", "Width: " + std::to_string(n.w),
            "Height: " + std::to_string(n.h) };
        const std::string whole = drawn(n.w, n.h, 0, 0);
        const Frame f = waitForFrame(
            *run, 0, [&](const Frame& f) { return f.lines == lines && f.drawn == whole; });
        EXPECT_EQ(f.lines, lines);
        EXPECT_EQ(f.drawn, whole);
        const Picture p =
            waitForPicture(win, [&](const Picture& q) { return mismatches(q, n.w, n.h, px) == 0; });
        EXPECT_EQ(mismatches(p, n.w, n.h, px), 0);

        if (!n.wide)
            continue;
        // The stretch starts off again: F2 turns it on, F2 again off. (Text
        // pixels are not compared.)
        const std::vector<int> stretched = stretchedLevels(px);
        const auto stretchedAt = [&](int x, int y) {
            return x < n.w && y < n.h ? stretched[size_t(y) * n.w + x] : 0;
        };
        pressKey(d, win, XK_F2);
        const Picture on = waitForPicture(
            win, [&](const Picture& q) { return mismatches(q, 0, 0, stretchedAt) == 0; });
        EXPECT_EQ(mismatches(on, 0, 0, stretchedAt), 0);
        pressKey(d, win, XK_F2);
        const Picture off =
            waitForPicture(win, [&](const Picture& q) { return mismatches(q, n.w, n.h, px) == 0; });
        EXPECT_EQ(mismatches(off, n.w, n.h, px), 0);

        // Not a grey map any more: the wide image stays.
        testsupport::writeFile(dir.file("r.pgm"), "P6\n1 1\n255\n\x10\x20\x30");
        pressKey(d, win, XK_F5);
        const std::string reason =
            "pgmview: r.pgm: cannot read image: not a PGM file: a PPM colour image (magic P6)";
        EXPECT_TRUE(waitForMessage(*run, reason)) << run->errors();
        EXPECT_EQ(redrawOn(*run, win, XK_q).lines, lines);
        EXPECT_EQ(mismatches(grab(d, win), n.w, n.h, px), 0);
        EXPECT_TRUE(run->running());
    }
    quit(*run, win);
    EXPECT_EQ(run->output(), "");
    EXPECT_EQ(messages(run->errors()).size(), 1u) << run->errors();
}

// Whether the image library reads a pipe by its name: the piped-image tests
// are skipped until it does (the one-pass stream reading of Image::readImage).
bool libraryReadsStreams()
{
    static const bool reads = [] {
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        const std::string image = "P5 2 1 255\n\x01\x02";
        const bool written = write(fds[1], image.data(), image.size()) == ssize_t(image.size());
        close(fds[1]);
        Image::Pgm narrow;
        Image::Pgm16 wide;
        Image::PgmHeader header;
        Image::ReadError error;
        const std::string name = "/dev/fd/" + std::to_string(fds[0]);
        const bool read = written && Image::readImage(name.c_str(), narrow, wide, header, error);
        close(fds[0]);
        return read && narrow.getWidth() == 2;
    }();
    return reads;
}

struct PipeCase {
    const char* name;
    const char* how; // "stdin", "fifo" or "substitution"
    int maxValue;
    bool text;
};

std::ostream& operator<<(std::ostream& os, const PipeCase& c) { return os << c.name; }

const PipeCase pipeCases[] = {
    { "DevStdin", "stdin", 255, false },
    { "Fifo", "fifo", 4095, false },
    { "ProcessSubstitution", "substitution", 100, true },
};

class ViewerPipe : public ViewerWindow, public ::testing::WithParamInterface<PipeCase> { };

// An image piped in shows as the same file does; F5 keeps it and says why.
TEST_P(ViewerPipe, PipedImageShowsAndStays)
{
    if (!libraryReadsStreams())
        GTEST_SKIP() << "the image library does not read pipes yet";
    const PipeCase& c = GetParam();
    const int w = 41, h = 13;
    const std::vector<uint16_t> px = widePattern(w, h, c.maxValue);
    if (c.text)
        writeP2(dir.file("i.pgm"), w, h, c.maxValue, px);
    else
        writeRawP5(dir.file("i.pgm"), w, h, c.maxValue, px);
    const std::string how = c.how;
    std::unique_ptr<Process> run;
    std::string name = "i.fifo";
    if (how == "stdin") {
        run = std::make_unique<Process>("/bin/sh",
            std::vector<std::string>{
                "sh", "-c", "cat \"$1\" | exec \"$0\" /dev/stdin", viewer, "i.pgm" },
            dir.path(), screen.name(), tracing());
        name = "/dev/stdin";
    } else if (how == "substitution") {
        run = std::make_unique<Process>("/bin/bash",
            std::vector<std::string>{ "bash", "-c", "exec \"$0\" <(cat \"$1\")", viewer, "i.pgm" },
            dir.path(), screen.name(), tracing());
        name = "";
    } else {
        ASSERT_EQ(mkfifo(dir.file(name).c_str(), 0600), 0);
        run = startTraced({ name });
        // Opens once the viewer opens the FIFO for reading.
        int fd = -1;
        ASSERT_TRUE(waitFor(
            [&] {
                fd = open(dir.file(name).c_str(), O_WRONLY | O_NONBLOCK);
                return fd >= 0 || !run->running();
            },
            30));
        ASSERT_GE(fd, 0);
        const std::string bytes = testsupport::readFile(dir.file("i.pgm"));
        ASSERT_EQ(fcntl(fd, F_SETFL, 0), 0);
        EXPECT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
        close(fd);
    }
    const WindowId win = waitForWindow(*run, w, h);
    ASSERT_NE(win, noWindow) << run->errors();
    const std::vector<int> levels = shownLevels(px, c.maxValue);
    const Picture p = waitForPicture(
        win, [&](const Picture& q) { return difference(q, w, h, levels).pixels == 0; });
    EXPECT_EQ(difference(p, w, h, levels).pixels, 0);
    const Frame f = waitForFrame(*run, 0, [](const Frame&) { return true; });
    ASSERT_FALSE(f.lines.empty());
    if (name.empty()) // /dev/fd/N, N as bash chose it
        name = f.lines[0].substr(std::string("Name: ").size());
    EXPECT_EQ(f.lines[0], "Name: " + name);

    pressKey(screen.display(), win, XK_F5);
    const std::string kept = "pgmview: " + name +
        ": not reloaded: a pipe or other stream can be read only once; the image shown stays";
    EXPECT_TRUE(waitForMessage(*run, kept)) << run->errors();
    redrawOn(*run, win, XK_q);
    EXPECT_EQ(difference(grab(screen.display(), win), w, h, levels).pixels, 0);
    quit(*run, win);
}

INSTANTIATE_TEST_SUITE_P(Pipes, ViewerPipe, ::testing::ValuesIn(pipeCases),
    [](const ::testing::TestParamInfo<PipeCase>& info) { return std::string(info.param.name); });

// An image without pixels (0 x N, N x 0) gets a window just large enough for
// its three lines, in the places they have in any window.
TEST_F(ViewerWindow, ImageWithoutPixelsShowsItsThreeLines)
{
    struct Empty {
        int w, h, maxValue;
    };
    for (const Empty c : { Empty{ 0, 17, 255 }, Empty{ 23, 0, 15 }, Empty{ 0, 0, 1023 } }) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        testsupport::writeFile(dir.file("e.pgm"),
            "P5 " + std::to_string(c.w) + " " + std::to_string(c.h) + " " +
                std::to_string(c.maxValue) + "\n");
        const std::vector<std::string> lines = { "Name: e.pgm", "Width: " + std::to_string(c.w),
            "Height: " + std::to_string(c.h) };
        size_t longest = 0;
        for (const std::string& l : lines)
            longest = std::max(longest, l.size());
        const int width = int(8 * longest + 2), height = 46;
        auto run = startTraced({ "e.pgm" });
        const WindowId win = waitForWindow(*run, width, height);
        ASSERT_NE(win, noWindow);
        EXPECT_EQ(waitForFrame(*run, 0, [](const Frame&) { return true; }).lines, lines);
        const std::vector<TextBand> bands = textBands(
            waitForPicture(win, [](const Picture& q) { return textBands(q).size() == 3; }));
        ASSERT_EQ(bands.size(), 3u);
        for (size_t k = 0; k < 3; ++k) {
            EXPECT_EQ(bands[k].top, int(14 * (k + 1)) - 9) << "line " << k + 1;
            EXPECT_GE(bands[k].left, 1);
        }
        quit(*run, win);
        EXPECT_EQ(run->output(), "");
    }
}

} // namespace
