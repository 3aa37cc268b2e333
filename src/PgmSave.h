// Writing whole files by name, with the rules of Image::Pgm::save. Internal to
// the library: every writer of an image format goes through saveFile.
#ifndef PGMVIEW_PGMSAVE_H
#define PGMVIEW_PGMSAVE_H

#include <cstddef>
#include <functional>
#include <string>

namespace Image {
namespace detail {

// Writes a whole file through fileName with every rule of Pgm::save (held
// descriptors, devices and pipes, links, a regular file replaced only by a
// complete new one, nothing left behind). writeContent gets a descriptor open
// for writing, writes the whole content and returns false (errno set) when a
// write fails. False on failure, with errno the system's reason (EACCES,
// ENOSPC, EFBIG, EISDIR, ...).
bool saveFile(const char* fileName, const std::function<bool(int fd)>& writeContent);

// write(2) until all is written, EINTR retried; false with errno on failure.
bool writeAll(int fd, const void* data, size_t size);

// The header that every saved file starts with: "P5", then width, height and
// maximum value, each followed by one line feed, and no comment.
std::string rawHeader(int width, int height, int maxValue);

// width * height as a sample count, when neither is negative and the product
// is at most 2^31 - 1, as the readers take it; false otherwise.
bool sampleCount(int width, int height, size_t& count);

} // namespace detail
} // namespace Image

#endif
