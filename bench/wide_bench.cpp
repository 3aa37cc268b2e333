// wide_bench [MB...]: the cost of loading a 16-bit "P5" file with
// Image::Pgm16::read against one read(2) of the whole file into a freshly
// allocated buffer, the bound that the load is held to (at most 1.25 x).
// The fresh buffer is measured twice: with ordinary pages, and with the 2 MiB
// pages the reader asks for. Also the 8-bit Image::Pgm load of a file of the
// same size, for scale.
// Runs interleaved, page cache warm, every buffer fresh from the kernel
// (large allocations are mapped and unmapped each time); prints medians.
//
// Usage: wide_bench [MB...]   (default 16 64 256); files go to $TMPDIR.
#include "Pgm.h"
#include "support/Rasters.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// One read of the whole file into a fresh buffer; with huge, a buffer of
// 2 MiB pages, as the reader asks for.
double readWhole(const std::string& path, size_t size, bool huge)
{
    const auto start = Clock::now();
    const size_t page = size_t(2) << 20;
    const size_t mapped = size + page;
    void* map = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    char* buffer = static_cast<char*>(map);
    if (huge) {
        buffer =
            reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(map) + page - 1) & ~(page - 1));
        madvise(buffer, size / page * page, MADV_HUGEPAGE);
    }
    const int fd = open(path.c_str(), O_RDONLY);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = read(fd, buffer + done, size - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    close(fd);
    const double ms = since(start);
    if (done != size)
        std::fprintf(stderr, "short read of %s\n", path.c_str());
    munmap(map, mapped);
    return ms;
}

template <class Record> double load(const std::string& path)
{
    const auto start = Clock::now();
    Record image;
    const bool ok = image.read(path.c_str());
    const double ms = since(start);
    if (!ok)
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return ms;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    // Every large buffer a fresh mapping, as in a new process.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    std::vector<long> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::atol(argv[i]));
    if (sizes.empty())
        sizes = { 16, 64, 256 };
    const char* tmp = std::getenv("TMPDIR");
    const std::string dir = tmp && *tmp ? tmp : "/tmp";

    std::printf("| file | read whole | read whole, 2 MiB pages | Pgm16::read | ratio | ratio to 2 "
                "MiB pages | Pgm::read (8-bit) |\n");
    std::printf("|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const long mb : sizes) {
        const int width = 4096;
        const int height = static_cast<int>((mb << 20) / 2 / width);
        const std::vector<uint16_t> samples =
            testsupport::noise<uint16_t>(static_cast<size_t>(width) * height, 65536, 1);
        const std::string wide = dir + "/wide-" + std::to_string(mb) + "MB.pgm";
        const std::string narrow = dir + "/narrow-" + std::to_string(mb) + "MB.pgm";
        std::vector<unsigned char> bytes(samples.size() * 2);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<unsigned char>(samples[i / 2] >> (i % 2 * 8));
        if (!Image::Pgm16::save(wide.c_str(), width, height, 65535, samples.data()) ||
            !Image::Pgm::save(narrow.c_str(), width, 2 * height, bytes.data())) {
            std::fprintf(stderr, "cannot write the files\n");
            return 1;
        }
        struct stat st;
        stat(wide.c_str(), &st);
        const size_t size = static_cast<size_t>(st.st_size);
        std::vector<double> whole, wholeHuge, read16, read8;
        const int runs = mb >= 256 ? 15 : 31;
        for (int run = 0; run < runs + 2; ++run) {
            const double a = readWhole(wide, size, false);
            const double h = readWhole(wide, size, true);
            const double b = load<Image::Pgm16>(wide);
            const double c = load<Image::Pgm>(narrow);
            if (run < 2)
                continue; // warming the page cache
            whole.push_back(a);
            wholeHuge.push_back(h);
            read16.push_back(b);
            read8.push_back(c);
        }
        std::printf("| %ld MB | %.2f ms | %.2f ms | %.2f ms | %.2f | %.2f | %.2f ms |\n", mb,
            median(whole), median(wholeHuge), median(read16), median(read16) / median(whole),
            median(read16) / median(wholeHuge), median(read8));
        unlink(wide.c_str());
        unlink(narrow.c_str());
    }
    return 0;
}
