// mkinput: writes a generated PGM file for benchmarks.
// Usage: mkinput SHAPE WIDTH HEIGHT OUT [SEED]
// Beside the shapes of inputs::Shape, "wide-raw" is a "P5" file of random
// two-byte samples with maximum value 65535.
#include "Inputs.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

const char wideRaw[] = "wide-raw";

bool writeWideRaw(const char* path, int width, int height, uint32_t seed)
{
    FILE* f = std::fopen(path, "wb");
    if (!f)
        return false;
    std::fprintf(f, "P5\n%d %d\n65535\n", width, height);
    std::mt19937 random(seed);
    std::vector<unsigned char> row(size_t(width) * 2);
    bool ok = true;
    for (int y = 0; y < height && ok; ++y) {
        for (unsigned char& byte : row)
            byte = static_cast<unsigned char>(random());
        ok = std::fwrite(row.data(), 1, row.size(), f) == row.size();
    }
    return std::fclose(f) == 0 && ok;
}

} // namespace

int main(int argc, char** argv)
{
    inputs::Shape shape = inputs::Shape::Raw;
    const bool wide = argc > 1 && !std::strcmp(argv[1], wideRaw);
    if ((argc != 5 && argc != 6) || !(wide || inputs::parse(argv[1], shape))) {
        std::fprintf(stderr, "usage: mkinput SHAPE WIDTH HEIGHT OUT [SEED]\nshapes:");
        for (inputs::Shape s : inputs::allShapes())
            std::fprintf(stderr, " %s", inputs::name(s));
        std::fprintf(stderr, " %s\n", wideRaw);
        return 2;
    }
    const int width = std::atoi(argv[2]), height = std::atoi(argv[3]);
    const unsigned seed = argc == 6 ? static_cast<unsigned>(std::strtoul(argv[5], nullptr, 10)) : 1;
    const bool written = width >= 0 && height >= 0 &&
        (wide ? writeWideRaw(argv[4], width, height, seed)
              : inputs::write(argv[4], shape, width, height, seed));
    if (!written) {
        std::fprintf(stderr, "mkinput: cannot write %s\n", argv[4]);
        return 1;
    }
    return 0;
}
