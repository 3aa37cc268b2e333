// Writing whole files by name, safely: a regular file is replaced only by a
// complete new one (the rules of Image::Pgm::save), whatever the content.
// Internal to the library: every writer of an image format goes through
// saveFile.
#ifndef PGMVIEW_SAFESAVE_H
#define PGMVIEW_SAFESAVE_H

#include <functional>

namespace Image {
namespace saving {

// Writes a file's whole content to the descriptor it gets; false (errno set)
// when a write fails.
using Writer = std::function<bool(int fd)>;

// Writes a whole file through fileName with every rule of Pgm::save (held
// descriptors, devices and pipes, links, a regular file replaced only by a
// complete new one, nothing left behind). writeContent gets a descriptor open
// for writing, writes the whole content and returns false (errno set) when a
// write fails. False on failure, with errno the system's reason (EACCES,
// ENOSPC, EFBIG, EISDIR, ...). A file rewritten in place is locked (flock)
// meanwhile; when another descriptor holds a lock on it, beforeWaiting
// (unless it is empty) is called before the save waits for that lock.
bool saveFile(
    const char* fileName, const Writer& writeContent, const std::function<void()>& beforeWaiting);

// Writes a whole file to the open descriptor fd, as saveFile writes a name
// for a descriptor the process holds: where the descriptor stands, a regular
// file behind it cut at the end of the content unless it is open for
// appending, a device or a pipe written directly. The descriptor stays open.
// False on failure, with errno at the reason (EBADF for a descriptor that is
// not open).
bool saveToDescriptor(int fd, const Writer& writeContent);

} // namespace saving
} // namespace Image

#endif
