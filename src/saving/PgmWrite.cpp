#include "saving/PgmWrite.h"

#include "format/Encodings.h"
#include "format/PgmSampleTraits.h"
#include "saving/SafeSave.h"
#include "saving/SaveFiles.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <memory>
#include <new>
#include <string>

namespace Image {
namespace writer {

namespace {

// The samples a save in blocks asks its source for at a time, at most.
constexpr size_t blockSamples = SampleSource::blockSamples;

// The header every saved file starts with: the magic of the encoding
// written ("P5"), then width, height and maximum value, each followed by one
// line feed, and no comment.
std::string rawHeader(int width, int height, int maxValue)
{
    return std::string(format::written.magic) + "\n" + std::to_string(width) + "\n" +
        std::to_string(height) + "\n" + std::to_string(maxValue) + "\n";
}

// width * height as a sample count, when neither is negative and the product
// is at most 2^31 - 1, as the readers take it; false otherwise.
bool sampleCount(int width, int height, size_t& count)
{
    const int64_t product = int64_t(width) * height;
    if (width < 0 || height < 0 || product > INT_MAX)
        return false;
    count = static_cast<size_t>(product);
    return true;
}

// Whether every sample fits in the bytes a sample takes: one byte holds no
// more than format::oneByteMaxValue.
template <class Sample> bool fits(const Sample* samples, size_t count, int bytesPerSample)
{
    if constexpr (SampleTraits<Sample>::narrow) {
        return true;
    } else {
        return bytesPerSample == 2 || std::none_of(samples, samples + count, [](Sample s) {
            return s > format::oneByteMaxValue;
        });
    }
}

// count samples in the file's byte order into out: one byte each, or two,
// most significant first.
void encode(const uint16_t* samples, size_t count, int bytesPerSample, unsigned char* out)
{
    if (bytesPerSample == 2) {
        for (size_t i = 0; i < count; ++i) {
            out[2 * i] = static_cast<unsigned char>(samples[i] >> 8);
            out[2 * i + 1] = static_cast<unsigned char>(samples[i]);
        }
    } else {
        for (size_t i = 0; i < count; ++i)
            out[i] = static_cast<unsigned char>(samples[i]);
    }
}

// Hands the whole file (content) to the target: a name through saveFile,
// with the call options ask for before a wait for its lock, a descriptor
// through saveToDescriptor.
bool deliver(const Target& target, const saving::Writer& content, const SaveOptions& options)
{
    if (target.isDescriptor())
        return saving::saveToDescriptor(target.fd(), content);
    std::function<void()> beforeWaiting;
    if (options.beforeWaiting)
        beforeWaiting = [&options] { options.beforeWaiting(options.context); };
    return saving::saveFile(target.fileName(), content, beforeWaiting);
}

// A null name, which no save opens (EINVAL).
bool refusedName(const Target& target)
{
    if (target.isDescriptor() || target.fileName())
        return false;
    errno = EINVAL;
    return true;
}

} // namespace

template <class Sample>
bool writeRaw(int fd, const Sample* samples, size_t count, int bytesPerSample)
{
    // 8-bit samples are the file's bytes as they stand: written directly.
    if constexpr (SampleTraits<Sample>::narrow) {
        return saving::writeAll(fd, samples, count);
    } else {
        unsigned char block[32 * 1024];
        const size_t bytes = static_cast<size_t>(bytesPerSample);
        const size_t perBlock = sizeof block / bytes;
        for (size_t done = 0; done < count;) {
            const size_t k = std::min(perBlock, count - done);
            encode(samples + done, k, bytesPerSample, block);
            if (!saving::writeAll(fd, block, k * bytes))
                return false;
            done += k;
        }
        return true;
    }
}

namespace {

// Checks every argument before anything is written (EINVAL when one is
// refused), then hands deliver the writer of the whole file: header and
// raster.
template <class Sample, class Deliver>
bool withContent(int width, int height, int maxValue, const Sample* samples, Deliver&& deliver)
{
    size_t n = 0;
    const int bytesPerSample = format::rawBytes(format::written, maxValue);
    if (!samples || !sampleCount(width, height, n) || maxValue < 1 ||
        maxValue > SampleTraits<Sample>::highestMax || !fits(samples, n, bytesPerSample)) {
        errno = EINVAL;
        return false;
    }
    const std::string header = rawHeader(width, height, maxValue);
    return deliver([&](int fd) {
        return saving::writeAll(fd, header.data(), header.size()) &&
            writeRaw(fd, samples, n, bytesPerSample);
    });
}

} // namespace

template <class Sample>
bool save(const Target& target, int width, int height, int maxValue, const Sample* samples,
    const SaveOptions& options)
{
    if (refusedName(target))
        return false;
    return withContent(width, height, maxValue, samples,
        [&](const saving::Writer& content) { return deliver(target, content, options); });
}

namespace {

// Checks what the samples need before anything is written (EINVAL when one
// is refused), then hands deliver the writer of the whole file: the header,
// and the raster one block of samples from fill at a time, the fit checked
// block by block, so that a source that fails, or a sample that does not
// fit, fails the save.
template <class Sample, class Deliver>
bool withSource(int width, int height, int maxValue,
    const std::function<bool(Sample*, size_t)>& fill, Deliver&& deliver)
{
    size_t n = 0;
    const int bytesPerSample = format::rawBytes(format::written, maxValue);
    if (!fill || !sampleCount(width, height, n) || maxValue < 1 ||
        maxValue > SampleTraits<Sample>::highestMax) {
        errno = EINVAL;
        return false;
    }
    std::unique_ptr<Sample[]> block(new (std::nothrow) Sample[std::min(n, blockSamples)]);
    if (n && !block) {
        errno = ENOMEM;
        return false;
    }
    const std::string header = rawHeader(width, height, maxValue);
    return deliver([&](int fd) {
        if (!saving::writeAll(fd, header.data(), header.size()))
            return false;
        for (size_t done = 0; done < n;) {
            const size_t k = std::min(blockSamples, n - done);
            errno = 0;
            if (!fill(block.get(), k)) {
                errno = errno ? errno : EIO;
                return false;
            }
            if (!fits(block.get(), k, bytesPerSample)) {
                errno = EINVAL;
                return false;
            }
            if (!writeRaw(fd, block.get(), k, bytesPerSample))
                return false;
            done += k;
        }
        return true;
    });
}

} // namespace

template <class Sample>
bool saveFrom(const Target& target, int width, int height, int maxValue,
    const std::function<bool(Sample*, size_t)>& fill, const SaveOptions& options)
{
    if (refusedName(target))
        return false;
    return withSource(width, height, maxValue, fill,
        [&](const saving::Writer& content) { return deliver(target, content, options); });
}

template bool save(const Target&, int, int, int, const unsigned char*, const SaveOptions&);
template bool save(const Target&, int, int, int, const uint16_t*, const SaveOptions&);
template bool saveFrom(const Target&, int, int, int,
    const std::function<bool(unsigned char*, size_t)>&, const SaveOptions&);
template bool saveFrom(const Target&, int, int, int, const std::function<bool(uint16_t*, size_t)>&,
    const SaveOptions&);
template bool writeRaw(int, const unsigned char*, size_t, int);
template bool writeRaw(int, const uint16_t*, size_t, int);

} // namespace writer
} // namespace Image
