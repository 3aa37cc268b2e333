// Rewriting a file in place, for the files that a new file cannot replace.
// Internal to the library.
#ifndef PGMVIEW_PGMOVERWRITE_H
#define PGMVIEW_PGMOVERWRITE_H

namespace Image {
namespace detail {

// Writes the complete content held in staged over the file target itself,
// which keeps its inode and so every name, owner and attribute.
bool overwrite(int target, int staged);

} // namespace detail
} // namespace Image

#endif
