// pgmconv: converts a "P2" or "P5" file to "P5" (maximum value 255, samples
// unchanged). "-" as OUT writes to standard output.
#include "Pgm.h"

#include <cstdio>
#include <cstring>

namespace {

const char usage[] =
    "usage: pgmconv IN OUT\n"
    "Writes the PGM image IN to OUT as raw \"P5\"; OUT \"-\" is standard output.\n";

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && (!std::strcmp(argv[1], "-h") || !std::strcmp(argv[1], "--help"))) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (argc != 3) {
        std::fputs(usage, stderr);
        return 2;
    }
    const char* in = argv[1];
    const char* out = argv[2];
    Image::Pgm image;
    if (!image.read(in)) {
        std::fprintf(stderr, "pgmconv: %s: cannot read image\n", in);
        return 1;
    }
    const bool toStdout = !std::strcmp(out, "-");
    if (!Image::Pgm::save(
            toStdout ? "/dev/stdout" : out, image.getWidth(), image.getHeight(), image.getData())) {
        std::fprintf(
            stderr, "pgmconv: %s: cannot write image\n", toStdout ? "standard output" : out);
        return 1;
    }
    return 0;
}
