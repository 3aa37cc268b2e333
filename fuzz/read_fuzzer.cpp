// Reads any bytes as a PGM file into both records and holds each result to
// the record's invariants and to a plain model of the format, with every
// scan kernel; then reads them with Image::readImage from the file's
// descriptor and from a pipe, which must fill the record the header calls
// for as that record's read does (the 8-bit one taking only "P2" samples
// from 0 to 255), and PBM and PAM files as a plain model of those formats
// reads them. Reads that fail must say why.
#include "FuzzFile.h"
#include "Pgm.h"
#include "reading/PgmScan.h"
#include "support/Reference.h"
#include "support/Streams.h"

#include <cstring>

using fuzzfile::check;

namespace {

int64_t samplesIn(const Image::Pgm& p) { return p.getDataSize(); }
int64_t samplesIn(const Image::Pgm16& p) { return p.getSampleCount(); }

bool isEmpty(const Image::Pgm& p) { return p.getData() == nullptr && p.getDataSize() == 0; }
bool isEmpty(const Image::Pgm16& p) { return p.getData() == nullptr && p.getSampleCount() == 0; }

// Holds a record that a read left with result, and its reason, to the model.
template <class Record, class Model>
void holdToModel(const Record& image, bool result, const Image::ReadError& error, const Model& want,
    int highestMax)
{
    check(result == (error.kind() == Image::ReadError::Kind::None), "a reason exactly on failure");
    check(result == error.message().empty(), "a message exactly on failure");

    // Empty, or loaded with a buffer of exactly width x height samples.
    const bool empty = image.getWidth() == 0 && image.getHeight() == 0 &&
        image.getMaxValue() == 0 && samplesIn(image) == 0 && image.getData() == nullptr;
    const bool loaded = image.getData() != nullptr && image.getWidth() >= 0 &&
        image.getHeight() >= 0 && image.getMaxValue() <= highestMax &&
        int64_t(image.getWidth()) * image.getHeight() == samplesIn(image);
    check(empty != loaded, "the record is either empty or loaded");
    check(!result || loaded, "a successful read loads the record");

    check(result == want.result, "result as the model says");
    check(loaded == want.loaded, "state as the model says");
    if (!loaded)
        return;
    check(image.getWidth() == want.width && image.getHeight() == want.height &&
            image.getMaxValue() == want.maxValue,
        "header as the model says");
    const size_t n = static_cast<size_t>(samplesIn(image));
    const size_t bytes = n * sizeof *image.getData();
    check(n == want.samples.size() &&
            (n == 0 || std::memcmp(image.getData(), want.samples.data(), bytes) == 0),
        "samples as the model says");
    const Record copy(image);
    check(samplesIn(copy) == samplesIn(image) && copy.getData() != image.getData() &&
            (n == 0 || std::memcmp(copy.getData(), image.getData(), bytes) == 0),
        "a copy holds the same samples in a buffer of its own");
}

template <class Record, class Model>
void readAndCheck(const char* name, const Model& want, int highestMax)
{
    Record image;
    Image::ReadError error;
    const bool result = image.read(name, error);
    holdToModel(image, result, error, want, highestMax);
}

// readImage from fd: the wide record when the header's maximum value is above
// 255, else the narrow one, each as the model of readImage has it; the other
// one empty.
void readImageAndCheck(int fd, const std::string& bytes, const reference::Image& want,
    const reference::WideImage& wantWide)
{
    reference::Header h;
    const reference::FamilyImage family = reference::readFamily(bytes);
    const bool wideChosen =
        family.isFamily ? family.maxValue > 255 : reference::header(bytes, h) && h.numbers[2] > 255;
    Image::Pgm narrow;
    Image::Pgm16 wide;
    Image::PgmHeader header;
    Image::ReadError error;
    const bool result = Image::readImage(fd, narrow, wide, header, error);
    if (family.isFamily) {
        // PBM and PAM: the model's samples, in the record its maximum value
        // calls for.
        if (wideChosen) {
            const reference::WideImage asWide = { family.result, family.loaded, family.width,
                family.height, family.maxValue, family.samples };
            holdToModel(wide, result, error, asWide, 65535);
            check(isEmpty(narrow), "the narrow record empty when the wide one is read");
        } else {
            reference::Image asNarrow = { family.result, family.loaded, family.width, family.height,
                family.maxValue, {} };
            asNarrow.samples.assign(family.samples.begin(), family.samples.end());
            holdToModel(narrow, result, error, asNarrow, 255);
            check(isEmpty(wide), "the wide record empty when the narrow one is read");
        }
        return;
    }
    if (wideChosen) {
        holdToModel(wide, result, error, wantWide, 65535);
        check(isEmpty(narrow), "the narrow record empty when the wide one is read");
    } else {
        holdToModel(narrow, result, error, want, 255);
        check(isEmpty(wide), "the wide record empty when the narrow one is read");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* name = fuzzfile::holding(data, size);
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const reference::Image want = reference::read(bytes);
    const reference::Image wantImage = reference::readImageNarrow(bytes);
    const reference::WideImage wantWide = reference::readWide(bytes);

    for (const Image::scan::NamedKernel& kernel : Image::scan::supportedKernels()) {
        const Image::scan::KernelInUse<Image::scan::Kernel> narrow(kernel.kernel);
        const Image::scan::KernelInUse<Image::scan::WideKernel> wide(kernel.wide);
        readAndCheck<Image::Pgm>(name, want, 255);
        readAndCheck<Image::Pgm16>(name, wantWide, 65535);
    }
    readImageAndCheck(fuzzfile::memoryFile(), bytes, wantImage, wantWide);
    const testsupport::Feed pipe(bytes);
    readImageAndCheck(pipe.readEnd(), bytes, wantImage, wantWide);
    return 0;
}
