// Reads any bytes as a PGM file and holds the result to the record's
// invariants and to a plain model of the format, with every scan kernel.
#include "FuzzFile.h"
#include "Pgm.h"
#include "PgmScan.h"
#include "Reference.h"

#include <cstring>

using fuzzfile::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* name = fuzzfile::holding(data, size);
    const reference::Image want =
        reference::read(std::string(reinterpret_cast<const char*>(data), size));

    for (const Image::scan::NamedKernel& kernel : Image::scan::supportedKernels()) {
        Image::scan::useKernel(kernel.kernel);
        Image::Pgm image;
        const bool result = image.read(name);

        // Empty, or loaded with a buffer of exactly width x height bytes.
        const bool empty = image.getWidth() == 0 && image.getHeight() == 0 &&
            image.getMaxValue() == 0 && image.getDataSize() == 0 && image.getData() == nullptr;
        const bool loaded = image.getData() != nullptr && image.getWidth() >= 0 &&
            image.getHeight() >= 0 && image.getMaxValue() <= 255 &&
            int64_t(image.getWidth()) * image.getHeight() == image.getDataSize();
        check(empty != loaded, "the record is either empty or loaded");
        check(!result || loaded, "a successful read loads the record");

        check(result == want.result, "result as the model says");
        check(loaded == want.loaded, "state as the model says");
        if (loaded) {
            check(image.getWidth() == want.width && image.getHeight() == want.height &&
                    image.getMaxValue() == want.maxValue,
                "header as the model says");
            const size_t n = static_cast<size_t>(image.getDataSize());
            check(n == want.samples.size() &&
                    (n == 0 || std::memcmp(image.getData(), want.samples.data(), n) == 0),
                "samples as the model says");
            const Image::Pgm copy(image);
            check(copy.getDataSize() == image.getDataSize() && copy.getData() != image.getData() &&
                    (n == 0 || std::memcmp(copy.getData(), image.getData(), n) == 0),
                "a copy holds the same samples in a buffer of its own");
        }
    }
    Image::scan::useKernel(nullptr);
    return 0;
}
