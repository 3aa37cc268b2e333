// Reads any bytes as a PGM file; what reads successfully is saved and read
// back, and must come back with the same size and samples and maximum 255.
#include "FuzzFile.h"
#include "Pgm.h"

#include <cstring>

#include <dirent.h>

using fuzzfile::check;

namespace {

std::string directory()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/pgmfuzz.XXXXXX";
    check(mkdtemp(&pattern[0]) != nullptr, "a working directory");
    return pattern;
}

int entries(const std::string& path)
{
    int count = 0;
    if (DIR* d = opendir(path.c_str())) {
        while (dirent* e = readdir(d))
            count += e->d_name[0] != '.';
        closedir(d);
    }
    return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string dir = directory();
    static const std::string saved = dir + "/saved.pgm";
    Image::Pgm image;
    if (!image.read(fuzzfile::holding(data, size)))
        return 0;
    check(Image::Pgm::save(saved.c_str(), image.getWidth(), image.getHeight(), image.getData()),
        "saving what was read");
    check(entries(dir) == 1, "nothing left beside the saved file");
    Image::Pgm back;
    check(back.read(saved.c_str()), "reading back what was saved");
    check(back.getWidth() == image.getWidth() && back.getHeight() == image.getHeight() &&
            back.getMaxValue() == 255 && back.getDataSize() == image.getDataSize(),
        "the same size, maximum 255");
    check(image.getDataSize() == 0 ||
            std::memcmp(back.getData(), image.getData(), image.getDataSize()) == 0,
        "the same samples");
    return 0;
}
