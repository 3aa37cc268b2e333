// pgmload FILE...: loads each file as the viewer does, Image::readImage into
// an Image::Pgm or an Image::Pgm16 as its maximum value calls for, and
// prints nothing unless a load fails. The whole-process load figures of the
// performance notes time this program: pgminfo no longer reads a "P5"
// file's raster, since the file's size decides whether it reads.
#include "Pgm.h"

#include <cstdio>
#include <cstring>

#include <unistd.h>

int main(int argc, char** argv)
{
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        Image::Pgm narrow;
        Image::Pgm16 wide;
        Image::PgmHeader header;
        Image::ReadError error;
        const bool read = std::strcmp(argv[i], "-")
            ? Image::readImage(argv[i], narrow, wide, header, error)
            : Image::readImage(STDIN_FILENO, narrow, wide, header, error);
        if (!read) {
            std::fprintf(stderr, "pgmload: %s: %s\n", argv[i], error.message().c_str());
            status = 1;
        }
    }
    return status;
}
