#include "viewer/ViewerImage.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace viewer {

namespace {

// The records a read fills: the image's two records and the shades that
// make its pixels.
struct Records {
    Image::Pgm& narrow;
    Image::Pgm16& wide;
    Shades& shades;
};

// How a read is made: the records' buffers kept where they fit
// (Image::ReadOptions::keepBuffers), and the mapping of an image of the
// width and height of the one shown before (none, -1, at start-up); an
// image of another size is shown under its opening mapping (robust for a
// wide image, the maximum-value rule for an 8-bit one).
struct Reading {
    bool keepBuffers = false;
    Mapping sameSize = Mapping::MaxValue;
    int width = -1, height = -1;
};

// What a read gives, as far as it got: whether it succeeded, and why not
// ("cannot read image: REASON", "cannot show image: ..."); which record
// holds the image, its pixels prepared (filled by Shades::fill) and the
// mapping they were prepared under; what the read says of the file besides
// the image (Image::RasterPlace::notice).
struct Loaded {
    bool ok = false;
    std::string why;
    bool inWide = false;
    const unsigned char* pixels = nullptr;
    Mapping mapping = Mapping::MaxValue;
    std::string notice;
};

// Reads the image from source (a name or a descriptor), its header read
// once, into the record the library chooses, and prepares its pixels.
template <class Source> Loaded readRecords(Source source, const Records& into, const Reading& how)
{
    Loaded loaded;
    Image::PgmHeader header;
    Image::ReadError error;
    Image::ReadOptions options;
    options.keepBuffers = how.keepBuffers;
    Image::RasterPlace place;
    if (!Image::readImage(source, into.narrow, into.wide, header, error, options, &place)) {
        loaded.why = "cannot read image: " + error.message();
        return loaded;
    }
    loaded.notice = place.notice();
    loaded.inWide = Image::needsWideRecord(header);
    loaded.mapping = header.width == how.width && header.height == how.height
        ? how.sameSize
        : openingMapping(header.maxValue, size_t(header.width) * size_t(header.height));
    const auto prepare = [&](const auto& record) {
        return into.shades.prepare(record.getData(), size_t(record.getSampleCount()),
            record.getMaxValue(), loaded.mapping);
    };
    loaded.pixels = loaded.inWide ? prepare(into.wide) : prepare(into.narrow);
    if (!loaded.pixels) {
        loaded.why = "cannot show image: not enough memory";
        return loaded;
    }
    loaded.ok = true;
    return loaded;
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

long long memoryAvailable()
{
    FILE* in = std::fopen("/proc/meminfo", "re");
    if (!in)
        return -1;
    long long kib = -1;
    char line[256];
    while (std::fgets(line, sizeof line, in))
        if (std::strncmp(line, "MemAvailable:", 13) == 0) {
            kib = std::strtoll(line + 13, nullptr, 10);
            break;
        }
    std::fclose(in);
    return kib < 0 ? -1 : kib * 1024;
}

size_t ShownImage::spareBytes() const
{
    return size_t(spareNarrow_.getDataSize()) + size_t(spareWide_.getDataSize()) +
        spareShades_.bufferBytes();
}

bool ShownImage::releaseSpare()
{
    const bool held = spareBytes() > 0;
    spareNarrow_.init();
    spareWide_.init();
    spareShades_.forget();
#if defined(__GLIBC__)
    // Buffers of a large image are mappings of their own, unmapped as they
    // are deleted; a smaller one lies in the heap, whose free pages go back
    // only when asked.
    if (held)
        malloc_trim(0);
#endif
    return held;
}

void ShownImage::keepSpareWithinMemory()
{
    if (!gauge_ || spareBytes() == 0)
        return;
    const long long available = gauge_();
    if (available >= 0 && spareBytes() > size_t(available) / 4)
        releaseSpare();
}

bool ShownImage::read(const char* name, std::string& why)
{
    ++version_;
    ++image_;
    Loaded loaded = readRecords(name, Records{ narrow_, wide_, shades_ }, Reading());
    mapping_ = loaded.mapping;
    inWide_ = loaded.inWide;
    pixels_ = loaded.pixels;
    notice_ = std::move(loaded.notice);
    if (!loaded.ok)
        why = std::move(loaded.why);
    return loaded.ok;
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
    // An image of the same size keeps the window of window/level.
    spareShades_.setWindow(shades_.window());
    Reading how;
    how.keepBuffers = !freshReloads_;
    how.sameSize = sameSize;
    how.width = width();
    how.height = height();
    Loaded loaded = readRecords(
        Image::Source::descriptor(in.fd), Records{ spareNarrow_, spareWide_, spareShades_ }, how);
    if (!loaded.ok) {
        why = std::move(loaded.why);
        if (freshReloads_)
            releaseSpare();
        keepSpareWithinMemory();
        return false;
    }
    spareShades_.fill();
    // Swaps keep the buffers where they are, so pixels stays valid; the
    // image shown until now becomes the spare.
    std::swap(narrow_, spareNarrow_);
    std::swap(wide_, spareWide_);
    std::swap(shades_, spareShades_);
    if (freshReloads_)
        releaseSpare();
    keepSpareWithinMemory();
    inWide_ = loaded.inWide;
    pixels_ = loaded.pixels;
    notice_ = std::move(loaded.notice);
    mapping_ = loaded.mapping;
    ++version_;
    ++image_;
    return true;
}

int ShownImage::sample(int x, int y) const
{
    return visit([&](const auto& record) {
        return int(record.getData()[size_t(y) * size_t(record.getWidth()) + size_t(x)]);
    });
}

bool ShownImage::setWindow(const Range& window)
{
    const Mapping before = mapping_;
    const Range was = shades_.window();
    shades_.setWindow(window);
    if (!setMapping(Mapping::Window)) {
        shades_.setWindow(was);
        return false;
    }
    if (before != Mapping::Window)
        beforeWindow_ = before;
    return true;
}

const std::vector<uint32_t>& ShownImage::histogramCounts() const
{
    if (!shades_.counts().empty())
        return shades_.counts();
    if (ownCounts_.empty() || ownCountsVersion_ != image_) {
        ownCounts_ = visit([](const auto& record) {
            return histogram(record.getData(), size_t(record.getSampleCount()));
        });
        ownCountsVersion_ = image_;
    }
    return ownCounts_;
}

std::vector<uint64_t> ShownImage::counts(const Rectangle& region) const
{
    if (region.x == 0 && region.y == 0 && region.width == width() && region.height == height() &&
        !shades_.counts().empty())
        return widened(shades_.counts());
    return visit([&](const auto& record) {
        return regionCounts(record.getData(), record.getWidth(), region);
    });
}

std::string ShownImage::blockLine(const Rectangle& block) const
{
    return visit([&](const auto& record) {
        return viewer::blockLine(record.getData(), record.getWidth(), block);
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
