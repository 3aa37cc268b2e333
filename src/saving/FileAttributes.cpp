#include "saving/FileAttributes.h"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace Image {
namespace saving {

namespace {

// Fills out with what get(buffer, size), a call of the getxattr family,
// returns: asks for the size first, and asks again when the value grew
// between the two calls.
bool fetch(std::vector<char>& out, const std::function<ssize_t(char*, size_t)>& get)
{
    for (;;) {
        const ssize_t size = get(nullptr, 0);
        if (size < 0)
            return false;
        out.resize(static_cast<size_t>(size));
        if (size == 0)
            return true;
        const ssize_t got = get(out.data(), out.size());
        if (got >= 0) {
            out.resize(static_cast<size_t>(got));
            return true;
        }
        if (errno != ERANGE)
            return false;
    }
}

// The names of the extended attributes of the open file fd.
bool attributeNames(int fd, std::vector<std::string>& names)
{
    std::vector<char> list; // each name ended by a NUL byte
    if (!fetch(list, [fd](char* buf, size_t size) { return ::flistxattr(fd, buf, size); }))
        return false;
    names.clear();
    for (size_t at = 0; at < list.size(); at += names.back().size() + 1)
        names.emplace_back(&list[at]);
    return true;
}

// Gives the file to exactly the extended attributes of the file from, ACLs
// (system.posix_acl_access) among them. A file system without extended
// attributes has none to give.
bool copyAttributes(int from, int to)
{
    std::vector<std::string> names, born;
    if (!attributeNames(from, names))
        return errno == ENOTSUP;
    if (!attributeNames(to, born))
        return false;
    // What the new file was born with and the old one lacks (an ACL from the
    // directory's default ACL, for instance) goes.
    for (const std::string& name : born) {
        if (std::find(names.begin(), names.end(), name) == names.end() &&
            ::fremovexattr(to, name.c_str()) != 0)
            return false;
    }
    std::vector<char> value;
    for (const std::string& name : names) {
        const auto get = [&](char* buf, size_t size) {
            return ::fgetxattr(from, name.c_str(), buf, size);
        };
        if (!fetch(value, get) || ::fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0)
            return false;
    }
    return true;
}

} // namespace

bool carryOver(int from, const struct stat& old, int to)
{
    struct stat now;
    return ::fchown(to, old.st_uid, old.st_gid) == 0 && copyAttributes(from, to) &&
        ::fchmod(to, old.st_mode & 07777) == 0 && ::fstat(to, &now) == 0 &&
        now.st_mode == old.st_mode && now.st_uid == old.st_uid && now.st_gid == old.st_gid;
}

} // namespace saving
} // namespace Image
