// mkinput: writes a generated PGM file for benchmarks.
// Usage: mkinput SHAPE WIDTH HEIGHT OUT [SEED]
#include "Inputs.h"

#include <cstdio>
#include <cstdlib>

// Turns the command line into one inputs::write call; a wrong argument count or unknown shape
// exits with 2, a negative size or failed write with 1.
int main(int argc, char** argv)
{
    inputs::Shape shape = inputs::Shape::Raw;
    if ((argc != 5 && argc != 6) || !inputs::parse(argv[1], shape)) {
        std::fprintf(stderr, "usage: mkinput SHAPE WIDTH HEIGHT OUT [SEED]\nshapes:");
        for (inputs::Shape s : inputs::allShapes())
            std::fprintf(stderr, " %s", inputs::name(s));
        std::fprintf(stderr, "\n");
        return 2;
    }
    const int width = std::atoi(argv[2]), height = std::atoi(argv[3]);
    const unsigned seed = argc == 6 ? static_cast<unsigned>(std::strtoul(argv[5], nullptr, 10)) : 1;
    // The sizes are tested first, so a width of -1 stops here before write is called.
    if (width < 0 || height < 0 || !inputs::write(argv[4], shape, width, height, seed)) {
        std::fprintf(stderr, "mkinput: cannot write %s\n", argv[4]);
        return 1;
    }
    return 0;
}
