// Rewriting a file in place, for the files that a new file cannot replace.
// Internal to the library.
#ifndef PGMVIEW_PGMOVERWRITE_H
#define PGMVIEW_PGMOVERWRITE_H

#include "PgmFiles.h"

namespace Image {
namespace detail {

// Writes the complete content held in staged over the file target (open for
// writing; at is its directory entry), which keeps its inode and so every
// name, owner and attribute. Fails, and leaves the old file as it was, where
// the room for the new content cannot be made first.
bool overwrite(const Entry& at, int target, int staged);

} // namespace detail
} // namespace Image

#endif
