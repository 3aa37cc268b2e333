// What a file has besides its content, given to the file that replaces it.
// Internal to the library.
#ifndef PGMVIEW_FILEATTRIBUTES_H
#define PGMVIEW_FILEATTRIBUTES_H

#include <sys/stat.h>

namespace Image {
namespace saving {

// Gives the new file (to) what the old one (from, whose status is old) has
// besides its content: owner, group, extended attributes (ACLs among them)
// and mode, set after the content, since a write clears set-user-ID and
// set-group-ID bits. False when any of them cannot be given.
bool carryOver(int from, const struct stat& old, int to);

} // namespace saving
} // namespace Image

#endif
