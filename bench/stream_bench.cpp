// stream_bench [MB...]: the cost of reading a "P5" image from a pipe against
// reading the same file as a file, with Image::readImage, and the peak
// resident memory of each. Every read runs in a fresh child process, so that
// its buffer comes fresh from the kernel and its peak RSS is its own; the
// stream's writer is a process of its own beside it that copies the file
// into the pipe, as `cat FILE | pgminfo -` has it, or moves the file's
// cached pages into it (splice). Beside them, the floor of any pipe reader:
// read(2) of the spliced pipe straight into a fresh buffer. Runs
// interleaved, page cache warm; prints medians, the ratio of each time to
// the file's, and each peak against the image's size + 8 MiB.
//
// Usage: stream_bench [--runs=N] [MB...]   (default 15 runs, 64 MB); files go
// to $TMPDIR.
#include "Pgm.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

struct Run {
    double ms = 0;
    long peakKiB = 0; // ru_maxrss
    bool ok = false;
};

// Copies the file into the pipe fd, 1 MiB at a time, and exits: with
// splice(2), moving the file's cached pages into the pipe without a copy,
// or with read(2) and write(2), as cat does.
[[noreturn]] void copyInto(const std::string& path, int fd, bool spliced)
{
    const int in = open(path.c_str(), O_RDONLY);
    if (spliced) {
        while (splice(in, nullptr, fd, nullptr, 1 << 20, SPLICE_F_MOVE) > 0) { }
        _exit(0);
    }
    std::vector<char> block(1 << 20);
    for (;;) {
        const ssize_t n = read(in, block.data(), block.size());
        if (n <= 0)
            break;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = write(fd, block.data() + done, static_cast<size_t>(n - done));
            if (w <= 0)
                _exit(1);
            done += w;
        }
    }
    _exit(0);
}

// In a child: reads the image, by name or from a pipe fed by a writer
// process; the time from the writer's start (or the read's) to the record's
// being filled, and the child's peak RSS.
enum class Source { File, Pipe, SplicedPipe, BareSplicedPipe };

// The floor for a pipe: read(2) straight into a fresh buffer of 2 MiB pages
// from a pipe of 1 MiB, with no parsing at all.
bool bareRead(int fd, size_t bytes)
{
    fcntl(fd, F_SETPIPE_SZ, 1 << 20);
    const size_t huge = size_t(2) << 20;
    void* map =
        mmap(nullptr, bytes + huge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED)
        return false;
    char* buffer =
        reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(map) + huge - 1) & ~(huge - 1));
    madvise(buffer, bytes, MADV_HUGEPAGE);
    size_t done = 0;
    for (ssize_t n; done < bytes && (n = read(fd, buffer + done, bytes - done)) > 0;)
        done += static_cast<size_t>(n);
    return done >= bytes;
}

Run measure(const std::string& path, Source source, size_t bytes)
{
    int report[2];
    if (pipe(report) != 0)
        return {};
    const pid_t child = fork();
    if (child == 0) {
        close(report[0]);
        Image::Pgm narrow;
        Image::Pgm16 wide;
        Image::PgmHeader header;
        Image::ReadError error;
        const auto start = Clock::now();
        bool ok;
        if (source != Source::File) {
            int fds[2];
            if (pipe(fds) != 0)
                _exit(1);
            const pid_t writer = fork();
            if (writer == 0) {
                close(fds[0]);
                copyInto(path, fds[1], source != Source::Pipe);
            }
            close(fds[1]);
            ok = source == Source::BareSplicedPipe
                ? bareRead(fds[0], bytes)
                : Image::readImage(fds[0], narrow, wide, header, error);
            close(fds[0]);
            waitpid(writer, nullptr, 0);
        } else {
            ok = Image::readImage(path.c_str(), narrow, wide, header, error);
        }
        Run run;
        run.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        rusage usage;
        getrusage(RUSAGE_SELF, &usage);
        run.peakKiB = usage.ru_maxrss;
        run.ok = ok;
        if (!ok)
            std::fprintf(stderr, "%s: %s\n", path.c_str(), error.message().c_str());
        const ssize_t sent = write(report[1], &run, sizeof run);
        _exit(sent == sizeof run ? 0 : 1);
    }
    close(report[1]);
    Run run;
    if (read(report[0], &run, sizeof run) != sizeof run)
        run = Run();
    close(report[0]);
    waitpid(child, nullptr, 0);
    return run;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// A "P5" file of about megabytes MB: 8192 samples a row.
std::string makeInput(int megabytes, int& width, int& height)
{
    const char* dir = std::getenv("TMPDIR");
    const std::string path = std::string(dir && *dir ? dir : "/tmp") + "/stream-bench-" +
        std::to_string(megabytes) + "MB.pgm";
    width = 8192;
    height = megabytes * 128;
    const std::string header =
        "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return "";
    std::fwrite(header.data(), 1, header.size(), f);
    std::vector<unsigned char> row(static_cast<size_t>(width));
    uint32_t state = 7;
    for (int y = 0; y < height; ++y) {
        for (unsigned char& s : row) {
            state = state * 1103515245u + 12345u;
            s = static_cast<unsigned char>(state >> 24);
        }
        std::fwrite(row.data(), 1, row.size(), f);
    }
    return std::fclose(f) == 0 ? path : "";
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<int> sizes;
    int runs = 15;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.compare(0, 7, "--runs=") == 0)
            runs = std::max(1, std::atoi(arg.c_str() + 7));
        else
            sizes.push_back(std::atoi(argv[i]));
    }
    if (sizes.empty())
        sizes = { 64 };
    std::printf("| image | file | pipe, spliced | pipe, read and write | bare read(2) of the "
                "spliced pipe | spliced / file | read and write / file | bare / file | file peak "
                "RSS | pipe peak RSS | limit (image + 8 MiB) "
                "|\n|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const int mb : sizes) {
        int width, height;
        const std::string path = makeInput(mb, width, height);
        if (path.empty()) {
            std::fprintf(stderr, "cannot write the input of %d MB\n", mb);
            return 1;
        }
        const size_t bytes = size_t(width) * size_t(height);
        measure(path, Source::File, bytes); // the page cache warm
        std::vector<double> file, spliced, copied, bare;
        long filePeak = 0, streamPeak = 0;
        for (int r = 0; r < runs; ++r) {
            const Run f = measure(path, Source::File, bytes);
            const Run s = measure(path, Source::SplicedPipe, bytes);
            const Run c = measure(path, Source::Pipe, bytes);
            const Run b = measure(path, Source::BareSplicedPipe, bytes);
            if (!f.ok || !s.ok || !c.ok || !b.ok)
                return 1;
            file.push_back(f.ms);
            spliced.push_back(s.ms);
            copied.push_back(c.ms);
            bare.push_back(b.ms);
            filePeak = std::max(filePeak, f.peakKiB);
            streamPeak = std::max({ streamPeak, s.peakKiB, c.peakKiB });
        }
        const double image = double(bytes) / (1 << 20);
        const double f = median(file);
        std::printf("| %.0f MiB | %.2f ms | %.2f ms | %.2f ms | %.2f ms | %.2f | %.2f | %.2f | "
                    "%.1f MiB | %.1f MiB | %.1f MiB |\n",
            image, f, median(spliced), median(copied), median(bare), median(spliced) / f,
            median(copied) / f, median(bare) / f, filePeak / 1024.0, streamPeak / 1024.0,
            image + 8);
        unlink(path.c_str());
    }
    return 0;
}
