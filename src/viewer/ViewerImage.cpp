#include "viewer/ViewerImage.h"

#include <cerrno>
#include <cstddef>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace viewer {

namespace {

// Reads the image from source (a name or a descriptor) with its header read
// once, into narrow or wide as the library chooses, and prepares its pixels
// with shades: under sameSize when the image has the width and height of
// previous, else under the maximum-value rule; mapping says which. The
// records' buffers are kept where they fit when keep is set. notice gets
// what the read says of the file besides the image.
template <class Source>
bool readRecords(Source source, Image::Pgm& narrow, Image::Pgm16& wide, Shades& shades,
    bool& inWide, const unsigned char*& pixels, std::string& why, std::string& notice,
    bool keep = false, Mapping sameSize = Mapping::MaxValue,
    const Image::PgmHeader& previous = Image::PgmHeader(), Mapping* mapping = nullptr)
{
    Image::PgmHeader header;
    Image::ReadError error;
    Image::ReadOptions options;
    options.keepBuffers = keep;
    Image::RasterPlace place;
    if (!Image::readImage(source, narrow, wide, header, error, options, &place)) {
        why = "cannot read image: " + error.message();
        return false;
    }
    notice = place.notice();
    inWide = Image::needsWideRecord(header);
    const Mapping chosen = header.width == previous.width && header.height == previous.height
        ? sameSize
        : Mapping::MaxValue;
    if (mapping)
        *mapping = chosen;
    const auto prepare = [&](const auto& record) {
        return shades.prepare(
            record.getData(), size_t(record.getSampleCount()), record.getMaxValue(), chosen);
    };
    pixels = inWide ? prepare(wide) : prepare(narrow);
    if (!pixels) {
        why = "cannot show image: not enough memory";
        return false;
    }
    return true;
}

void* fillShades(void* shades)
{
    static_cast<Shades*>(shades)->fill();
    return nullptr;
}

// A descriptor closed when it goes out of scope.
struct Descriptor {
    int fd;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

bool ShownImage::read(const char* name, std::string& why)
{
    mapping_ = Mapping::MaxValue;
    ++version_;
    notice_.clear();
    return readRecords(name, narrow_, wide_, shades_, inWide_, pixels_, why, notice_);
}

bool ShownImage::reload(const char* name, std::string& why, Mapping sameSize)
{
    // A FIFO may take a name's place at any moment: opened without blocking,
    // it is known as a stream before anything waits for a writer.
    const Descriptor in{ ::open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY) };
    if (in.fd < 0) {
        why = "cannot read image: " + std::generic_category().message(errno);
        return false;
    }
    if (Image::isStream(in.fd)) {
        why = "not reloaded: a pipe or other stream can be read only once; the image shown stays";
        return false;
    }
    const int flags = ::fcntl(in.fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(in.fd, F_SETFL, flags & ~O_NONBLOCK);

    if (freshReloads_) {
        spareNarrow_.init();
        spareWide_.init();
        spareShades_.forget();
    } else {
        spareShades_.forgetImage();
    }
    bool inWide = false;
    const unsigned char* pixels = nullptr;
    Image::PgmHeader shown;
    shown.width = width();
    shown.height = height();
    Mapping mapping = Mapping::MaxValue;
    std::string notice;
    if (!readRecords(Image::Source::descriptor(in.fd), spareNarrow_, spareWide_, spareShades_,
            inWide, pixels, why, notice, !freshReloads_, sameSize, shown, &mapping))
        return false;
    spareShades_.fill();
    // Swaps keep the buffers where they are, so pixels stays valid; the
    // image shown until now becomes the spare.
    std::swap(narrow_, spareNarrow_);
    std::swap(wide_, spareWide_);
    std::swap(shades_, spareShades_);
    if (freshReloads_) {
        spareNarrow_.init();
        spareWide_.init();
        spareShades_.forget();
    }
    inWide_ = inWide;
    pixels_ = pixels;
    notice_ = notice;
    mapping_ = mapping;
    ++version_;
    return true;
}

int ShownImage::sample(int x, int y) const
{
    return visit([&](const auto& record) {
        return int(record.getData()[size_t(y) * size_t(record.getWidth()) + size_t(x)]);
    });
}

bool ShownImage::setMapping(Mapping mapping)
{
    const unsigned char* pixels = visit([&](const auto& record) {
        return shades_.make(
            record.getData(), size_t(record.getSampleCount()), record.getMaxValue(), mapping);
    });
    if (!pixels)
        return false;
    pixels_ = pixels;
    mapping_ = mapping;
    ++version_;
    return true;
}

void ShownImage::startFilling()
{
    if (!shades_.unfilled())
        return;
    filling_ = pthread_create(&filler_, nullptr, fillShades, &shades_) == 0;
    if (!filling_)
        shades_.fill();
}

void ShownImage::waitForFilling()
{
    if (filling_)
        pthread_join(filler_, nullptr);
    filling_ = false;
}

} // namespace viewer
