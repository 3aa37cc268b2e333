// What the viewer's end-to-end tests share: the viewer binary and its fixed
// console lines, images written for it, the grey levels and text pixels its
// window shows, the frames that PGMVIEW_TRACE_FRAMES reports, and the fixture
// ViewerWindow, which runs the viewer on a private X server of its own.
#ifndef PGMVIEW_VIEWERSUPPORT_H
#define PGMVIEW_VIEWERSUPPORT_H

#include "XHarness.h"
#include "support/Files.h"
#include "support/Rasters.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace viewertest {

using namespace xharness;
using testsupport::TempDir;

// Inline, so that tables of cases built from them at start-up in any test
// file find them made.
inline const std::string viewer = PGMVIEW_BINARY;
// The line that standard output gets when the image does not open.
inline const std::string error = "ERROR: Cannot open image file\n";

std::string usage(const std::string& program);

using testsupport::pattern;
using testsupport::patternLevel;

void writeP5(const std::string& path, int w, int h, const std::vector<unsigned char>& px);

template <class Sample>
void writeP2(const std::string& path, int w, int h, int maxValue, const std::vector<Sample>& px)
{
    testsupport::writeFile(
        path, testsupport::plainPgm(w, h, maxValue, px, 17, "written by the viewer test") + "\n");
}

// A "P5" file made byte by byte, apart from the library's writer: one byte a
// sample up to maximum value 255, two above, most significant first.
void writeRawP5(
    const std::string& path, int w, int h, int maxValue, const std::vector<uint16_t>& samples);

// Samples 0 to top, top first and 0 last, in a pattern that no flip, shift,
// skew or byte swap maps onto itself.
std::vector<uint16_t> widePattern(int w, int h, int top);

// The grey level a sample shows as: round(sample x 255 / maxValue), halves
// up, worked out from the remainder; white from the maximum value on. A
// maximum value of 0 or below leaves an (8-bit) sample as it stands.
int shownLevel(int sample, int maxValue);

template <class Sample>
std::vector<int> shownLevels(const std::vector<Sample>& samples, int maxValue)
{
    std::vector<int> levels(samples.size());
    for (size_t i = 0; i < samples.size(); ++i)
        levels[i] = shownLevel(samples[i], maxValue);
    return levels;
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
std::vector<Area> corners(int w, int h);

// A "P5" image that is black but for the pattern in the given areas, written
// as its header and a hole, so that a huge image takes no room on disk.
void writeSparseP5(const std::string& path, int w, int h, const std::vector<Area>& areas);

// A relative path of exactly n characters to a readable image below dir.
std::string longPath(const TempDir& dir, size_t n);

// A horizontal band of rows holding white text pixels, with its extent.
struct TextBand {
    int top, bottom, left, right;
};

bool isWhite(const Picture& p, int x, int y);
// A black pixel next to a white one (its 8 neighbours), or on the picture's
// edge, beyond which the glyphs may go on: the glyphs' outline.
bool isOutline(const Picture& p, int x, int y);
std::vector<TextBand> textBands(const Picture& p);

// Counts the pixels of a picture of the window's area from (x0, y0) that
// differ from the given levels, not counting white text pixels and their
// black outline.
int mismatches(const Picture& p, int x0, int y0, const std::function<int(int x, int y)>& level);
// The same for the image drawn at the top-left corner on black.
int mismatches(const Picture& p, int w, int h, const std::vector<unsigned char>& px);

// How many of a picture's pixels differ from the given levels at the
// top-left corner (black beyond them), and by how much at most; white text
// pixels count too.
struct Difference {
    int pixels = 0, worst = 0;
};

Difference difference(const Picture& p, int w, int h, const std::vector<int>& levels);

// The picture that take gives once it satisfies ready (or the last one after
// the time).
Picture waitUntil(const std::function<Picture()>& take,
    const std::function<bool(const Picture&)>& ready, double seconds);

// One frame as PGMVIEW_TRACE_FRAMES reports it on standard error: the part
// of the image drawn, as WIDTHxHEIGHT+X+Y, and the overlay lines.
struct Frame {
    std::string drawn;
    std::vector<std::string> lines;
};

std::vector<std::string> splitLines(const std::string& text);
// The frames reported so far, in order.
std::vector<Frame> frames(const std::string& errors);
// The lines of standard error that are not frames.
std::vector<std::string> messages(const std::string& errors);
std::string drawn(int w, int h, int x, int y);

class ViewerWindow : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(screen.ok()) << "Xvfb did not start"; }

    std::unique_ptr<Process> start(
        const std::vector<std::string>& args, const std::string& program = "pgmview");
    // The same with standard error captured and every frame written there
    // (PGMVIEW_TRACE_FRAMES).
    std::unique_ptr<Process> startTraced(const std::vector<std::string>& args);

    static Extras tracing() { return Extras{ { { "PGMVIEW_TRACE_FRAMES", "1" } }, true }; }

    // The viewer's window once it is viewable with a size that satisfies
    // sized.
    WindowId waitForWindow(Process& run, const std::function<bool(const Geometry&)>& sized);
    WindowId waitForWindow(Process& run, int w, int h);

    // The picture once it satisfies ready (or the last one after the time).
    Picture waitForPicture(WindowId w, const std::function<bool(const Picture&)>& ready);
    // The same for an area of the window.
    Picture waitForPicture(WindowId w, const Area& a,
        const std::function<bool(const Picture&)>& ready, double seconds);

    // Shows an image and returns its settled picture; the run keeps going.
    Picture show(std::unique_ptr<Process>& run, const std::string& name, int w, int h,
        const std::vector<unsigned char>& px, WindowId* window = nullptr);

    // The last frame once there are more than after of them and it satisfies
    // ready; the last one, or none, after the time.
    Frame waitForFrame(Process& run, size_t after, const std::function<bool(const Frame&)>& ready);

    size_t frameCount(Process& run) { return frames(run.errors()).size(); }

    // Writes a pattern (testsupport::pattern) of w x h pixels as name in dir;
    // its samples.
    std::vector<unsigned char> writePattern(const std::string& name, int w, int h);

    // Types the key (one that redraws) and returns the frame drawn after it.
    Frame redrawOn(Process& run, WindowId w, unsigned long keysym);

    // Whether the run's standard error gets the message line in time.
    bool waitForMessage(Process& run, const std::string& line);

    void quit(Process& run, WindowId w);

    // Shows an image of width x height pixels larger than the screen, whose
    // samples are level(x, y), in a window whose size satisfies sized, and
    // checks that the window shows the image's top-left part with the
    // overlay, one window pixel per image pixel, down to the window's
    // bottom-right corner; then that End at once shows the image's
    // bottom-right corner in the window's. Returns the window's size; the
    // run ends with Escape. The keys keysFirst are typed once the window is
    // there (F2 for the maximum-value rule of a wide image).
    Geometry showLarge(const std::string& name, int width, int height,
        const std::function<bool(const Geometry&)>& sized,
        const std::function<int(int x, int y)>& level,
        const std::vector<unsigned long>& keysFirst = {});

    VirtualScreen screen;
    TempDir dir;
};

} // namespace viewertest

#endif
