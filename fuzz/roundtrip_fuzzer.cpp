// Reads any bytes as a PGM file into both records; what reads successfully
// is saved and read back, and must come back with the same size and samples:
// an 8-bit image with maximum 255, a wide one with its own maximum value.
#include "FuzzFile.h"
#include "Pgm.h"
#include "support/Files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

using fuzzfile::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const testsupport::TempDir dir; // removed at exit
    static const std::string saved = dir.file("saved.pgm");
    const char* name = fuzzfile::holding(data, size);

    Image::Pgm image;
    if (image.read(name)) {
        check(Image::Pgm::save(saved.c_str(), image.getWidth(), image.getHeight(), image.getData()),
            "saving what was read");
        check(dir.entries().size() == 1, "nothing left beside the saved file");
        Image::Pgm back;
        check(back.read(saved.c_str()), "reading back what was saved");
        check(back.getWidth() == image.getWidth() && back.getHeight() == image.getHeight() &&
                back.getMaxValue() == 255 && back.getDataSize() == image.getDataSize(),
            "the same size, maximum 255");
        check(image.getDataSize() == 0 ||
                std::memcmp(back.getData(), image.getData(), image.getDataSize()) == 0,
            "the same samples");
    }

    Image::Pgm16 wide;
    if (!wide.read(name))
        return 0;
    const uint16_t* samples = wide.getData();
    const size_t n = static_cast<size_t>(wide.getSampleCount());
    // One byte a sample holds up to 255: a "P2" sample above that under a
    // maximum value of 255 or less cannot be saved as it is.
    const bool fits = wide.getMaxValue() > 255 ||
        std::all_of(samples, samples + n, [](uint16_t s) { return s <= 255; });
    errno = 0;
    const bool written = Image::Pgm16::save(
        saved.c_str(), wide.getWidth(), wide.getHeight(), wide.getMaxValue(), samples);
    check(written == fits, "saving what was read, unless a sample does not fit");
    check(written || errno == EINVAL, "a refused save says EINVAL");
    check(dir.entries().size() <= 1, "nothing left beside the saved file");
    if (!written)
        return 0;
    Image::Pgm16 back;
    check(back.read(saved.c_str()), "reading back what was saved");
    check(back.getWidth() == wide.getWidth() && back.getHeight() == wide.getHeight() &&
            back.getMaxValue() == wide.getMaxValue() &&
            back.getSampleCount() == wide.getSampleCount(),
        "the same size and maximum value");
    check(n == 0 || std::memcmp(back.getData(), samples, n * sizeof *samples) == 0,
        "the same samples");
    return 0;
}
