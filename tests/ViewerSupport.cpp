// The viewer tests' shared support (ViewerSupport.h).
#include "ViewerSupport.h"

#include "Pgm.h"

#include <X11/keysym.h>

#include <algorithm>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace viewertest {

std::string usage(const std::string& program)
{
    return "Usage: " + program + " <image-file>\n\nUse default image \"kestrel.pgm\"\n";
}

void writeP5(const std::string& path, int w, int h, const std::vector<unsigned char>& px)
{
    // ASSERT_TRUE needs a void function and leaves only this helper, so after a failed save the
    // calling test records the failure but still goes on.
    ASSERT_TRUE(Image::Pgm::save(path.c_str(), w, h, px.data()));
}

void writeRawP5(
    const std::string& path, int w, int h, int maxValue, const std::vector<uint16_t>& samples)
{
    testsupport::writeFile(path, testsupport::rawPgm(w, h, maxValue, samples));
}

// The 64-bit sums are reduced modulo top + 1, which keeps each sample in 0 to top. With top 4095,
// the sample at x 1, y 0 is 7919 % 4096 = 3823. The image needs at least one pixel, as the first
// and last samples are then overwritten; in a one-pixel image the final 0 wins.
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

int shownLevel(int sample, int maxValue)
{
    if (maxValue <= 0)
        return sample;
    // Taking samples above the maximum here as well keeps the scaled result from going past 255.
    if (sample >= maxValue)
        return 255;
    const long long product = 255LL * sample;
    const long long level = product / maxValue;
    // The remainder is doubled and compared, so no floating point is involved. Sample 1000 of
    // 4095: 255000 / 4095 is 62, remainder 1110, and 2220 is below 4095, so 62 stays. Sample 1 of
    // 510: level 0, remainder 255, and 510 reaches 510, so it becomes 1.
    return int(2 * (product - level * maxValue) >= maxValue ? level + 1 : level);
}

std::vector<Area> corners(int w, int h)
{
    // A window smaller than this block yields areas clipped to its size, which may overlap or
    // coincide: 100 x 50 gives the whole window twice. For 1000 x 700 the second area starts at
    // 800,636. showLarge relies on the order, top-left first.
    const int cw = std::min(w, 200), ch = std::min(h, 64);
    return { { 0, 0, cw, ch }, { w - cw, h - ch, cw, ch } };
}

void writeSparseP5(const std::string& path, int w, int h, const std::vector<Area>& areas)
{
    const std::string header = "P5\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    EXPECT_EQ(write(fd, header.data(), header.size()), ssize_t(header.size()));
    // Extending the file to its full length leaves a gap that reads as zero bytes, which are black
    // samples. O_TRUNC above matters for this, since pixels of an earlier file of that name would
    // otherwise show through.
    EXPECT_EQ(ftruncate(fd, off_t(header.size() + size_t(w) * h)), 0);
    for (const Area& a : areas)
        for (int y = a.y; y < a.y + a.height; ++y) {
            std::vector<unsigned char> row(size_t(a.width));
            for (int x = a.x; x < a.x + a.width; ++x)
                row[size_t(x - a.x)] = static_cast<unsigned char>(patternLevel(x, y));
            // Rows follow one another without padding, so an area must lie inside the image: one
            // too wide would spill into the next row. The product is taken in size_t because a
            // huge image's offsets can pass the range of int.
            const off_t at = off_t(header.size() + size_t(y) * w + size_t(a.x));
            EXPECT_EQ(pwrite(fd, row.data(), row.size(), at), ssize_t(row.size()));
        }
    close(fd);
}

std::string longPath(const TempDir& dir, size_t n)
{
    std::string path;
    while (path.size() + 101 < n) {
        path += std::string(99, 'd') + "/";
        // Each directory is made before the next one is appended, so its parent is there. Many
        // 99-character names make the whole path long while each single name stays well below the
        // usual limit of 255.
        mkdir(dir.file(path).c_str(), 0755);
    }
    path += std::string(n - path.size() - 4, 'f') + ".pgm";
    const std::vector<unsigned char> px = pattern(4, 4);
    EXPECT_TRUE(Image::Pgm::save(dir.file(path).c_str(), 4, 4, px.data())) << path;
    return path;
}

bool isWhite(const Picture& p, int x, int y) { return p.isGrey(x, y, 255); }

bool isOutline(const Picture& p, int x, int y)
{
    if (!p.isGrey(x, y, 0))
        return false;
    // On the edge it may outline glyph pixels beyond it, cut off.
    if (x == 0 || y == 0 || x == p.width - 1 || y == p.height - 1)
        return true;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const int nx = x + dx, ny = y + dy;
            if ((dx || dy) && nx >= 0 && ny >= 0 && nx < p.width && ny < p.height &&
                isWhite(p, nx, ny))
                return true;
        }
    // Black with no white neighbour is taken as image content, so a pixel that is wrongly black
    // still counts as a mismatch.
    return false;
}

// Consecutive rows with white pixels merge into one band, and a row without any closes it: white
// in rows 3 to 5 and in row 8 gives bands 3-5 and 8-8. White pixels of the image itself count just
// like text.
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
        // The reference is taken only after the push_back, which may move the bands in memory.
        TextBand& b = bands.back();
        b.bottom = y;
        b.left = std::min(b.left, left);
        b.right = std::max(b.right, right);
    }
    return bands;
}

// Pixel (x, y) of the picture is compared with level(x0 + x, y0 + y), so a grab of a far corner is
// checked in the coordinates of the whole. A picture without pixels gives 0, which is why callers
// test for an empty one separately.
int mismatches(const Picture& p, int x0, int y0, const std::function<int(int x, int y)>& level)
{
    int bad = 0;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            if (!p.isGrey(x, y, level(x0 + x, y0 + y)) && !isWhite(p, x, y) && !isOutline(p, x, y))
                ++bad;
    return bad;
}

int mismatches(const Picture& p, int w, int h, const std::vector<unsigned char>& px)
{
    return mismatches(
        p, 0, 0, [&](int x, int y) { return x < w && y < h ? px[size_t(y) * w + x] : 0; });
}

Picture waitUntil(const std::function<Picture()>& take,
    const std::function<bool(const Picture&)>& ready, double seconds)
{
    // Kept outside the lambda so that the last attempt survives a timeout. The result does not
    // tell whether ready was met; callers that need to know must check the picture again.
    Picture p;
    waitFor(
        [&] {
            p = take();
            // Emptiness is tested first, so ready is not called with a failed grab.
            return !p.empty() && ready(p);
        },
        seconds);
    return p;
}

// Text after the last newline is left out: "a\nb" gives only "a". Standard error is read while the
// viewer is still writing, and a half-written line must not be taken for a whole frame or message.
std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(text.substr(at, end - at));
    return lines;
}

std::vector<Frame> frames(const std::string& errors)
{
    std::vector<Frame> all;
    for (const std::string& line : splitLines(errors)) {
        if (line.compare(0, 6, "frame\t") != 0)
            continue;
        Frame f;
        size_t at = 6;
        for (size_t end = 0; end != std::string::npos; at = end + 1) {
            // At the last field find gives npos, and substr then clips the length to the end of
            // the line. "frame", "640x480+0+0", "one", "two" with tabs between them gives drawn
            // "640x480+0+0" and the lines "one" and "two".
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
            // A pixel counts once however many channels are off: 10, 12, 10 where 10 is wanted
            // adds one pixel and a worst of 2.
            d.pixels += worst > 0;
        }
    return d;
}

std::unique_ptr<Process> ViewerWindow::start(
    const std::vector<std::string>& args, const std::string& program)
{
    // The given program name only becomes the first argument; the binary that runs is still
    // viewer.
    std::vector<std::string> argv = { program };
    argv.insert(argv.end(), args.begin(), args.end());
    return std::make_unique<Process>(viewer, argv, dir.path(), screen.name());
}

std::unique_ptr<Process> ViewerWindow::startTraced(const std::vector<std::string>& args)
{
    std::vector<std::string> argv = { "pgmview" };
    argv.insert(argv.end(), args.begin(), args.end());
    return std::make_unique<Process>(viewer, argv, dir.path(), screen.name(), tracing());
}

WindowId ViewerWindow::waitForWindow(
    Process& run, const std::function<bool(const Geometry&)>& sized)
{
    WindowId found = noWindow;
    waitFor(
        [&] {
            found = findWindow(screen.display());
            // Once the viewer has ended no window can come, so the wait stops early and noWindow
            // is returned.
            if (found == noWindow)
                return !run.running();
            return sized(geometry(screen.display(), found)) &&
                !grab(screen.display(), found, 0, 0, 1, 1).empty();
        },
        60);
    // After a timeout this may be a window whose size never satisfied sized, so callers that
    // depend on the size check it themselves.
    return found;
}

WindowId ViewerWindow::waitForWindow(Process& run, int w, int h)
{
    return waitForWindow(run, [&](const Geometry& g) { return g.width == w && g.height == h; });
}

Picture ViewerWindow::waitForPicture(WindowId w, const std::function<bool(const Picture&)>& ready)
{
    return waitUntil([&] { return grab(screen.display(), w); }, ready, 30);
}

Picture ViewerWindow::waitForPicture(
    WindowId w, const Area& a, const std::function<bool(const Picture&)>& ready, double seconds)
{
    return waitUntil(
        [&] { return grab(screen.display(), w, a.x, a.y, a.width, a.height); }, ready, seconds);
}

Picture ViewerWindow::show(std::unique_ptr<Process>& run, const std::string& name, int w, int h,
    const std::vector<unsigned char>& px, WindowId* window)
{
    run = start({ name });
    const WindowId win = waitForWindow(*run, w, h);
    EXPECT_NE(win, noWindow);
    if (window)
        *window = win;
    // ASSERT macros cannot be used in a function that returns a value, hence the EXPECT above and
    // this early return of an empty picture.
    if (win == noWindow)
        return {};
    return waitForPicture(win, [&](const Picture& p) { return mismatches(p, w, h, px) == 0; });
}

Frame ViewerWindow::waitForFrame(
    Process& run, size_t after, const std::function<bool(const Frame&)>& ready)
{
    Frame last;
    waitFor(
        [&] {
            const std::vector<Frame> all = frames(run.errors());
            // The first frames, up to after of them, were there before the action being tested.
            // Only the newest frame is passed to ready, so one that is quickly followed by another
            // may go unseen.
            if (all.size() <= after)
                return false;
            last = all.back();
            return ready(last);
        },
        30);
    return last;
}

std::vector<unsigned char> ViewerWindow::writePattern(const std::string& name, int w, int h)
{
    std::vector<unsigned char> px = pattern(w, h);
    writeP5(dir.file(name), w, h, px);
    return px;
}

Frame ViewerWindow::redrawOn(Process& run, WindowId w, unsigned long keysym)
{
    // Counted before the key is sent; a frame drawn between the key and a later count would be
    // taken for an old one and the wait would run out. The run must come from startTraced, as
    // frames are read from its standard error.
    const size_t before = frameCount(run);
    pressKey(screen.display(), w, keysym);
    return waitForFrame(run, before, [](const Frame&) { return true; });
}

bool ViewerWindow::waitForMessage(Process& run, const std::string& line)
{
    return waitFor(
        [&] {
            // The whole output of the run is searched, so a message written before this call is
            // found too.
            const std::vector<std::string> m = messages(run.errors());
            return std::find(m.begin(), m.end(), line) != m.end();
        },
        30);
}

void ViewerWindow::quit(Process& run, WindowId w)
{
    pressKey(screen.display(), w, XK_Escape);
    EXPECT_EQ(run.wait(30), 0);
}

Geometry ViewerWindow::showLarge(const std::string& name, int width, int height,
    const std::function<bool(const Geometry&)>& sized,
    const std::function<int(int x, int y)>& level, const std::vector<unsigned long>& keysFirst)
{
    auto run = start({ name });
    const WindowId w = waitForWindow(*run, sized);
    EXPECT_NE(w, noWindow);
    if (w == noWindow)
        return {};
    for (const unsigned long key : keysFirst)
        pressKey(screen.display(), w, key);
    // Read after the first keys, so that the corners and offsets below come from the size the
    // window has then.
    const Geometry g = geometry(screen.display(), w);
    EXPECT_TRUE(sized(g)) << g.width << " x " << g.height;
    const std::vector<Area> areas = corners(g.width, g.height);
    // A huge window takes seconds to draw, more so on two cores.
    const Picture near = waitForPicture(
        w, areas[0],
        [&](const Picture& p) { return mismatches(p, 0, 0, level) == 0 && !textBands(p).empty(); },
        120);
    EXPECT_FALSE(near.empty());
    EXPECT_EQ(mismatches(near, 0, 0, level), 0);
    EXPECT_FALSE(textBands(near).empty());
    // X reads only what lies on the screen: bring the far corner there.
    const Geometry s = screenGeometry(screen.display());
    // The target is negative for a window larger than the screen: 3000 x 2000 on 1280 x 1024 moves
    // to -1720,-976, which puts both bottom-right corners together.
    move(screen.display(), w, s.width - g.width, s.height - g.height);
    const Area& a = areas[1];
    const Picture far = waitForPicture(
        w, a, [&](const Picture& p) { return mismatches(p, a.x, a.y, level) == 0; }, 120);
    EXPECT_FALSE(far.empty());
    EXPECT_EQ(mismatches(far, a.x, a.y, level), 0);
    // End: the window's bottom-right corner shows the image's.
    pressKey(screen.display(), w, XK_End);
    // The image position of the far area once the view is at the end: for an image 10000 wide in a
    // window 3000 wide, a.x is 2800 and ex is 7000 + 2800 = 9800, the last 200 columns.
    const int ex = width - g.width + a.x, ey = height - g.height + a.y;
    const Picture end = waitForPicture(
        w, a, [&](const Picture& p) { return mismatches(p, ex, ey, level) == 0; }, 120);
    EXPECT_FALSE(end.empty());
    EXPECT_EQ(mismatches(end, ex, ey, level), 0);
    EXPECT_TRUE(run->running());
    // Quitting comes before the output check, so that the check covers everything the run printed
    // up to its end.
    quit(*run, w);
    EXPECT_EQ(run->output(), "");
    return g;
}

} // namespace viewertest
