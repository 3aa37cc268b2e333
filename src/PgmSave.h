// Writing whole files by name, with the rules of Image::Pgm::save. Internal to
// the library: every writer of an image format goes through saveFile.
#ifndef PGMVIEW_PGMSAVE_H
#define PGMVIEW_PGMSAVE_H

#include <cstddef>
#include <functional>

namespace Image {
namespace detail {

// Writes a whole file through fileName with every rule of Pgm::save (held
// descriptors, devices and pipes, links, a regular file replaced only by a
// complete new one, nothing left behind). writeContent gets a descriptor open
// for writing, writes the whole content and returns false (errno set) when a
// write fails. False on failure, with errno the system's reason (EACCES,
// ENOSPC, EFBIG, EISDIR, ...). A file rewritten in place is locked (flock)
// meanwhile; when another descriptor holds a lock on it, beforeWaiting (if
// given) is called before the save waits for that lock.
bool saveFile(const char* fileName, const std::function<bool(int fd)>& writeContent,
    const std::function<void()>& beforeWaiting = {});

// write(2) until all is written, EINTR retried; false with errno on failure.
bool writeAll(int fd, const void* data, size_t size);

} // namespace detail
} // namespace Image

#endif
