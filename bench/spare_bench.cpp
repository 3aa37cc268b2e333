// spare_bench: what a reload leaves pgmview holding. The viewer keeps the
// image before a reload as a spare while reloads follow each other (F5 a
// while, F6 all along) and gives it back then; this measures its resident
// size (VmRSS of /proc/PID/status, not the peak) after the first load, and
// 10 s after one F5 and 10 s after two more, with F6 off and on, on a
// 32768 x 32768 8-bit "P5" file (1 GiB of raster) and a 16384 x 16384 16-bit
// one (512 MiB, maximum value 65535, drawn through a display buffer of
// 256 MiB). Each viewer named (default: the pgmview built with this) runs
// in every round on an Xvfb of its own (FrameScreen) with
// PGMVIEW_TRACE_FRAMES, so that its frames tell when a key has been carried
// out; keys go through XTest. The viewers take turns case by case.
//
// Usage: spare_bench [--rounds N] [LABEL=PGMVIEW]...   (default 1 round);
// the files go to $TMPDIR (/tmp), 1.6 GB.
#include "FrameScreen.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#ifndef SPARE_BENCH_VIEWER
#define SPARE_BENCH_VIEWER "pgmview"
#endif

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The named field of /proc/PID/status in MiB, or -1.
double statusMiB(pid_t pid, const char* field)
{
    FILE* in = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "re");
    if (!in)
        return -1;
    double kib = -1;
    char line[256];
    const size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, in))
        if (std::strncmp(line, field, n) == 0 && line[n] == ':') {
            kib = std::strtod(line + n + 1, nullptr);
            break;
        }
    std::fclose(in);
    return kib < 0 ? -1 : kib / 1024;
}

// A "P5" file of w x h samples, a MiB at a time.
bool writeImage(const std::string& path, int w, int h, int maxValue)
{
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        return false;
    std::fprintf(out, "P5\n%d %d\n%d\n", w, h, maxValue);
    const size_t bytes = size_t(w) * size_t(h) * (maxValue > 255 ? 2 : 1);
    std::vector<unsigned char> block(size_t(1) << 20);
    bool good = true;
    for (size_t done = 0; good && done < bytes; done += block.size()) {
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<unsigned char>((done + i) * 7 % 253);
        const size_t n = std::min(block.size(), bytes - done);
        good = std::fwrite(block.data(), 1, n, out) == n;
    }
    return std::fclose(out) == 0 && good;
}

// The viewer under measure, its standard error read for its frames.
class Viewer : public frame::TracedViewer {
public:
    using TracedViewer::TracedViewer;

    // Whether a frame line comes within timeoutMs.
    bool frame(double timeoutMs)
    {
        const auto start = Clock::now();
        std::string l;
        while (line(l, timeoutMs - since(start)))
            if (l.compare(0, 6, "frame\t") == 0)
                return true;
        return false;
    }
    // Frames until none comes for quietMs.
    void settle(double quietMs)
    {
        while (frame(quietMs)) { }
    }
};

void press(Display* d, Window w, KeySym key)
{
    XSetInputFocus(d, w, RevertToParent, CurrentTime);
    const KeyCode code = XKeysymToKeycode(d, key);
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    XFlush(d);
}

// One run's figures, MiB: after the first load, right after the first F5,
// 10 s after it, 10 s after two more; the peak.
struct Run {
    double loaded = -1, atFirst = -1, afterOne = -1, afterThree = -1, peak = -1;
};

constexpr double quietMs = 500;
constexpr double limitMs = 120000;

// F5, and its frame (the reload carried out).
bool reload(Display* d, Window w, Viewer& viewer)
{
    press(d, w, XK_F5);
    if (!viewer.frame(limitMs))
        return false;
    viewer.settle(quietMs);
    return true;
}

bool measure(const frame::Screen& screen, const std::string& program, const std::string& image,
    bool watch, Run& run)
{
    screen.clear();
    Display* d = screen.display();
    Viewer viewer(program, screen.name(), image);
    if (!viewer.ok() || !viewer.frame(limitMs))
        return false;
    viewer.settle(quietMs);
    const Window w = frame::topWindow(d);
    if (!w)
        return false;
    run.loaded = statusMiB(viewer.pid(), "VmRSS");
    if (watch) {
        press(d, w, XK_F6);
        if (!viewer.frame(limitMs))
            return false;
        viewer.settle(quietMs);
    }
    if (!reload(d, w, viewer))
        return false;
    run.atFirst = statusMiB(viewer.pid(), "VmRSS");
    std::this_thread::sleep_for(std::chrono::seconds(10));
    run.afterOne = statusMiB(viewer.pid(), "VmRSS");
    if (!reload(d, w, viewer) || !reload(d, w, viewer))
        return false;
    std::this_thread::sleep_for(std::chrono::seconds(10));
    run.afterThree = statusMiB(viewer.pid(), "VmRSS");
    run.peak = statusMiB(viewer.pid(), "VmHWM");
    return true;
}

struct Range {
    double low = 1e300, high = -1e300;
    void add(double v)
    {
        low = std::min(low, v);
        high = std::max(high, v);
    }
    std::string text(const char* format = "%.0f") const
    {
        char a[64], b[64];
        std::snprintf(a, sizeof a, format, low);
        std::snprintf(b, sizeof b, format, high);
        return std::strcmp(a, b) == 0 ? std::string(a) : std::string(a) + " to " + b;
    }
};

int usage()
{
    std::fprintf(stderr, "usage: spare_bench [--rounds N] [LABEL=PGMVIEW]...\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    int rounds = 1;
    std::vector<std::pair<std::string, std::string>> viewers;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--rounds" && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (arg.find('=') != std::string::npos && arg[0] != '-') {
            const size_t at = arg.find('=');
            viewers.push_back({ arg.substr(0, at), arg.substr(at + 1) });
        } else {
            return usage();
        }
    }
    if (viewers.empty())
        viewers.push_back({ "pgmview", SPARE_BENCH_VIEWER });

    const char* tmp = std::getenv("TMPDIR");
    const std::string dir = tmp && *tmp ? tmp : "/tmp";
    const struct {
        const char* name;
        int w, h, maxValue;
    } images[] = { { "1 GiB 8-bit (32768 x 32768)", 32768, 32768, 255 },
        { "512 MiB 16-bit (16384 x 16384)", 16384, 16384, 65535 } };
    frame::Screen screen(1920, 1080);
    if (!screen.ok()) {
        std::fprintf(stderr, "spare_bench: Xvfb did not start\n");
        return 1;
    }
    std::printf("VmRSS in MiB; %d round%s, the viewers taking turns case by case\n\n", rounds,
        rounds == 1 ? "" : "s");
    std::printf("| image | F6 | viewer | after the load | right after F5 | 10 s after 1 F5 | "
                "10 s after 3 F5 | 3 F5 / load | peak (VmHWM) |\n");
    std::printf("|---|---|---|---:|---:|---:|---:|---:|---:|\n");
    for (const auto& image : images) {
        const std::string path = dir + "/spare_bench-" + std::to_string(getpid()) + ".pgm";
        if (!writeImage(path, image.w, image.h, image.maxValue)) {
            std::perror(path.c_str());
            return 1;
        }
        for (const bool watch : { false, true }) {
            std::vector<std::vector<Run>> runs(viewers.size());
            for (int r = 0; r < rounds; ++r)
                for (size_t k = 0; k < viewers.size(); ++k) {
                    const size_t v = r % 2 ? viewers.size() - 1 - k : k;
                    Run run;
                    if (!measure(screen, viewers[v].second, path, watch, run)) {
                        std::fprintf(stderr, "spare_bench: %s: no frame in time\n",
                            viewers[v].first.c_str());
                        std::remove(path.c_str());
                        return 1;
                    }
                    runs[v].push_back(run);
                }
            for (size_t v = 0; v < viewers.size(); ++v) {
                Range loaded, atFirst, afterOne, afterThree, ratio, peak;
                for (const Run& run : runs[v]) {
                    loaded.add(run.loaded);
                    atFirst.add(run.atFirst);
                    afterOne.add(run.afterOne);
                    afterThree.add(run.afterThree);
                    ratio.add(run.afterThree / run.loaded);
                    peak.add(run.peak);
                }
                std::printf("| %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", image.name,
                    watch ? "on" : "off", viewers[v].first.c_str(), loaded.text().c_str(),
                    atFirst.text().c_str(), afterOne.text().c_str(), afterThree.text().c_str(),
                    ratio.text("%.2f").c_str(), peak.text().c_str());
                std::fflush(stdout);
            }
        }
        std::remove(path.c_str());
    }
    return 0;
}
