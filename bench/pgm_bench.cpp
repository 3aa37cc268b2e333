// Throughput of Image::Pgm::read and Image::Pgm16::read on generated files of
// several sizes and sample shapes, with each "P2" scan kernel, beside a plain
// read of the same file into a reused buffer (what `cat FILE >/dev/null`
// costs), and of the scan alone over the raster text in memory, all in one
// run. Repeated reads in one process may get their buffer back from the
// allocator without fresh pages; bench/compare times whole processes.
//
// Usage: pgm_bench [--sizes=MB,MB,...] [google benchmark flags]
#include "Inputs.h"
#include "Pgm.h"
#include "reading/PgmHeaderParse.h"
#include "reading/PgmScan.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace Image::scan;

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

// The record's read with a kernel of its sample type in place (null: the
// one chosen for this processor).
template <class Record, class K>
void readImage(benchmark::State& state, const std::string& path, K kernel)
{
    const KernelInUse<K> use(kernel);
    for (auto _ : state) {
        Record image;
        if (!image.read(path.c_str())) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(image.getData());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fileSizes[path]));
}

// The length of the file's header at the start of text, as the library's
// header parser reads it, and its number of samples; false when it does not
// parse.
bool headerOf(const std::string& text, size_t& length, size_t& samples)
{
    std::stringbuf in(text, std::ios_base::in);
    Image::header::Header header;
    Image::ReadError error;
    if (!Image::header::read(in, Image::eitherRecord, Image::format::Rows::Pgm, header, error))
        return false;
    length = static_cast<size_t>(header.end);
    samples = static_cast<size_t>(header.samples());
    return true;
}

// Feeds text to the scanner a chunk at a time, as the reader does; true when
// it is done.
template <class Sample> bool scanAll(AsciiScanner<Sample>& scanner, const char* text, size_t size)
{
    for (size_t at = 0; scanner.status() == Status::More;) {
        const size_t n = std::min(chunkBytes, size - at);
        scanner.scan(text + at, n, n == 0);
        at += n;
    }
    return scanner.status() == Status::Done;
}

// The scanner over the raster text in memory, into one buffer kept from run
// to run.
template <class Sample>
void scanText(benchmark::State& state, const std::string& path, KernelFor<Sample> kernel)
{
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char block[1 << 16];
        for (size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;)
            text.append(block, n);
        std::fclose(f);
    }
    size_t header = 0, samples = 0;
    if (!headerOf(text, header, samples)) {
        state.SkipWithError("no PGM header");
        return;
    }
    text.erase(0, header);
    std::vector<Sample> out(samples);
    const KernelInUse<KernelFor<Sample>> use(kernel);
    for (auto _ : state) {
        AsciiScanner<Sample> scanner(out.data(), out.size());
        if (!scanAll(scanner, text.data(), text.size())) {
            state.SkipWithError("scan failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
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

void registerShape(inputs::Shape shape, uint64_t mb)
{
    const std::string path = input(shape, mb);
    const std::string label = std::string(inputs::name(shape)) + "/" + std::to_string(mb) + "MB";
    benchmark::RegisterBenchmark(("cat/" + label).c_str(), catFile, path);
    if (shape == inputs::Shape::Raw) {
        benchmark::RegisterBenchmark(
            ("read/" + label).c_str(), readImage<Image::Pgm, Kernel>, path, nullptr);
        return;
    }
    if (shape == inputs::Shape::WideRaw) {
        benchmark::RegisterBenchmark(
            ("read16/" + label).c_str(), readImage<Image::Pgm16, WideKernel>, path, nullptr);
        return;
    }
    // Every scan kernel this processor has; the last is the one used.
    for (const NamedKernel& k : supportedKernels()) {
        const std::string name = k.name;
        if (inputs::isWide(shape)) {
            benchmark::RegisterBenchmark(("load16-" + name + "/" + label).c_str(),
                readImage<Image::Pgm16, WideKernel>, path, k.wide);
            benchmark::RegisterBenchmark(
                ("scan16-" + name + "/" + label).c_str(), scanText<uint16_t>, path, k.wide);
        } else {
            benchmark::RegisterBenchmark(("read-" + name + "/" + label).c_str(),
                readImage<Image::Pgm, Kernel>, path, k.kernel);
            benchmark::RegisterBenchmark(
                ("scan-" + name + "/" + label).c_str(), scanText<unsigned char>, path, k.kernel);
        }
    }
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

    for (const uint64_t mb : sizes)
        for (const inputs::Shape shape : inputs::allShapes())
            registerShape(shape, mb);
    benchmark::Initialize(&restCount, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const auto& file : fileSizes)
        unlink(file.first.c_str());
    rmdir(workDir.c_str());
    return 0;
}
