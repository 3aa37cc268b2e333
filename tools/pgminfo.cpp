// pgminfo: prints the report of each PGM file given.
#include "Pgm.h"

#include <cstdio>
#include <cstring>

namespace {

const char usage[] =
    "usage: pgminfo FILE...\n"
    "Prints width, height, maximum value and pixel buffer size of each PGM file.\n";

} // namespace

int main(int argc, char** argv)
{
    int first = 1;
    if (first < argc && (!std::strcmp(argv[first], "-h") || !std::strcmp(argv[first], "--help"))) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (first < argc && !std::strcmp(argv[first], "--"))
        ++first;
    if (first >= argc) {
        std::fputs(usage, stderr);
        return 2;
    }
    int status = 0;
    Image::Pgm image;
    for (int i = first; i < argc; ++i) {
        if (image.read(argv[i])) {
            image.printSelf();
        } else {
            std::fflush(stdout);
            std::fprintf(stderr, "pgminfo: %s: cannot read image\n", argv[i]);
            status = 1;
        }
    }
    return status;
}
