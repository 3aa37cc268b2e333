// reload_bench [ROUNDS]: the viewer's F5 of a 64 MiB "P5" image of the same
// size, 20 times over, through viewer::ShownImage::reload: into the spares
// the viewer keeps (the image before last's buffers) against the old way,
// fresh records and a fresh display buffer each time
// (ShownImage::setFreshReloads). An 8-bit image (maximum value 255, drawn
// from its record) and a 16-bit one (maximum value 65535, drawn through the
// display buffer), each 64 MiB of raster.
//
// Each run is a process of its own (this program again, with --child), so
// that its peak resident memory (VmHWM) is its own: the start-up read, then
// 20 reloads, the peak taken after the first reload and after the 20th. The
// ways take turns, run after run, the page cache warm; printed: each run's
// median time per reload, the ranges over the rounds, and the per-round ratio
// kept / fresh; for scale, the floor: one read(2) of the raster into memory
// the process holds already.
//
// --small-pages runs them without transparent huge pages (PR_SET_THP_DISABLE),
// so that fresh memory comes a 4 KiB page fault at a time, as on a machine
// that cannot give the reader's 2 MiB pages.
//
// Usage: reload_bench [--small-pages] [ROUNDS]   (default 5); files go to
// $TMPDIR.
#include "Pgm.h"
#include "viewer/ViewerImage.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int reloads = 20;

// The peak resident memory so far, in KiB.
double peakKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 6, "VmHWM:") == 0)
            return std::strtod(line.c_str() + 6, nullptr);
    return -1;
}

// A "P5" file of w x h samples of bytesEach bytes, written a MiB at a time.
void writeImage(const std::string& path, int w, int h, int maxValue)
{
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) {
        std::perror(path.c_str());
        std::exit(1);
    }
    std::fprintf(out, "P5\n%d %d\n%d\n", w, h, maxValue);
    const size_t bytes = size_t(w) * h * (maxValue > 255 ? 2 : 1);
    std::vector<unsigned char> block(size_t(1) << 20);
    for (size_t done = 0; done < bytes; done += block.size()) {
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<unsigned char>((done + i) * 7 % 253);
        std::fwrite(block.data(), 1, std::min(block.size(), bytes - done), out);
    }
    std::fclose(out);
}

// One run: the start-up read and the reloads; prints the median and the
// two peaks.
int child(const char* path, bool fresh)
{
    Image::Pgm narrow;
    Image::Pgm16 wide;
    viewer::ShownImage image(narrow, wide);
    image.setFreshReloads(fresh);
    std::string why;
    if (!image.read(path, why)) {
        std::fprintf(stderr, "%s: %s\n", path, why.c_str());
        return 1;
    }
    image.startFilling();
    image.waitForFilling();
    std::vector<double> ms;
    ms.reserve(reloads);
    peakKiB(); // its own buffers, before the peaks it reads
    double afterFirst = 0;
    for (int i = 0; i < reloads; ++i) {
        const auto start = Clock::now();
        if (!image.reload(path, why)) {
            std::fprintf(stderr, "%s: %s\n", path, why.c_str());
            return 1;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (i == 0)
            afterFirst = peakKiB();
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%.2f %.0f %.0f\n", ms[ms.size() / 2], afterFirst, peakKiB());
    return 0;
}

// The floor: the raster read with read(2) into a buffer in memory already,
// as often as a run reloads; the median in ms.
double readFloor(const std::string& path, size_t bytes)
{
    static std::vector<char> buffer;
    buffer.assign(bytes, 1);
    std::vector<double> ms;
    for (int i = 0; i < reloads; ++i) {
        const auto start = Clock::now();
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        lseek(fd, -static_cast<off_t>(bytes), SEEK_END);
        size_t done = 0;
        while (done < bytes) {
            const ssize_t got = read(fd, buffer.data() + done, bytes - done);
            if (got <= 0)
                break;
            done += static_cast<size_t>(got);
        }
        close(fd);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

// Whether the runs go without transparent huge pages (--small-pages).
bool smallPages = false;

struct Run {
    double median, afterFirst, afterLast;
};

std::string quoted(const std::string& s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

Run runChild(const std::string& self, const std::string& path, bool fresh)
{
    const std::string command = quoted(self) + " --child " + quoted(path) +
        (fresh ? " fresh" : " kept") + (smallPages ? " small-pages" : "");
    Run r{ -1, -1, -1 };
    FILE* in = popen(command.c_str(), "r");
    if (!in || std::fscanf(in, "%lf %lf %lf", &r.median, &r.afterFirst, &r.afterLast) != 3) {
        std::fprintf(stderr, "reload_bench: the run failed: %s\n", command.c_str());
        std::exit(1);
    }
    pclose(in);
    return r;
}

struct Range {
    double low = 1e300, high = -1e300;
    void add(double v)
    {
        low = std::min(low, v);
        high = std::max(high, v);
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 4 && std::strcmp(argv[1], "--child") == 0) {
        if (argc == 5)
            prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0);
        return child(argv[2], std::strcmp(argv[3], "fresh") == 0);
    }
    int first = 1;
    smallPages = argc > 1 && std::strcmp(argv[1], "--small-pages") == 0;
    first += smallPages ? 1 : 0;
    const int rounds = argc > first ? std::max(1, std::atoi(argv[first])) : 5;

    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        std::perror("/proc/self/exe");
        return 1;
    }
    self[n] = 0;
    const char* tmp = std::getenv("TMPDIR");
    const std::string dir = tmp && *tmp ? tmp : "/tmp";
    const struct {
        const char* name;
        int w, h, maxValue;
    } images[] = { { "8-bit", 8192, 8192, 255 }, { "16-bit", 8192, 4096, 65535 } };

    std::printf("%d reloads of the same 64 MiB raster a run, %d rounds, the ways taking turns%s\n",
        reloads, rounds, smallPages ? ", no huge pages" : "");
    for (const auto& image : images) {
        const std::string path = dir + "/reload_bench-" + std::to_string(getpid()) + ".pgm";
        writeImage(path, image.w, image.h, image.maxValue);
        std::printf(
            "\n%s, %d x %d, maximum value %d\n", image.name, image.w, image.h, image.maxValue);
        std::printf(
            "  round   kept ms  fresh ms  kept/fresh  read(2) ms   peak MiB kept (1st, 20th)"
            "   fresh (1st, 20th)\n");
        const size_t bytes = size_t(image.w) * image.h * (image.maxValue > 255 ? 2 : 1);
        Range kept, fresh, ratio, floor, keptGrowth, freshGrowth;
        for (int r = 0; r < rounds; ++r) {
            // The order turns each round.
            Run k, f;
            if (r % 2 == 0) {
                k = runChild(self, path, false);
                f = runChild(self, path, true);
            } else {
                f = runChild(self, path, true);
                k = runChild(self, path, false);
            }
            const double least = readFloor(path, bytes);
            std::printf("  %5d  %8.1f  %8.1f  %10.2f  %10.1f   %10.1f %8.1f   %8.1f %8.1f\n", r + 1,
                k.median, f.median, k.median / f.median, least, k.afterFirst / 1024,
                k.afterLast / 1024, f.afterFirst / 1024, f.afterLast / 1024);
            floor.add(least);
            kept.add(k.median);
            fresh.add(f.median);
            ratio.add(k.median / f.median);
            keptGrowth.add(k.afterLast - k.afterFirst);
            freshGrowth.add(f.afterLast - f.afterFirst);
        }
        std::printf("  per reload: kept %.1f..%.1f ms, fresh %.1f..%.1f ms, kept/fresh "
                    "%.2f..%.2f; read(2) of the raster %.1f..%.1f ms\n",
            kept.low, kept.high, fresh.low, fresh.high, ratio.low, ratio.high, floor.low,
            floor.high);
        std::printf("  peak growth from the 1st reload to the 20th: kept %.0f..%.0f KiB, "
                    "fresh %.0f..%.0f KiB\n",
            keptGrowth.low, keptGrowth.high, freshGrowth.low, freshGrowth.high);
        std::remove(path.c_str());
    }
    return 0;
}
