// first_frame: how long pgmview takes from its start to its first correct
// frame, and its peak memory, on generated images from 640 x 480 to
// 8000 x 8000, 8-bit and wide, under an Xvfb of its own. Beside it, in the
// same interleaved rounds: glut_floor (a GLUT program that only opens its
// window, clears and swaps), glut_floor with the viewer's draw and with its
// text as well, so that the viewer's time splits into driver and window,
// first draw, text and the rest (the read), and feh and nsxiv where they
// are installed. A frame is correct once rows spread over the visible part
// of the window, read back with XGetImage as fast as the server answers,
// show the image's pixels (wide samples scaled so that the maximum value is
// white) or the floor's colour. Further viewers (--also: an older build,
// say) run in the same rounds, each against pgmview. Prints medians, and
// the ratios of each round with their range.
// Images go to $TMPDIR (/tmp). Usage: first_frame --help, or see usage().
#include "FrameScreen.h"
#include "Pgm.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// ---------------------------------------------------------------------------
// Options

struct Size {
    int width, height;
};

struct Options {
    int rounds = 5;
    std::vector<Size> sizes = { { 640, 480 }, { 1920, 1080 }, { 4000, 3000 }, { 8000, 8000 } };
    std::vector<bool> wide = { false, true };
    Size screen = { 1920, 1080 };
    bool peers = true;
    double limit = 60; // seconds a program has to show its first frame
    std::string viewer;
    std::string floor;
    // More viewers in the same rounds (an older build, say): label, path.
    std::vector<std::pair<std::string, std::string>> also;
};

// Prints the usage to out; returns status.
int usage(FILE* out = stderr, int status = 2)
{
    std::fprintf(out,
        "usage: first_frame [OPTION]... [PGMVIEW]: the time to the first frame of PGMVIEW\n"
        "  --rounds N       interleaved rounds (default 5)\n"
        "  --sizes WxH,...  image sizes (default 640x480,1920x1080,4000x3000,8000x8000)\n"
        "  --kinds 8,wide   8-bit images, wide ones (maximum value 4095) or both (default)\n"
        "  --screen WxH     the Xvfb screen (default 1920x1080)\n"
        "  --no-peers       without feh and nsxiv (they run where installed)\n"
        "  --limit SECONDS  how long a program has for its first frame (default 60)\n"
        "  --floor PATH     the GLUT floor program (default: the glut_floor built with this)\n"
        "  --also LABEL=PATH  one more viewer in the same rounds, against PGMVIEW (repeatable)\n"
        "PGMVIEW defaults to the pgmview built with this program.\n");
    return status;
}

bool parseSize(const std::string& text, Size& size)
{
    char x = 0, rest = 0;
    return std::sscanf(text.c_str(), "%d%c%d%c", &size.width, &x, &size.height, &rest) == 3 &&
        x == 'x' && size.width > 0 && size.height > 0;
}

std::vector<std::string> split(const std::string& text, char separator = ',')
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1)
        parts.push_back(text.substr(start, at - start));
    parts.push_back(text.substr(start));
    return parts;
}

bool parseKinds(const std::string& text, std::vector<bool>& wide)
{
    wide.clear();
    for (const std::string& kind : split(text)) {
        if (kind != "8" && kind != "wide")
            return false;
        wide.push_back(kind == "wide");
    }
    return true;
}

bool parseOptions(int argc, char** argv, Options& o)
{
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        const std::string option = argv[i];
        const bool hasValue = i + 1 < argc;
        if (option == "--no-peers") {
            o.peers = false;
            continue;
        }
        if (!hasValue)
            return false;
        const std::string value = argv[++i];
        bool ok = true;
        if (option == "--rounds")
            ok = (o.rounds = std::atoi(value.c_str())) > 0;
        else if (option == "--limit")
            ok = (o.limit = std::atof(value.c_str())) > 0;
        else if (option == "--kinds")
            ok = parseKinds(value, o.wide);
        else if (option == "--screen")
            ok = parseSize(value, o.screen);
        else if (option == "--floor")
            o.floor = value;
        else if (option == "--also") {
            const size_t at = value.find('=');
            ok = at != std::string::npos && at > 0 && at + 1 < value.size() &&
                value.compare(0, at, "pgmview") != 0;
            if (ok)
                o.also.push_back({ value.substr(0, at), value.substr(at + 1) });
        } else if (option == "--sizes") {
            o.sizes.clear();
            for (const std::string& s : split(value))
                ok = ok && parseSize(s, o.sizes.emplace_back());
        } else
            return false;
        if (!ok)
            return false;
    }
    if (argc - i > 1)
        return false;
    if (i < argc)
        o.viewer = argv[i];
    return !o.viewer.empty() && !o.floor.empty();
}

// ---------------------------------------------------------------------------
// Images

// Wide images have this maximum value; their samples are chosen so that,
// scaled to 255, each is the pattern's grey level.
constexpr int wideMax = 4095;

std::string imageName(const std::string& dir, Size s, bool wide)
{
    return dir + "/frame-" + std::to_string(s.width) + "x" + std::to_string(s.height) +
        (wide ? "-wide" : "-8") + ".pgm";
}

bool writeImage(const std::string& path, Size s, bool wide)
{
    const size_t count = size_t(s.width) * size_t(s.height);
    if (!wide) {
        std::vector<unsigned char> px(count);
        for (int y = 0; y < s.height; ++y)
            for (int x = 0; x < s.width; ++x)
                px[size_t(y) * s.width + x] = frame::patternAt(x, y);
        return Image::Pgm::save(path.c_str(), s.width, s.height, px.data());
    }
    std::vector<uint16_t> px(count);
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x)
            px[size_t(y) * s.width + x] =
                static_cast<uint16_t>((frame::patternAt(x, y) * 2 * wideMax + 255) / 510);
    return Image::Pgm16::save(path.c_str(), s.width, s.height, wideMax, px.data());
}

// ---------------------------------------------------------------------------
// Programs

// A program under measure: its command line before the image, and what its
// first frame shows.
struct Program {
    enum class Kind {
        Floor, // glut_floor: WIDTH HEIGHT follow; shows its clear colour
        Drawn, // glut_floor --draw: shows its drawn samples
        Viewer, // pgmview: the image follows; shows the image
        Peer, // another project's viewer: --geometry-like size and the image follow
    };
    std::string label;
    Kind kind;
    std::vector<std::string> argv;
    // For a peer: the option that takes the window's geometry.
    std::string geometry;
};

frame::Expected colour(unsigned char r, unsigned char g, unsigned char b)
{
    frame::Expected e;
    e.kind = frame::Expected::Kind::Colour;
    e.rgb[0] = r;
    e.rgb[1] = g;
    e.rgb[2] = b;
    return e;
}

std::string str(int n) { return std::to_string(n); }

// What the program's first frame of the image shows: the floor's clear
// colour (64 128 192); its drawn samples, black, with the window's first
// column in the clear colour; or the image's pattern, within one grey level
// for wide images, which the program rescales, and for the peers. pgmview
// opens a wide image in its robust stretch, over the 0.5th..99.5th
// percentile of the samples that are neither 0 nor the maximum value: the
// samples of the pattern's levels 2 and 253 (each of the levels 1..254 holds
// 1/254 of those samples), which stretch level L to (L - 2) x 255 / 251,
// within two levels either way of the pattern's.
frame::Expected expected(const Program& p, bool wide)
{
    if (p.kind == Program::Kind::Floor)
        return colour(64, 128, 192);
    if (p.kind == Program::Kind::Drawn) {
        frame::Expected e = colour(0, 0, 0);
        e.edge = true;
        e.edgeRgb[0] = 64;
        e.edgeRgb[1] = 128;
        e.edgeRgb[2] = 192;
        return e;
    }
    frame::Expected e;
    e.tolerance = wide && p.kind == Program::Kind::Viewer ? 4
        : wide || p.kind == Program::Kind::Peer           ? 1
                                                          : 0;
    return e;
}

// The command line that shows one image: the floor gets its size, a peer a
// window of the image's size within the screen at the screen's corner.
std::vector<std::string> command(const Program& p, const std::string& image, Size s, Size screen)
{
    std::vector<std::string> argv = p.argv;
    if (p.kind == Program::Kind::Floor || p.kind == Program::Kind::Drawn) {
        argv.insert(argv.end(), { str(s.width), str(s.height) });
        return argv;
    }
    if (p.kind == Program::Kind::Peer)
        argv.insert(argv.end(),
            { p.geometry,
                str(std::min(s.width, screen.width)) + "x" +
                    str(std::min(s.height, screen.height)) + "+0+0" });
    argv.push_back(image);
    return argv;
}

// The full path of a program found in PATH, or "".
std::string inPath(const char* name)
{
    const char* path = std::getenv("PATH");
    for (const std::string& dir : split(path ? path : "", ':')) {
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return "";
}

std::vector<Program> programs(const Options& o)
{
    using Kind = Program::Kind;
    std::vector<Program> list = {
        { "floor", Kind::Floor, { o.floor }, "" },
        { "+ draw", Kind::Drawn, { o.floor, "--draw" }, "" },
        { "+ text", Kind::Drawn, { o.floor, "--draw", "--text" }, "" },
        { "pgmview", Kind::Viewer, { o.viewer }, "" },
    };
    for (const auto& [label, path] : o.also)
        list.push_back({ label, Kind::Viewer, { path }, "" });
    if (!o.peers)
        return list;
    // Both at 100 % zoom without decorations: the window shows the image's
    // pixels as they are, all of it or the part that fits the screen.
    if (const std::string feh = inPath("feh"); !feh.empty())
        list.push_back({ "feh", Kind::Peer, { feh, "--no-menus", "--borderless", "--zoom", "100" },
            "--geometry" });
    if (const std::string nsxiv = inPath("nsxiv"); !nsxiv.empty())
        list.push_back({ "nsxiv", Kind::Peer, { nsxiv, "-b", "-z", "100" }, "-g" });
    return list;
}

// ---------------------------------------------------------------------------
// Runs

struct Outcome {
    bool shown = false;
    bool ended = false; // the program ended before it showed the frame
    double ms = 0; // from just before the start to the first correct frame
    long peakKb = 0; // the program's peak resident memory until it was stopped
};

pid_t start(const std::vector<std::string>& argv, const std::string& display)
{
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int devNull = open("/dev/null", O_RDWR);
    dup2(devNull, 0);
    dup2(devNull, 1);
    dup2(devNull, 2);
    setenv("DISPLAY", display.c_str(), 1);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
}

// Starts the program, polls the screen until it shows the expected frame
// (or the program ends, or the time limit passes), then kills it and waits
// until its window is gone.
Outcome measure(const frame::Screen& screen, const std::vector<std::string>& argv,
    const frame::Expected& expected, double limit)
{
    Outcome o;
    const auto t0 = Clock::now();
    const pid_t pid = start(argv, screen.name());
    if (pid < 0)
        return o;
    int status = 0;
    rusage usage = {};
    while (!(o.shown = screen.shows(expected))) {
        o.ended = wait4(pid, &status, WNOHANG, &usage) == pid;
        if (o.ended || since(t0) > limit * 1000)
            break;
    }
    o.ms = since(t0);
    if (!o.ended) {
        kill(pid, SIGKILL);
        wait4(pid, &status, 0, &usage);
    }
    o.peakKb = usage.ru_maxrss;
    const auto gone = Clock::now();
    while (screen.hasWindow() && since(gone) < 10000) { }
    screen.clear();
    return o;
}

// ---------------------------------------------------------------------------
// Figures

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Case {
    Size size;
    bool wide;
    std::string image;
    // Per program label: the outcome of each round.
    std::map<std::string, std::vector<Outcome>> runs;
};

std::string caseName(const Case& c)
{
    return str(c.size.width) + " × " + str(c.size.height) + (c.wide ? " wide" : " 8-bit");
}

// The median over the rounds of a per-round figure; "–" when a round lacks
// one of its outcomes.
template <class Figure>
std::string roundMedian(
    const Case& c, const std::vector<std::string>& labels, Figure figure, bool range = false)
{
    std::vector<double> values;
    for (const std::string& label : labels)
        if (!c.runs.count(label))
            return "–";
    const size_t rounds = c.runs.at(labels[0]).size();
    for (size_t r = 0; r < rounds; ++r) {
        std::vector<Outcome> round;
        for (const std::string& label : labels) {
            const Outcome& o = c.runs.at(label)[r];
            if (!o.shown)
                return o.ended ? "no frame" : "failed";
            round.push_back(o);
        }
        values.push_back(figure(round));
    }
    char text[64];
    if (range)
        std::snprintf(text, sizeof text, "%.2f (%.2f to %.2f)", median(values),
            *std::min_element(values.begin(), values.end()),
            *std::max_element(values.begin(), values.end()));
    else
        std::snprintf(text, sizeof text, "%.2f", median(values));
    return text;
}

// A column of a table: its heading and the per-round figure of a case, from
// the outcomes of the programs labelled (in that order) in one round.
struct Column {
    std::string heading;
    std::vector<std::string> labels;
    std::function<double(const std::vector<Outcome>&)> figure;
    // Whether the cell gives the range of the rounds too.
    bool range = false;
};

void printTable(
    const char* title, const std::vector<Column>& columns, const std::vector<Case>& cases)
{
    std::printf("\n%s\n\n| image |", title);
    for (const Column& column : columns)
        std::printf(" %s |", column.heading.c_str());
    std::printf("\n|---|");
    for (size_t i = 0; i < columns.size(); ++i)
        std::printf("---:|");
    std::printf("\n");
    for (const Case& c : cases) {
        std::printf("| %s |", caseName(c).c_str());
        for (const Column& column : columns)
            std::printf(
                " %s |", roundMedian(c, column.labels, column.figure, column.range).c_str());
        std::printf("\n");
    }
}

// The times, their ratios within each round (each part of the floor and the
// viewer to the floor, the viewer to the floor with its draw and text, every
// peer to the viewer) and the peak memory.
void printTables(const std::vector<Case>& cases, const std::vector<Program>& list, int rounds)
{
    const auto ms = [](const std::vector<Outcome>& r) { return r[0].ms; };
    const auto ratio = [](const std::vector<Outcome>& r) { return r[0].ms / r[1].ms; };
    const auto mib = [](const std::vector<Outcome>& r) { return r[0].peakKb / 1024.0; };
    std::vector<Column> times, ratios, memory;
    for (const Program& p : list) {
        times.push_back({ p.label, { p.label }, ms });
        memory.push_back({ p.label, { p.label }, mib });
        const char* base = p.kind == Program::Kind::Peer ? "pgmview" : "floor";
        if (p.label != "floor")
            ratios.push_back({ p.label + " / " + base, { p.label, base }, ratio, true });
        if (p.kind == Program::Kind::Viewer)
            ratios.push_back({ p.label + " / + text", { p.label, "+ text" }, ratio, true });
        if (p.kind == Program::Kind::Viewer && p.label != "pgmview")
            ratios.push_back({ "pgmview / " + p.label, { "pgmview", p.label }, ratio, true });
    }
    const std::string title =
        "Time to the first frame, ms (medians of " + std::to_string(rounds) + " rounds):";
    printTable(title.c_str(), times, cases);
    printTable(
        "Ratios of times within each round (medians, and the range of the rounds):", ratios, cases);
    printTable("Peak resident memory, MiB (medians):", memory, cases);
}

// A directory of its own under $TMPDIR (or /tmp) for the images, removed
// with them.
class ImageDir {
public:
    ImageDir()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/first-frame.XXXXXX";
        if (mkdtemp(&pattern[0]))
            path_ = pattern;
    }
    ~ImageDir()
    {
        for (const std::string& file : files_)
            std::remove(file.c_str());
        if (!path_.empty())
            rmdir(path_.c_str());
    }
    ImageDir(const ImageDir&) = delete;
    ImageDir& operator=(const ImageDir&) = delete;

    bool ok() const { return !path_.empty(); }
    // Writes the image of that size and kind; its path, or "" when it cannot.
    std::string write(Size s, bool wide)
    {
        const std::string file = imageName(path_, s, wide);
        files_.push_back(file);
        return writeImage(file, s, wide) ? file : "";
    }

private:
    std::string path_;
    std::vector<std::string> files_;
};

// Every program on every image, once a round, the programs in an order that
// turns from round to round, and backwards every other round: each program
// follows a different one in turn. (Turning alone keeps who follows whom,
// and a program that starts just after another freed its memory gets pages
// this host hands out faster.) The number of runs without the frame they
// should show.
int runRounds(const frame::Screen& screen, std::vector<Case>& cases,
    const std::vector<Program>& list, const Options& o)
{
    int failures = 0;
    for (int r = 0; r < o.rounds; ++r) {
        for (Case& c : cases) {
            for (size_t k = 0; k < list.size(); ++k) {
                const size_t turned = (k + size_t(r / 2)) % list.size();
                const Program& p = list[r % 2 ? list.size() - 1 - turned : turned];
                const Outcome out = measure(
                    screen, command(p, c.image, c.size, o.screen), expected(p, c.wide), o.limit);
                // A peer that ends without a frame cannot show that image.
                if (!out.shown && !(p.kind == Program::Kind::Peer && out.ended)) {
                    ++failures;
                    std::fprintf(stderr, "first_frame: %s showed no correct frame of %s\n",
                        p.label.c_str(), caseName(c).c_str());
                }
                c.runs[p.label].push_back(out);
            }
        }
        std::fprintf(stderr, "round %d of %d done\n", r + 1, o.rounds);
    }
    return failures;
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
#ifdef FIRST_FRAME_VIEWER
    o.viewer = FIRST_FRAME_VIEWER;
#endif
#ifdef FIRST_FRAME_FLOOR
    o.floor = FIRST_FRAME_FLOOR;
#endif
    if (argc == 2 && !std::strcmp(argv[1], "--help"))
        return usage(stdout, 0);
    if (!parseOptions(argc, argv, o))
        return usage();
    ImageDir dir;
    std::vector<Case> cases;
    for (const Size s : o.sizes)
        for (const bool wide : o.wide)
            cases.push_back({ s, wide, dir.ok() ? dir.write(s, wide) : "", {} });
    for (const Case& c : cases)
        if (c.image.empty()) {
            std::fprintf(
                stderr, "first_frame: cannot write the image of %s\n", caseName(c).c_str());
            return 1;
        }
    frame::Screen screen(o.screen.width, o.screen.height);
    if (!screen.ok()) {
        std::fprintf(stderr, "first_frame: Xvfb did not start\n");
        return 1;
    }
    screen.clear();
    const std::vector<Program> list = programs(o);
    std::printf("first frame of %s on a %dx%d Xvfb, %d rounds:", o.viewer.c_str(), o.screen.width,
        o.screen.height, o.rounds);
    for (const Program& p : list)
        std::printf(" %s", p.label.c_str());
    std::printf("\n");
    std::fflush(stdout);
    const int failures = runRounds(screen, cases, list, o);
    printTables(cases, list, o.rounds);
    return failures ? 1 : 0;
}
