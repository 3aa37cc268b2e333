// Throughput of Image::Pgm::read on generated files of several sizes and
// sample shapes, with each "P2" scan kernel, beside a plain read of the same
// file into a reused buffer (what `cat FILE >/dev/null` costs), and of the
// scan alone over the raster text in memory, all in one run. Repeated reads
// in one process may get their buffer back from the allocator without fresh
// pages; bench/compare times whole processes.
//
// Usage: pgm_bench [--sizes=MB,MB,...] [google benchmark flags]
#include "Inputs.h"
#include "Pgm.h"
#include "PgmScan.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string workDir;
std::map<std::string, uint64_t> fileSizes;

std::string input(inputs::Shape shape, uint64_t megabytes)
{
    const std::string path =
        workDir + "/" + inputs::name(shape) + "-" + std::to_string(megabytes) + "MB.pgm";
    if (!fileSizes.count(path)) {
        int w, h;
        inputs::sizeFor(shape, megabytes << 20, w, h);
        if (!inputs::write(path, shape, w, h)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            std::exit(1);
        }
        struct stat st;
        stat(path.c_str(), &st);
        fileSizes[path] = static_cast<uint64_t>(st.st_size);
    }
    return path;
}

void readImage(benchmark::State& state, const std::string& path, Image::scan::Kernel kernel)
{
    const Image::scan::Kernel previous = Image::scan::useKernel(kernel);
    for (auto _ : state) {
        Image::Pgm image;
        if (!image.read(path.c_str())) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(image.getData());
    }
    Image::scan::useKernel(previous);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fileSizes[path]));
}

// The file's raster text (all after its three header lines) and its number
// of samples.
struct Raster {
    std::string text;
    size_t samples = 0;
};

Raster rasterOf(const std::string& path)
{
    Raster r;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return r;
    std::fseek(f, 0, SEEK_END);
    r.text.resize(static_cast<size_t>(std::ftell(f)));
    std::rewind(f);
    if (std::fread(&r.text[0], 1, r.text.size(), f) != r.text.size())
        r.text.clear();
    std::fclose(f);
    size_t at = 0;
    for (int line = 0; line < 3 && at != std::string::npos; ++line)
        at = r.text.find('\n', at + (line > 0));
    long long width = 0, height = 0;
    if (at == std::string::npos ||
        std::sscanf(r.text.c_str(), "P2 %lld %lld", &width, &height) != 2)
        return Raster();
    r.text.erase(0, at + 1);
    r.samples = static_cast<size_t>(width * height);
    return r;
}

// The scanner over text in memory, a chunk at a time as the reader feeds it,
// into one buffer kept from run to run.
void scanText(benchmark::State& state, const std::string& path, Image::scan::Kernel kernel)
{
    using Image::scan::AsciiScanner;
    const Raster raster = rasterOf(path);
    std::vector<unsigned char> out(raster.samples);
    const Image::scan::Kernel previous = Image::scan::useKernel(kernel);
    for (auto _ : state) {
        AsciiScanner<unsigned char> scanner(out.data(), out.size());
        for (size_t at = 0; scanner.status() == Image::scan::Status::More;) {
            const size_t n = std::min(Image::scan::chunkBytes, raster.text.size() - at);
            scanner.scan(raster.text.data() + at, n, n == 0);
            at += n;
        }
        if (scanner.status() != Image::scan::Status::Done) {
            state.SkipWithError("scan failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    Image::scan::useKernel(previous);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * raster.text.size()));
}

void catFile(benchmark::State& state, const std::string& path)
{
    std::vector<char> buffer(128 * 1024);
    for (auto _ : state) {
        const int fd = open(path.c_str(), O_RDONLY);
        while (::read(fd, buffer.data(), buffer.size()) > 0) { }
        close(fd);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fileSizes[path]));
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<uint64_t> sizes = { 1, 16, 64 };
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (!std::strncmp(argv[i], "--sizes=", 8)) {
            sizes.clear();
            for (const char* p = argv[i] + 8; *p;) {
                sizes.push_back(std::strtoull(p, const_cast<char**>(&p), 10));
                if (*p == ',')
                    ++p;
                else if (*p)
                    break;
            }
        } else {
            rest.push_back(argv[i]);
        }
    }
    int restCount = static_cast<int>(rest.size());
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/pgmbench.XXXXXX";
    if (!mkdtemp(&pattern[0]))
        return 1;
    workDir = pattern;

    for (const uint64_t mb : sizes) {
        for (const inputs::Shape shape : inputs::allShapes()) {
            const std::string path = input(shape, mb);
            const std::string label =
                std::string(inputs::name(shape)) + "/" + std::to_string(mb) + "MB";
            benchmark::RegisterBenchmark(("cat/" + label).c_str(), catFile, path);
            if (shape == inputs::Shape::Raw) {
                benchmark::RegisterBenchmark(("read/" + label).c_str(), readImage, path, nullptr);
                continue;
            }
            // Every scan kernel this processor has; the last is the one used.
            for (const Image::scan::NamedKernel& k : Image::scan::supportedKernels())
                benchmark::RegisterBenchmark(("read-" + std::string(k.name) + "/" + label).c_str(),
                    readImage, path, k.kernel);
            for (const Image::scan::NamedKernel& k : Image::scan::supportedKernels())
                benchmark::RegisterBenchmark(("scan-" + std::string(k.name) + "/" + label).c_str(),
                    scanText, path, k.kernel);
        }
    }
    benchmark::Initialize(&restCount, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const auto& file : fileSizes)
        unlink(file.first.c_str());
    rmdir(workDir.c_str());
    return 0;
}
