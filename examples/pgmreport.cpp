// pgmreport FILE: reads a PGM image with Image::Pgm, prints its report and the
// range of its samples. An example of a program built on the installed
// library; see CMakeLists.txt beside it.
#include <pgmview/Pgm.h>

#include <algorithm>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: pgmreport FILE\n");
        return 2;
    }
    Image::Pgm image;
    if (!image.read(argv[1])) {
        std::fprintf(stderr, "pgmreport: %s: cannot read image\n", argv[1]);
        return 1;
    }
    image.printSelf();
    const unsigned char* samples = image.getData();
    if (image.getDataSize() > 0) {
        const auto range = std::minmax_element(samples, samples + image.getDataSize());
        std::printf("Samples: %d to %d\n", *range.first, *range.second);
    }
    return 0;
}
