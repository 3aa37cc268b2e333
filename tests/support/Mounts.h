// File systems for tests of how files are written on each: a scratch file
// system on a loop device, and a process's own view of the mounts. Both need
// root, and only ever act in a mount namespace of the calling process's own,
// so that nothing they mount outlives that process, however it ends: call
// them in a child (tests/GtestRuns.h: inPrivateMounts).
#ifndef PGMVIEW_TESTSUPPORT_MOUNTS_H
#define PGMVIEW_TESTSUPPORT_MOUNTS_H

#include <cstddef>
#include <string>
#include <vector>

namespace testsupport {

// Gives the calling process a mount namespace of its own, in which no mount
// propagates to other namespaces. Empty on success, else why not.
std::string privateMountNamespace();

// Makes an image file of the given size at image, formats it with mkfs
// (a program and its options, such as { "mkfs.ext2", "-q", "-F", "-m", "0" })
// and mounts it on the directory at through a loop device, which goes with
// the mount. Empty on success, else why not (no such mkfs, no loop devices).
std::string mountLoopFileSystem(const std::vector<std::string>& mkfs, const std::string& image,
    size_t bytes, const std::string& at);

// Mounts an empty tmpfs over /proc, as in a container that has no /proc.
// Empty on success, else why not.
std::string hideProc();

} // namespace testsupport

#endif
