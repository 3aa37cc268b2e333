// key_frame: how long pgmview takes from a key or a wheel step to the frame
// it causes, on an Xvfb of its own (FrameScreen). The viewer runs with
// PGMVIEW_TRACE_FRAMES and with frame_calls preloaded, so that its standard
// error tells each frame's glDrawPixels calls, its trace line and the moment
// the X server has taken its pixels ("swap", after an XSync). A step is sent
// with XTest once the viewer has been quiet for a while, and timed from just
// before it is sent to the first frame's swap, and to the last swap of the
// frames it causes (a zoom step resizes the window, which redraws again).
// Several rounds in one viewer, the first apart from the later ones (the
// first F2 makes the image's histogram, the first zoom-out its reduced
// pixels). Cases:
//   f2        F2 three times a round (min..max, robust, back to the maximum
//             value's rule) on an 8000 x 8000 16-bit image of depth-like
//             samples (1000..2000, a patch of 0, a few of 65535);
//   f7        F7 three times a round (cubehelix, cyclic, grey) on the same
//             depth image: colour frames against the grey one;
//   f8        F8 twice a round (the histogram on, then off) on the same
//             depth image;
//   level     a window/level step a round each way: the middle button
//             pressed, the pointer moved 20 pixels right (then left), the
//             button released, on the same depth image;
//   zoom-out  five wheel steps out (1/2, 1/3, 1/4, 1/6, 1/8) and five back in
//             on an 8000 x 8000 8-bit image;
//   zoom-in   a wheel step in (2) and one back out on a 1000 x 1000 8-bit
//             image;
//   pan-zoom  a pan step right and back left, then three wheel steps out
//             (1/2, 1/3, 1/4: smaller than a 3840 x 2160 screen) and three
//             back in, on the 8000 x 8000 8-bit image: a zoom step keeps the
//             window, so it should cost about what a pan step does (the
//             table's last column; run it with --screen 3840x2160);
//   f5        F5 on an 8000 x 8000 8-bit "P5" file (64 MB);
//   watch     no step timed: the viewer's CPU time (utime + stime from
//             /proc/PID/stat, and the run time of its threads from
//             /proc/PID/task/*/schedstat) and its wake-ups over --idle
//             seconds with F6 off, then on, the 1000 x 1000 file untouched,
//             each round.
// For each step: times, frames, and the glDrawPixels calls of its frames
// (WIDTHxHEIGHT pixels handed over) against the window's size. Images go to
// $TMPDIR (/tmp). Usage: key_frame --help.
#include "FrameScreen.h"
#include "Pgm.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <dirent.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Options {
    int rounds = 5;
    std::vector<std::string> cases = { "f2", "zoom-out", "zoom-in", "pan-zoom", "f5", "watch" };
    int screenWidth = 1920, screenHeight = 1080;
    double quietMs = 250; // how long the viewer stays quiet before a step
    double idleSeconds = 10; // the watch case's spans
    std::string viewer;
    std::string calls; // frame_calls, preloaded
};

int usage(FILE* out = stderr, int status = 2)
{
    std::fprintf(out,
        "usage: key_frame [OPTION]... [PGMVIEW]: the time from a key or wheel step to its frame\n"
        "  --rounds N        rounds in each viewer (default 5)\n"
        "  --cases A,B,...   f2, zoom-out, zoom-in, pan-zoom, f5, watch, f7, f8, level (default\n"
        "                    f2, zoom-out, zoom-in, pan-zoom, f5, watch)\n"
        "  --screen WxH      the Xvfb's size (default 1920x1080)\n"
        "  --idle SECONDS    the watch case's spans with F6 off and on (default 10)\n"
        "  --quiet MS        how long the viewer is quiet before each step (default 250)\n"
        "  --calls PATH      the frame_calls library (default: the one built with this)\n"
        "PGMVIEW defaults to the pgmview built with this program.\n");
    return status;
}

std::vector<std::string> split(const std::string& text)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t at; (at = text.find(',', start)) != std::string::npos; start = at + 1)
        parts.push_back(text.substr(start, at - start));
    parts.push_back(text.substr(start));
    return parts;
}

bool parseOptions(int argc, char** argv, Options& o)
{
    int i = 1;
    for (; i + 1 < argc && argv[i][0] == '-'; i += 2) {
        const std::string option = argv[i], value = argv[i + 1];
        if (option == "--rounds")
            o.rounds = std::atoi(value.c_str());
        else if (option == "--cases")
            o.cases = split(value);
        else if (option == "--quiet")
            o.quietMs = std::atof(value.c_str());
        else if (option == "--idle")
            o.idleSeconds = std::atof(value.c_str());
        else if (option == "--calls")
            o.calls = value;
        else if (option == "--screen") {
            if (std::sscanf(value.c_str(), "%dx%d", &o.screenWidth, &o.screenHeight) != 2 ||
                o.screenWidth <= 0 || o.screenHeight <= 0)
                return false;
        } else
            return false;
    }
    if (argc - i > 1 || (i < argc && argv[i][0] == '-'))
        return false;
    if (i < argc)
        o.viewer = argv[i];
    for (const std::string& c : o.cases)
        if (c != "f2" && c != "zoom-out" && c != "zoom-in" && c != "pan-zoom" && c != "f5" &&
            c != "watch" && c != "f7" && c != "f8" && c != "level")
            return false;
    return o.rounds > 0 && o.quietMs > 0 && o.idleSeconds > 0 && !o.viewer.empty() &&
        !o.calls.empty();
}

// ---------------------------------------------------------------------------
// Images

std::string tempDir()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/key-frame.XXXXXX";
    return mkdtemp(&pattern[0]) ? pattern : "";
}

bool writePattern(const std::string& path, int w, int h)
{
    std::vector<unsigned char> px(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            px[size_t(y) * size_t(w) + size_t(x)] = frame::patternAt(x, y);
    return Image::Pgm::save(path.c_str(), w, h, px.data());
}

// Depth-like samples: 1000..2000 in slow ramps, a patch of holes (0) and five
// saturated samples (65535), maximum value 65535.
bool writeDepth(const std::string& path, int w, int h)
{
    std::vector<uint16_t> px(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint16_t v = static_cast<uint16_t>(1000 + (x / 4 + y / 3) % 1001);
            if (x >= 200 && x < 600 && y >= 200 && y < 500)
                v = 0;
            px[size_t(y) * size_t(w) + size_t(x)] = v;
        }
    for (int k = 0; k < 5; ++k)
        px[size_t(h / 2 + k) * size_t(w) + size_t(w / 3)] = 65535;
    return Image::Pgm16::save(path.c_str(), w, h, 65535, px.data());
}

// ---------------------------------------------------------------------------
// The viewer and its standard error

// One frame as the viewer's standard error tells it.
struct Frame {
    double ms = 0; // when its swap line arrived, from the step's start
    std::vector<std::pair<int, int>> draws; // glDrawPixels sizes
    std::string trace; // the viewer's frame line
};

class Viewer : public frame::TracedViewer {
public:
    Viewer(const Options& o, const std::string& display, const std::string& image)
        : TracedViewer(o.viewer, display, image, o.calls)
    {
    }

    // The next frame, up to its swap, timed from start; false when none
    // came within timeoutMs.
    bool frame(Frame& f, Clock::time_point start, double timeoutMs)
    {
        f = Frame();
        std::string l;
        while (line(l, timeoutMs - since(start))) {
            if (l.compare(0, 5, "draw\t") == 0) {
                int w = 0, h = 0;
                if (std::sscanf(l.c_str() + 5, "%dx%d", &w, &h) == 2)
                    f.draws.push_back({ w, h });
            } else if (l.compare(0, 6, "frame\t") == 0) {
                f.trace = l;
            } else if (l == "swap") {
                f.ms = since(start);
                return true;
            }
        }
        return false;
    }

    // Frames until none comes for quietMs (or for limitMs in all).
    std::vector<Frame> burst(Clock::time_point start, double quietMs, double limitMs)
    {
        std::vector<Frame> frames;
        Frame f;
        while (since(start) < limitMs && frame(f, Clock::now(), quietMs)) {
            f.ms = since(start);
            frames.push_back(f);
        }
        return frames;
    }
};

// ---------------------------------------------------------------------------
// Steps and figures

enum class Input { Key, Wheel, Drag };

struct Step {
    std::string label;
    Input input;
    unsigned code; // a keysym, or an X button (4 up, 5 down; held for a drag)
    int dx = 0; // a drag's motion to the right
};

// One timed step: to its first frame, to its last, the frames and draws,
// and the window's size after it.
struct Timed {
    double firstMs = 0, lastMs = 0;
    std::vector<Frame> frames;
    int windowWidth = 0, windowHeight = 0;
};

void send(Display* d, Window w, const Step& s)
{
    if (s.input == Input::Key) {
        XSetInputFocus(d, w, RevertToParent, CurrentTime);
        const KeyCode code = XKeysymToKeycode(d, s.code);
        XTestFakeKeyEvent(d, code, True, CurrentTime);
        XTestFakeKeyEvent(d, code, False, CurrentTime);
    } else if (s.input == Input::Drag) {
        XTestFakeButtonEvent(d, s.code, True, CurrentTime);
        XTestFakeRelativeMotionEvent(d, s.dx, 0, CurrentTime);
        XTestFakeButtonEvent(d, s.code, False, CurrentTime);
    } else {
        XTestFakeButtonEvent(d, s.code, True, CurrentTime);
        XTestFakeButtonEvent(d, s.code, False, CurrentTime);
    }
    XFlush(d);
}

// Puts the pointer in the middle of the window, where wheel steps zoom.
void pointInto(Display* d, Window w)
{
    XWindowAttributes a;
    Window child;
    int x = 0, y = 0;
    if (!XGetWindowAttributes(d, w, &a) ||
        !XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child))
        return;
    XTestFakeMotionEvent(d, DefaultScreen(d), x + a.width / 2, y + a.height / 2, CurrentTime);
    XFlush(d);
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string describeDraws(const Timed& t)
{
    std::string text;
    for (const Frame& f : t.frames) {
        if (!text.empty())
            text += " ";
        text += "[";
        for (size_t i = 0; i < f.draws.size(); ++i)
            text += (i ? " " : "") + std::to_string(f.draws[i].first) + "x" +
                std::to_string(f.draws[i].second);
        text += "]";
    }
    return text;
}

struct Case {
    std::string name;
    std::string image;
    std::vector<Step> steps; // one round
};

// Runs one case: the viewer started, its first frame awaited, then the
// steps of every round. Prints each step's figures; false when a step
// caused no frame.
bool runCase(const frame::Screen& screen, const Case& c, const Options& o)
{
    Display* d = screen.display();
    screen.clear();
    const auto t0 = Clock::now();
    Viewer viewer(o, screen.name(), c.image);
    Frame first;
    if (!viewer.ok() || !viewer.frame(first, t0, 120000)) {
        std::fprintf(stderr, "key_frame: %s: no first frame\n", c.name.c_str());
        return false;
    }
    std::printf("\n%s (%s): first frame %.1f ms\n", c.name.c_str(), c.image.c_str(), first.ms);
    viewer.burst(Clock::now(), o.quietMs, 60000);
    int ww = 0, wh = 0;
    const Window w = frame::topWindow(d, &ww, &wh);
    pointInto(d, w);
    viewer.burst(Clock::now(), o.quietMs, 60000);

    std::map<std::string, std::vector<Timed>> byLabel;
    std::vector<std::string> order;
    bool good = true;
    for (int r = 0; r < o.rounds; ++r)
        for (const Step& s : c.steps) {
            Timed t;
            const auto start = Clock::now();
            send(d, w, s);
            Frame f;
            if (!viewer.frame(f, start, 60000)) {
                std::fprintf(
                    stderr, "key_frame: %s: %s caused no frame\n", c.name.c_str(), s.label.c_str());
                good = false;
                continue;
            }
            t.firstMs = t.lastMs = f.ms;
            t.frames.push_back(f);
            for (const Frame& more : viewer.burst(start, o.quietMs, 60000)) {
                t.frames.push_back(more);
                t.lastMs = more.ms;
            }
            frame::topWindow(d, &t.windowWidth, &t.windowHeight);
            if (!byLabel.count(s.label))
                order.push_back(s.label);
            byLabel[s.label].push_back(t);
        }

    std::printf("| step | first time: to its frame, to the last | later (%d): to its frame, "
                "median (range) | to the last, median | frames | glDrawPixels a frame | window | "
                "to the last, x the first step's |\n",
        o.rounds - 1);
    std::printf("|---|---:|---:|---:|---:|---|---:|---:|\n");
    double firstStep = 0;
    for (const std::string& label : order) {
        const std::vector<Timed>& all = byLabel[label];
        std::vector<double> firsts, lasts;
        size_t frames = 0;
        for (size_t i = 1; i < all.size(); ++i) {
            firsts.push_back(all[i].firstMs);
            lasts.push_back(all[i].lastMs);
        }
        for (const Timed& t : all)
            frames = std::max(frames, t.frames.size());
        char later[96] = "–", laterLast[32] = "–", ratio[32] = "–";
        if (!firsts.empty()) {
            std::snprintf(later, sizeof later, "%.1f (%.1f to %.1f)", median(firsts),
                *std::min_element(firsts.begin(), firsts.end()),
                *std::max_element(firsts.begin(), firsts.end()));
            std::snprintf(laterLast, sizeof laterLast, "%.1f", median(lasts));
            if (firstStep == 0)
                firstStep = median(lasts);
            if (firstStep > 0)
                std::snprintf(ratio, sizeof ratio, "%.2f", median(lasts) / firstStep);
        }
        std::printf("| %s | %.1f, %.1f | %s | %s | %zu | %s | %dx%d | %s |\n", label.c_str(),
            all[0].firstMs, all[0].lastMs, later, laterLast, frames,
            describeDraws(all.back()).c_str(), all.back().windowWidth, all.back().windowHeight,
            ratio);
    }
    // Any frame of any step that hands more than one image of at most the
    // window's size: the first draw is the image; the colour bar's row and
    // F8's band (at most a third of the window's height) may follow it.
    for (const std::string& label : order)
        for (const Timed& t : byLabel[label])
            for (const Frame& f : t.frames) {
                long long handed = 0;
                bool more = false;
                for (size_t k = 0; k < f.draws.size(); ++k) {
                    handed += (long long)f.draws[k].first * f.draws[k].second;
                    if (k == 0)
                        more = (long long)f.draws[k].first * f.draws[k].second >
                            (long long)t.windowWidth * t.windowHeight;
                    else
                        more = more || f.draws[k].first > t.windowWidth ||
                            f.draws[k].second > t.windowHeight / 3 + 1;
                }
                if (more)
                    std::printf("note: %s: a frame handed %zu glDrawPixels, %lld pixels, to a "
                                "%dx%d window\n",
                        label.c_str(), f.draws.size(), handed, t.windowWidth, t.windowHeight);
            }
    std::fflush(stdout);
    return good;
}

// What the kernel has counted of a process so far.
struct Usage {
    double cpuMs = 0; // utime + stime, in clock ticks
    double runMs = 0; // the run time of its threads (schedstat, nanoseconds)
    long wakeups = 0; // voluntary context switches of its threads
};

Usage usageOf(pid_t pid)
{
    Usage u;
    const std::string proc = "/proc/" + std::to_string(pid);
    if (FILE* f = std::fopen((proc + "/stat").c_str(), "r")) {
        char text[2048] = "";
        const size_t n = std::fread(text, 1, sizeof text - 1, f);
        text[n] = 0;
        std::fclose(f);
        // The fields after the command's closing parenthesis: state is the
        // third field, utime and stime the 14th and 15th.
        if (const char* p = std::strrchr(text, ')')) {
            unsigned long long utime = 0, stime = 0;
            if (std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime,
                    &stime) == 2)
                u.cpuMs = double(utime + stime) * 1000.0 / double(sysconf(_SC_CLK_TCK));
        }
    }
    if (DIR* tasks = opendir((proc + "/task").c_str())) {
        while (const dirent* e = readdir(tasks)) {
            if (e->d_name[0] == '.')
                continue;
            const std::string task = proc + "/task/" + e->d_name;
            if (FILE* f = std::fopen((task + "/schedstat").c_str(), "r")) {
                unsigned long long ns = 0;
                if (std::fscanf(f, "%llu", &ns) == 1)
                    u.runMs += double(ns) / 1e6;
                std::fclose(f);
            }
            if (FILE* f = std::fopen((task + "/status").c_str(), "r")) {
                char line[256];
                long n = 0;
                while (std::fgets(line, sizeof line, f))
                    if (std::sscanf(line, "voluntary_ctxt_switches: %ld", &n) == 1)
                        u.wakeups += n;
                std::fclose(f);
            }
        }
        closedir(tasks);
    }
    return u;
}

// The watch case: spans of --idle seconds with F6 off and on in turn, the
// file untouched; the viewer's CPU time, run time, wake-ups and frames in
// each.
bool runWatch(const frame::Screen& screen, const Case& c, const Options& o)
{
    Display* d = screen.display();
    screen.clear();
    const auto t0 = Clock::now();
    Viewer viewer(o, screen.name(), c.image);
    Frame first;
    if (!viewer.ok() || !viewer.frame(first, t0, 120000)) {
        std::fprintf(stderr, "key_frame: %s: no first frame\n", c.name.c_str());
        return false;
    }
    viewer.burst(Clock::now(), o.quietMs, 60000);
    int ww = 0, wh = 0;
    const Window w = frame::topWindow(d, &ww, &wh);
    std::printf("\n%s (%s): %.0f s spans, F6 off then on, the file untouched\n", c.name.c_str(),
        c.image.c_str(), o.idleSeconds);
    std::printf("| round | F6 | CPU time (utime + stime) | run time of its threads | "
                "wake-ups | frames |\n|---:|---|---:|---:|---:|---:|\n");
    const Step f6 = { "F6", Input::Key, XK_F6 };
    bool good = true;
    for (int r = 0; r < o.rounds; ++r)
        for (const bool on : { false, true }) {
            if (on || r > 0) {
                // Turns the watch on (or back off) and waits for the frame
                // whose fourth line tells it.
                send(d, w, f6);
                Frame f;
                if (!viewer.frame(f, Clock::now(), 60000)) {
                    std::fprintf(stderr, "key_frame: F6 caused no frame\n");
                    good = false;
                }
                viewer.burst(Clock::now(), o.quietMs, 60000);
            }
            const Usage before = usageOf(viewer.pid());
            const auto start = Clock::now();
            const size_t frames =
                viewer.burst(start, o.idleSeconds * 1000, o.idleSeconds * 1000).size();
            const Usage after = usageOf(viewer.pid());
            std::printf("| %d | %s | %.0f ms | %.3f ms | %ld | %zu |\n", r + 1, on ? "on" : "off",
                after.cpuMs - before.cpuMs, after.runMs - before.runMs,
                after.wakeups - before.wakeups, frames);
            std::fflush(stdout);
        }
    return good;
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
#ifdef KEY_FRAME_VIEWER
    o.viewer = KEY_FRAME_VIEWER;
#endif
#ifdef KEY_FRAME_CALLS
    o.calls = KEY_FRAME_CALLS;
#endif
    if (argc == 2 && !std::strcmp(argv[1], "--help"))
        return usage(stdout, 0);
    if (!parseOptions(argc, argv, o))
        return usage();
    const std::string dir = tempDir();
    if (dir.empty()) {
        std::fprintf(stderr, "key_frame: cannot make a directory for the images\n");
        return 1;
    }
    std::vector<std::string> files;
    std::vector<Case> cases;
    const auto image = [&](const std::string& name, bool (*write)(const std::string&, int, int),
                           int w, int h) {
        const std::string path = dir + "/" + name;
        if (std::find(files.begin(), files.end(), path) != files.end())
            return path;
        files.push_back(path);
        if (!write(path, w, h)) {
            std::fprintf(stderr, "key_frame: cannot write %s\n", path.c_str());
            return std::string();
        }
        return path;
    };
    for (const std::string& name : o.cases) {
        Case c;
        c.name = name;
        if (name == "f2") {
            c.image = image("depth-8000.pgm", writeDepth, 8000, 8000);
            c.steps = { { "F2 to min..max", Input::Key, XK_F2 },
                { "F2 to robust", Input::Key, XK_F2 },
                { "F2 to the maximum value's rule", Input::Key, XK_F2 } };
        } else if (name == "pan-zoom") {
            c.image = image("pattern-8000.pgm", writePattern, 8000, 8000);
            c.steps = { { "pan right", Input::Key, XK_Right },
                { "pan left", Input::Key, XK_Left } };
            for (const char* to : { "1/2", "1/3", "1/4" })
                c.steps.push_back({ std::string("wheel out to ") + to, Input::Wheel, 5 });
            for (const char* to : { "1/3", "1/2", "1" })
                c.steps.push_back({ std::string("wheel in to ") + to, Input::Wheel, 4 });
        } else if (name == "f7") {
            c.image = image("depth-8000.pgm", writeDepth, 8000, 8000);
            c.steps = { { "F7 to cubehelix", Input::Key, XK_F7 },
                { "F7 to cyclic", Input::Key, XK_F7 }, { "F7 to grey", Input::Key, XK_F7 } };
        } else if (name == "f8") {
            c.image = image("depth-8000.pgm", writeDepth, 8000, 8000);
            c.steps = { { "F8 on", Input::Key, XK_F8 }, { "F8 off", Input::Key, XK_F8 } };
        } else if (name == "level") {
            c.image = image("depth-8000.pgm", writeDepth, 8000, 8000);
            c.steps = { { "middle drag 20 right", Input::Drag, 2, 20 },
                { "middle drag 20 left", Input::Drag, 2, -20 } };
        } else if (name == "zoom-out" || name == "f5") {
            c.image = image("pattern-8000.pgm", writePattern, 8000, 8000);
            if (name == "f5")
                c.steps = { { "F5 of 64 MB", Input::Key, XK_F5 } };
            else {
                for (const char* to : { "1/2", "1/3", "1/4", "1/6", "1/8" })
                    c.steps.push_back({ std::string("wheel out to ") + to, Input::Wheel, 5 });
                for (const char* to : { "1/6", "1/4", "1/3", "1/2", "1" })
                    c.steps.push_back({ std::string("wheel in to ") + to, Input::Wheel, 4 });
            }
        } else if (name == "watch") {
            c.image = image("pattern-1000.pgm", writePattern, 1000, 1000);
        } else {
            c.image = image("pattern-1000.pgm", writePattern, 1000, 1000);
            c.steps = { { "wheel in to 2", Input::Wheel, 4 },
                { "wheel out to 1", Input::Wheel, 5 } };
        }
        if (c.image.empty())
            return 1;
        cases.push_back(c);
    }
    int status = 0;
    {
        frame::Screen screen(o.screenWidth, o.screenHeight);
        if (!screen.ok()) {
            std::fprintf(stderr, "key_frame: Xvfb did not start\n");
            status = 1;
        } else {
            std::printf("key_frame: %s on a %dx%d Xvfb, %d rounds; ms from sending the step\n",
                o.viewer.c_str(), o.screenWidth, o.screenHeight, o.rounds);
            for (const Case& c : cases)
                if (!(c.name == "watch" ? runWatch(screen, c, o) : runCase(screen, c, o)))
                    status = 1;
        }
    }
    for (const std::string& f : files)
        std::remove(f.c_str());
    rmdir(dir.c_str());
    return status;
}
