// The viewer reading its file again (F5), images piped in, and images
// without pixels.
#include "ViewerSupport.h"

#include "Pgm.h"
#include "support/Process.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace viewertest;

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

    // A wide image, smaller: it opens in the robust stretch, and after F2
    // samples level x 257 + 100 show as the level; stretched they would not.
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
        std::vector<std::string> lines = { "Name: r.pgm", "Width: " + std::to_string(n.w),
            "Height: " + std::to_string(n.h) };
        if (n.wide) {
            lines.push_back("stretch 0.5-99.5%");
            EXPECT_EQ(waitForFrame(*run, 0, [&](const Frame& f) { return f.lines == lines; }).lines,
                lines);
            pressKey(d, win, XK_F2);
            lines.pop_back();
        }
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
        // F2 goes on to min..max, two more back to the maximum-value rule.
        // (Text pixels are not compared.)
        const std::vector<int> stretched = stretchedLevels(px);
        const auto stretchedAt = [&](int x, int y) {
            return x < n.w && y < n.h ? stretched[size_t(y) * n.w + x] : 0;
        };
        pressKey(d, win, XK_F2);
        const Picture on = waitForPicture(
            win, [&](const Picture& q) { return mismatches(q, 0, 0, stretchedAt) == 0; });
        EXPECT_EQ(mismatches(on, 0, 0, stretchedAt), 0);
        pressKey(d, win, XK_F2);
        pressKey(d, win, XK_F2);
        const Picture off =
            waitForPicture(win, [&](const Picture& q) { return mismatches(q, n.w, n.h, px) == 0; });
        EXPECT_EQ(mismatches(off, n.w, n.h, px), 0);

        // Not a grey map any more: the wide image stays.
        testsupport::writeFile(dir.file("r.pgm"), "P6\n1 1\n255\n\x10\x20\x30");
        pressKey(d, win, XK_F5);
        const std::string reason =
            "pgmview: r.pgm: cannot read image: a colour (PPM) image: this viewer shows greyscale "
            "images; ppmtopgm converts one";
        EXPECT_TRUE(waitForMessage(*run, reason)) << run->errors();
        EXPECT_EQ(redrawOn(*run, win, XK_q).lines, lines);
        EXPECT_EQ(mismatches(grab(d, win), n.w, n.h, px), 0);
        EXPECT_TRUE(run->running());
    }
    quit(*run, win);
    EXPECT_EQ(run->output(), "");
    EXPECT_EQ(messages(run->errors()).size(), 1u) << run->errors();
}

// F5 says, as start-up does, how many bytes of a "P5" file between the
// header and the raster are not part of the image: once for each reload
// that finds them, and nothing for a file without them.
TEST_F(ViewerWindow, ReloadSaysWhatIsNotPartOfTheImage)
{
    const std::vector<unsigned char> px = pattern(40, 30);
    const std::string raster(px.begin(), px.end());
    testsupport::writeFile(dir.file("r.pgm"), "P5 40 30 255\n" + raster);
    auto run = startTraced({ "r.pgm" });
    const WindowId win = waitForWindow(*run, 40, 30);
    ASSERT_NE(win, noWindow);
    Display* d = screen.display();
    testsupport::writeFile(dir.file("r.pgm"), "P5 40 30 255\n# a comment\n" + raster);
    const std::string notice =
        "pgmview: r.pgm: 12 bytes between the header and the raster are not part of the image";
    pressKey(d, win, XK_F5);
    EXPECT_TRUE(waitForMessage(*run, notice)) << run->errors();
    const Picture p =
        waitForPicture(win, [&](const Picture& q) { return mismatches(q, 40, 30, px) == 0; });
    EXPECT_EQ(mismatches(p, 40, 30, px), 0);
    testsupport::writeFile(dir.file("r.pgm"), "P5 40 30 255\n" + raster);
    pressKey(d, win, XK_F5);
    redrawOn(*run, win, XK_q);
    quit(*run, win);
    EXPECT_EQ(messages(run->errors()), std::vector<std::string>{ notice }) << run->errors();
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
    // Tall enough for the name line, which the frames name.
    const int w = 41, h = 15;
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
    // A wide image opens in the robust stretch: F2 gives the maximum-value
    // rule.
    if (c.maxValue > 255)
        pressKey(screen.display(), win, XK_F2);
    const std::vector<int> levels = shownLevels(px, c.maxValue);
    const auto level = [&](int x, int y) { return levels[size_t(y) * w + x]; };
    const Picture p =
        waitForPicture(win, [&](const Picture& q) { return mismatches(q, 0, 0, level) == 0; });
    EXPECT_EQ(mismatches(p, 0, 0, level), 0);
    const Frame f = waitForFrame(*run, 0, [](const Frame&) { return true; });
    ASSERT_FALSE(f.lines.empty());
    if (name.empty()) // /dev/fd/N, N as bash chose it
        name = f.lines[0].substr(std::string("Name: ").size());
    EXPECT_EQ(f.lines[0], "Name: " + name);

    pressKey(screen.display(), win, XK_F5);
    const std::string kept = "pgmview: " + name +
        ": not reloaded: a pipe or other stream can be read only once; the image shown stays";
    EXPECT_TRUE(waitForMessage(*run, kept)) << run->errors();
    // Nor can it be watched.
    pressKey(screen.display(), win, XK_F6);
    const std::string unwatched =
        "pgmview: " + name + ": cannot watch: a pipe or other stream is read only once";
    EXPECT_TRUE(waitForMessage(*run, unwatched)) << run->errors();
    EXPECT_EQ(redrawOn(*run, win, XK_q).lines, f.lines);
    EXPECT_EQ(mismatches(grab(screen.display(), win), 0, 0, level), 0);
    quit(*run, win);
}

INSTANTIATE_TEST_SUITE_P(Pipes, ViewerPipe, ::testing::ValuesIn(pipeCases),
    [](const ::testing::TestParamInfo<PipeCase>& info) { return std::string(info.param.name); });

// F5 racing another process that keeps putting a FIFO and an image file in
// turn in the place of the viewer's file name (rename, as an editor or a
// downloader does): each reload reads the image or says that the name is a
// pipe, and none waits for a writer that never comes. Every tenth key a
// redraw shows the viewer still answers; at the end a reload of the FIFO
// says why it keeps the image shown, and Escape ends the viewer.
TEST_F(ViewerWindow, ReloadRacingAFifoSwapNeverFreezes)
{
    const int w = 60, h = 60;
    const std::vector<unsigned char> px = writePattern("r.pgm", w, h);
    writeP5(dir.file("keep.pgm"), w, h, px);
    auto run = startTraced({ "r.pgm" });
    const WindowId win = waitForWindow(*run, w, h);
    ASSERT_NE(win, noWindow);
    Display* d = screen.display();
    const std::vector<std::string> lines = { "Name: r.pgm", "Width: 60", "Height: 60" };
    ASSERT_EQ(waitForFrame(*run, 0, [](const Frame&) { return true; }).lines, lines);

    const std::string name = dir.file("r.pgm"), keep = dir.file("keep.pgm"),
                      fifo = dir.file("swap.fifo"), link = dir.file("swap.pgm");
    // The swapper runs until the test closes its end of the pipe; it leaves
    // the image in the name's place.
    int stop[2];
    ASSERT_EQ(pipe2(stop, O_CLOEXEC), 0);
    testsupport::Child swapper([&] {
        close(stop[1]);
        if (fcntl(stop[0], F_SETFL, O_NONBLOCK) != 0)
            return 1;
        for (char c; read(stop[0], &c, 1) != 0;)
            if (mkfifo(fifo.c_str(), 0600) != 0 || std::rename(fifo.c_str(), name.c_str()) != 0 ||
                ::link(keep.c_str(), link.c_str()) != 0 ||
                std::rename(link.c_str(), name.c_str()) != 0)
                return 1;
        return 0;
    });
    close(stop[0]);
    for (int i = 1; i <= 200 && !HasFailure(); ++i) {
        pressKey(d, win, XK_F5);
        if (i % 10 == 0) {
            EXPECT_EQ(redrawOn(*run, win, XK_q).lines, lines) << "F5 number " << i;
        }
    }
    const bool answered = !HasFailure();
    close(stop[1]);
    const testsupport::Ending& swapped = swapper.wait();
    ASSERT_TRUE(answered) << "the viewer stopped answering";
    ASSERT_TRUE(swapped.exited(0)) << "the swapper failed " << swapped.note;

    const std::string kept =
        "pgmview: r.pgm: not reloaded: a pipe or other stream can be read only once; "
        "the image shown stays";
    const auto keptLines = [&] {
        const std::vector<std::string> m = messages(run->errors());
        return std::count(m.begin(), m.end(), kept);
    };
    // Every reload in the race read the image or kept it for this reason.
    for (const std::string& m : messages(run->errors()))
        EXPECT_EQ(m, kept);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(std::rename(fifo.c_str(), name.c_str()), 0);
    const auto before = keptLines();
    pressKey(d, win, XK_F5);
    EXPECT_TRUE(waitFor([&] { return keptLines() > before; }, 30)) << "no reason for F5 on a FIFO";
    EXPECT_EQ(redrawOn(*run, win, XK_q).lines, lines);
    EXPECT_EQ(mismatches(grab(d, win), w, h, px), 0);
    quit(*run, win);
}

// The resident size of a process in KiB (VmRSS), or -1.
long residentKiB(pid_t pid)
{
    FILE* in = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "re");
    if (!in)
        return -1;
    long kib = -1;
    char line[256];
    while (std::fgets(line, sizeof line, in))
        if (std::sscanf(line, "VmRSS: %ld", &kib) == 1)
            break;
    std::fclose(in);
    return kib;
}

// F5 keeps the image before as a spare for the F5s that may follow, and
// then, with no key pressed, gives its memory back to the system: the
// resident size falls back to what it was before the F5. (A sanitizer's
// quarantine, which would hold freed memory, is turned off for the run.)
TEST_F(ViewerWindow, SpareOfAnF5IsGivenBackAfterItsTime)
{
    // Record and display buffer: 24 + 12 MB.
    const int w = 4000, h = 3000;
    writeRawP5(dir.file("r.pgm"), w, h, 4095, widePattern(w, h, 4095));
    Extras extras = tracing();
    extras.environment.push_back({ "ASAN_OPTIONS", "detect_leaks=0:quarantine_size_mb=0" });
    auto run = std::make_unique<Process>(
        viewer, std::vector<std::string>{ "pgmview", "r.pgm" }, dir.path(), screen.name(), extras);
    const WindowId win = waitForWindow(*run, [](const Geometry&) { return true; });
    ASSERT_NE(win, noWindow);
    waitForFrame(*run, 0, [](const Frame&) { return true; });
    const long loaded = residentKiB(run->pid());
    ASSERT_GT(loaded, 0);

    const size_t frames = frameCount(*run);
    pressKey(screen.display(), win, XK_F5);
    waitForFrame(*run, frames, [](const Frame&) { return true; });
    ASSERT_GT(frameCount(*run), frames) << "F5 drew no frame";
    const long spareKiB = long(w) * h * 3 / 1024;
    long now = -1;
    EXPECT_TRUE(waitFor(
        [&] {
            now = residentKiB(run->pid());
            return now >= 0 && now < loaded + spareKiB / 3;
        },
        60))
        << "resident " << now << " KiB, " << loaded << " KiB after the first load";
    EXPECT_TRUE(messages(run->errors()).empty());
    quit(*run, win);
}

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

// An image without pixels has nothing to zoom: the wheel and F3 leave it at
// 1:1 in the window of its three lines, and the viewer goes on (X refuses a
// window 0 pixels wide, and the viewer would end with its error).
TEST_F(ViewerWindow, ZoomAndFitLeaveAnImageWithoutPixelsAsItIs)
{
    struct Empty {
        int w, h;
    };
    for (const Empty c : { Empty{ 0, 40 }, Empty{ 40, 0 }, Empty{ 0, 5000 } }) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        testsupport::writeFile(
            dir.file("e.pgm"), "P5 " + std::to_string(c.w) + " " + std::to_string(c.h) + " 255\n");
        const std::vector<std::string> lines = { "Name: e.pgm", "Width: " + std::to_string(c.w),
            "Height: " + std::to_string(c.h) };
        size_t longest = 0;
        for (const std::string& l : lines)
            longest = std::max(longest, l.size());
        const int width = int(8 * longest + 2), height = 46;
        auto run = startTraced({ "e.pgm" });
        const WindowId win = waitForWindow(*run, width, height);
        ASSERT_NE(win, noWindow);
        Display* d = screen.display();
        struct Step {
            const char* name;
            unsigned button;
            unsigned long key;
        };
        for (const Step step : { Step{ "wheel up", 4, 0 }, Step{ "wheel down", 5, 0 },
                 Step{ "wheel down", 5, 0 }, Step{ "F3", 0, XK_F3 }, Step{ "F3 again", 0, XK_F3 },
                 Step{ "F3 and wheel up", 0, XK_F3 }, Step{ "wheel up", 4, 0 } }) {
            SCOPED_TRACE(step.name);
            if (step.button) {
                movePointer(d, win, width / 2, height / 2);
                pressButton(d, step.button);
                releaseButton(d, step.button);
            } else {
                pressKey(d, win, step.key);
            }
            // The frame of a redraw after the step shows what the step left.
            const Frame f = redrawOn(*run, win, XK_q);
            ASSERT_TRUE(run->running()) << run->errors();
            EXPECT_EQ(f.lines, lines);
            const Geometry g = geometry(d, win);
            EXPECT_EQ(g.width, width);
            EXPECT_EQ(g.height, height);
        }
        quit(*run, win);
        EXPECT_EQ(messages(run->errors()), std::vector<std::string>());
    }
}

} // namespace
