// Images as they change: the view's state in the fourth line,
// F5 that keeps the view of an image of the same size, F6 that watches the
// file, F1 that shows the keys.
#include "ViewerSupport.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

using namespace viewertest;

// The fourth line of the frames once it is the given text ("" for none).
class ViewerState : public ViewerWindow {
protected:
    bool fourthLineIs(Process& run, const std::string& text)
    {
        const Frame f = waitForFrame(run, 0, [&](const Frame& frame) {
            return text.empty() ? frame.lines.size() == 3
                                : frame.lines.size() == 4 && frame.lines[3] == text;
        });
        return text.empty() ? f.lines.size() == 3 : f.lines.size() == 4 && f.lines[3] == text;
    }

    void wheelUp(WindowId w, int x, int y)
    {
        movePointer(screen.display(), w, x, y);
        pressButton(screen.display(), 4);
        releaseButton(screen.display(), 4);
    }

    // Replaces name in dir by a file of the given bytes, renamed over it.
    void replace(const std::string& name, const std::string& bytes)
    {
        testsupport::writeFile(dir.file(name + ".new"), bytes);
        ASSERT_EQ(std::rename(dir.file(name + ".new").c_str(), dir.file(name).c_str()), 0);
    }

    // A "P5" image's bytes.
    static std::string p5(int w, int h, const std::vector<unsigned char>& px)
    {
        return "P5\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n" +
            std::string(px.begin(), px.end());
    }
};

std::vector<unsigned char> inverted(std::vector<unsigned char> px)
{
    for (unsigned char& p : px)
        p = static_cast<unsigned char>(255 - p);
    return px;
}

// The fourth line ends with what is on: the mapping, the zoom when it is not
// 1 and the watch, two spaces apart, after the pointer's part; while the
// pointer is away they stand alone, and with none on there is no line.
TEST_F(ViewerState, FourthLineSaysWhatIsOn)
{
    const int w = 100, h = 60;
    const std::vector<unsigned char> px = writePattern("s.pgm", w, h);
    auto run = startTraced({ "s.pgm" });
    const WindowId win = waitForWindow(*run, w, h);
    ASSERT_NE(win, noWindow);
    Display* d = screen.display();
    pressKey(d, win, XK_F2);
    EXPECT_TRUE(fourthLineIs(*run, "stretch min-max"));
    pressKey(d, win, XK_F2);
    EXPECT_TRUE(fourthLineIs(*run, "stretch 0.5-99.5%"));
    wheelUp(win, 0, 0);
    // The zoom keeps the window's size.
    ASSERT_EQ(waitForWindow(*run, w, h), win);
    movePointer(d, win, 21, 9);
    EXPECT_TRUE(fourthLineIs(
        *run, "x 10  y 4: " + std::to_string(px[4 * w + 10]) + "  stretch 0.5-99.5%  zoom 2"));
    movePointer(d, win, -30, -30);
    EXPECT_TRUE(fourthLineIs(*run, "stretch 0.5-99.5%  zoom 2"));
    pressKey(d, win, XK_F6);
    EXPECT_TRUE(fourthLineIs(*run, "stretch 0.5-99.5%  zoom 2  watching"));
    pressKey(d, win, XK_F2);
    EXPECT_TRUE(fourthLineIs(*run, "zoom 2  watching"));
    pressKey(d, win, XK_F6);
    EXPECT_TRUE(fourthLineIs(*run, "zoom 2"));
    quit(*run, win);
}

// F5 of an image of the same width and height keeps the zoom, the pan, the
// mapping (made from the new samples) and the window's size; an image of
// another size starts from the view of start-up.
TEST_F(ViewerState, ReloadKeepsTheViewOfAnImageOfTheSameSize)
{
    const int w = 300, h = 200;
    writePattern("r.pgm", w, h);
    auto run = startTraced({ "r.pgm" });
    WindowId win = waitForWindow(*run, w, h);
    ASSERT_NE(win, noWindow);
    Display* d = screen.display();
    wheelUp(win, 0, 0);
    // The zoom keeps the window's size.
    ASSERT_EQ(waitForWindow(*run, w, h), win);
    resize(d, win, 200, 150);
    ASSERT_EQ(waitForWindow(*run, 200, 150), win);
    movePointer(d, win, -30, -30);
    pressKey(d, win, XK_End);
    pressKey(d, win, XK_F2);
    const std::string kept = drawn(200, 150, 2 * w - 200, 2 * h - 150);
    ASSERT_EQ(waitForFrame(*run, 0, [&](const Frame& f) { return f.drawn == kept; }).drawn, kept);

    // The same size, other samples: the view stays, stretched anew.
    const std::vector<unsigned char> next = inverted(pattern(w, h));
    replace("r.pgm", p5(w, h, next));
    pressKey(d, win, XK_F5);
    const int low = *std::min_element(next.begin(), next.end());
    const int high = *std::max_element(next.begin(), next.end());
    const auto level = [&](int x, int y) {
        const int s = next[size_t((2 * h - 150 + y) / 2) * w + (2 * w - 200 + x) / 2];
        return shownLevel(s - low, high - low);
    };
    const Picture p = waitForPicture(
        win, [&](const Picture& q) { return q.width == 200 && mismatches(q, 0, 0, level) == 0; });
    EXPECT_EQ(mismatches(p, 0, 0, level), 0);
    EXPECT_TRUE(fourthLineIs(*run, "stretch min-max  zoom 2"));
    EXPECT_EQ(frames(run->errors()).back().drawn, kept);
    EXPECT_EQ(geometry(d, win).width, 200);

    // Another size: the view of start-up.
    const std::vector<unsigned char> small = pattern(120, 80);
    replace("r.pgm", p5(120, 80, small));
    pressKey(d, win, XK_F5);
    ASSERT_EQ(waitForWindow(*run, 120, 80), win);
    EXPECT_TRUE(fourthLineIs(*run, ""));
    const Picture q = waitForPicture(
        win, [&](const Picture& pic) { return mismatches(pic, 120, 80, small) == 0; });
    EXPECT_EQ(mismatches(q, 120, 80, small), 0);
    quit(*run, win);
}

// F6 watches the file: a file renamed over the name and a rewrite in place
// are shown as they come; a file that does not read keeps the image shown,
// its reason written once, and the next change is tried again; F6 again
// stops watching.
TEST_F(ViewerState, WatchShowsTheFileAsItChanges)
{
    const int w = 120, h = 60;
    writePattern("w.pgm", w, h);
    auto run = startTraced({ "w.pgm" });
    const WindowId win = waitForWindow(*run, w, h);
    ASSERT_NE(win, noWindow);
    Display* d = screen.display();
    pressKey(d, win, XK_F6);
    ASSERT_TRUE(fourthLineIs(*run, "watching"));
    const auto shows = [&](int width, int height, const std::vector<unsigned char>& px) {
        const Picture p = waitForPicture(win, [&](const Picture& q) {
            return q.width == width && q.height == height && mismatches(q, width, height, px) == 0;
        });
        return mismatches(p, width, height, px) == 0;
    };

    const std::vector<unsigned char> renamed = inverted(pattern(w, h));
    replace("w.pgm", p5(w, h, renamed));
    EXPECT_TRUE(shows(w, h, renamed)) << "renamed over";

    std::vector<unsigned char> inPlace = pattern(w, h);
    std::reverse(inPlace.begin(), inPlace.end());
    testsupport::writeFile(dir.file("w.pgm"), p5(w, h, inPlace));
    EXPECT_TRUE(shows(w, h, inPlace)) << "rewritten in place";

    const std::string prefix = "pgmview: w.pgm: cannot read image: ";
    const auto failures = [&] {
        const std::vector<std::string> m = messages(run->errors());
        return std::count_if(m.begin(), m.end(),
            [&](const std::string& line) { return line.compare(0, prefix.size(), prefix) == 0; });
    };
    // A rewrite in place may be seen half done; from here on each change is
    // whole.
    const auto before = failures();
    replace("w.pgm", "P5\n120 60\n255\nnot all of it");
    EXPECT_TRUE(waitFor([&] { return failures() > before; }, 30)) << run->errors();
    EXPECT_TRUE(shows(w, h, inPlace)) << "kept";

    const std::vector<unsigned char> mended = pattern(100, 70);
    replace("w.pgm", p5(100, 70, mended));
    ASSERT_EQ(waitForWindow(*run, 100, 70), win);
    EXPECT_TRUE(shows(100, 70, mended)) << "mended";
    // The lines tell the new size at once: no frame of the new image says
    // the old one's.
    const std::vector<std::string> lines = { "Name: w.pgm", "Width: 100", "Height: 70",
        "watching" };
    EXPECT_EQ(waitForFrame(*run, 0, [&](const Frame& f) { return f.lines == lines; }).lines, lines);
    for (const Frame& f : frames(run->errors()))
        if (f.drawn == drawn(100, 70, 0, 0)) {
            ASSERT_GE(f.lines.size(), 3u);
            EXPECT_EQ(f.lines[1], "Width: 100");
            EXPECT_EQ(f.lines[2], "Height: 70");
        }
    EXPECT_EQ(failures(), before + 1) << run->errors();

    pressKey(d, win, XK_F6);
    EXPECT_TRUE(fourthLineIs(*run, ""));
    quit(*run, win);
}

// F6 listens to the file's directory, but only the file's own name wakes the
// viewer: a busy neighbour (appended to, rewritten, renamed, removed) draws
// no frame. The image renamed over the name at the end, of another size,
// shows that every event before it has been heard: each frame drawn since
// the watch began is one of the new image.
TEST_F(ViewerState, BusyNeighbourOfAWatchedFileDrawsNoFrame)
{
    writePattern("w.pgm", 60, 60);
    auto run = startTraced({ "w.pgm" });
    const WindowId win = waitForWindow(*run, 60, 60);
    ASSERT_NE(win, noWindow);
    Display* d = screen.display();
    pressKey(d, win, XK_F6);
    ASSERT_TRUE(fourthLineIs(*run, "watching"));
    ASSERT_EQ(redrawOn(*run, win, XK_q).lines[1], "Width: 60");
    const size_t before = frameCount(*run);

    const std::string log = dir.file("neighbour.log"), other = dir.file("neighbour.pgm");
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < 300; ++i) {
        ASSERT_EQ(write(fd, "a line of the log\n", 18), 18);
        if (i % 3 == 0) {
            testsupport::writeFile(other, p5(2, 2, { 1, 2, 3, 4 }));
            ASSERT_EQ(std::rename(other.c_str(), dir.file("neighbour.old").c_str()), 0);
            ASSERT_EQ(unlink(dir.file("neighbour.old").c_str()), 0);
        }
    }
    close(fd);
    const std::vector<unsigned char> next = pattern(50, 30);
    replace("w.pgm", p5(50, 30, next));
    ASSERT_EQ(waitForWindow(*run, 50, 30), win);
    ASSERT_EQ(waitForFrame(*run, before, [](const Frame& f) { return f.lines[1] == "Width: 50"; })
                  .lines[1],
        "Width: 50");
    const std::vector<Frame> all = frames(run->errors());
    for (size_t i = before; i < all.size(); ++i)
        EXPECT_EQ(all[i].lines[1], "Width: 50") << "frame " << i << " of the old image";
    quit(*run, win);
}

// A watched file that its writer rewrites again and again, 100 frames in a
// row, shows the last frame when the writer is done, with at most a few
// lines on standard error: the viewer reads the file when a write is
// complete (closed, or renamed over the name), a failure that a later write
// overtakes is no failure of the file, and the reason of a run of failures
// is said once.
TEST_F(ViewerState, WatchedFileRewrittenOverAndOverShowsTheLastFrameQuietly)
{
    const int w = 300, h = 200;
    const std::vector<unsigned char> first = writePattern("f.pgm", w, h);
    const std::string path = dir.file("f.pgm");
    struct Writer {
        const char* name;
        bool unlinkFirst;
    };
    for (const Writer writer :
        { Writer{ "in place", false }, Writer{ "unlinked and made again", true } }) {
        SCOPED_TRACE(writer.name);
        writePattern("f.pgm", w, h);
        auto run = startTraced({ "f.pgm" });
        const WindowId win = waitForWindow(*run, w, h);
        ASSERT_NE(win, noWindow);
        pressKey(screen.display(), win, XK_F6);
        ASSERT_TRUE(fourthLineIs(*run, "watching"));
        std::vector<unsigned char> px;
        for (int k = 1; k <= 100; ++k) {
            px = first;
            for (unsigned char& p : px)
                p = static_cast<unsigned char>(p + 3 * k);
            const std::string bytes = p5(w, h, px);
            if (writer.unlinkFirst) {
                ASSERT_EQ(unlink(path.c_str()), 0);
            }
            const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            ASSERT_GE(fd, 0);
            // In four pieces, so that the viewer may meet the file half written.
            const size_t piece = bytes.size() / 4 + 1;
            for (size_t at = 0; at < bytes.size(); at += piece) {
                const size_t n = std::min(piece, bytes.size() - at);
                ASSERT_EQ(write(fd, bytes.data() + at, n), ssize_t(n));
            }
            close(fd);
        }
        const Picture p =
            waitForPicture(win, [&](const Picture& q) { return mismatches(q, w, h, px) == 0; });
        EXPECT_EQ(mismatches(p, w, h, px), 0) << "the last frame is not shown";
        quit(*run, win);
        const std::vector<std::string> said = messages(run->errors());
        EXPECT_LE(said.size(), 2u) << run->errors().substr(0, 2000);
    }
}

// F1 shows the keys below the lines, until F1 again.
TEST_F(ViewerState, F1ShowsTheKeys)
{
    writePattern("k.pgm", 400, 300);
    auto run = startTraced({ "k.pgm" });
    const WindowId win = waitForWindow(*run, 400, 300);
    ASSERT_NE(win, noWindow);
    pressKey(screen.display(), win, XK_F1);
    const Frame f =
        waitForFrame(*run, 0, [](const Frame& frame) { return frame.lines.size() > 3; });
    ASSERT_GT(f.lines.size(), 10u);
    EXPECT_EQ(f.lines[3].compare(0, 6, "Escape"), 0) << f.lines[3];
    for (const char* key : { "F1", "F2", "F3", "F5", "F6", "F11", "wheel", "drag", "Home" })
        EXPECT_TRUE(std::any_of(f.lines.begin() + 3, f.lines.end(), [&](const std::string& line) {
            return line.find(key) != std::string::npos;
        })) << key;
    const Picture p =
        waitForPicture(win, [](const Picture& q) { return textBands(q).size() > 10; });
    EXPECT_GT(textBands(p).size(), 10u);
    pressKey(screen.display(), win, XK_F1);
    EXPECT_TRUE(fourthLineIs(*run, ""));
    quit(*run, win);
}

} // namespace
