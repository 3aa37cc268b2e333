// Rewriting a file in place, for the files that a new file cannot replace.
// Internal to the library.
#ifndef PGMVIEW_SAVEINPLACE_H
#define PGMVIEW_SAVEINPLACE_H

#include "saving/SaveFiles.h"

#include <functional>

namespace Image {
namespace saving {

// Writes the complete content held in staged over the file target (open for
// writing; at is its directory entry), which keeps its inode and so every
// name, owner and attribute. Fails, and leaves the old file as it was, where
// the room for the new content cannot be made first. The rewrite holds an
// exclusive flock on the file; when another descriptor holds a lock on it,
// beforeWaiting (if given) is called before the rewrite waits for it.
bool overwrite(const Entry& at, int target, int staged, const std::function<void()>& beforeWaiting);

} // namespace saving
} // namespace Image

#endif
