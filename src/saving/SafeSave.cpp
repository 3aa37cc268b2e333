// The ways a saved file reaches its target, for every writer (PgmWrite.cpp).
//
// The name is opened the way any writer would open it, so the kernel decides
// which symbolic links may be followed; the file is then found again through
// the descriptor (without /proc, through the links read one by one). What
// the name turns out to be decides how it is written:
// - a descriptor the process holds (/dev/stdout, /dev/fd/N): written where
//   it stands, and a regular file cut at the end of what was written;
// - a device, a pipe or a socket: written directly;
// - a regular file, or a name still free: the new content goes into a file
//   with no name (or a temporary one, SaveTemporary.cpp) in the same
//   directory, which is given the name once it is complete on disk and
//   carries the old file's owner, mode and extended attributes. A file with
//   other hard links, whose owner or attributes the new file cannot be
//   given, or in a directory that takes no new file, is overwritten in place
//   instead, from a complete copy and after the room for it is made
//   (SaveInPlace.cpp).
#include "saving/SafeSave.h"
#include "saving/DescriptorNames.h"
#include "saving/FileAttributes.h"
#include "saving/SaveFiles.h"
#include "saving/SaveInPlace.h"
#include "saving/SaveTemporary.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Image {
namespace saving {

namespace {

using Notice = std::function<void()>;

// The path by which the kernel reaches the open file fd.
bool pathOf(int fd, std::string& path)
{
    char buf[PATH_MAX];
    const ssize_t n = ::readlink(descriptorPath(fd).c_str(), buf, sizeof buf);
    if (n < 0)
        return false;
    if (static_cast<size_t>(n) == sizeof buf) {
        errno = ENAMETOOLONG;
        return false;
    }
    path.assign(buf, static_cast<size_t>(n));
    return true;
}

// Where name, with a symbolic link in its last part, leads, read link by
// link: the name of the last link's target, which has no link in its last
// part. A relative target is read from the directory of the link that holds
// it, as the kernel reads it ("dir/" + target, whatever dir is).
bool followLinks(std::string name, std::string& path)
{
    char buf[PATH_MAX];
    for (int hops = 0; hops < 40; ++hops) {
        const ssize_t n = ::readlink(name.c_str(), buf, sizeof buf);
        // EINVAL: name is no symbolic link, so the chain ends there.
        if (n < 0 && errno == EINVAL) {
            path = name;
            return true;
        }
        if (n < 0)
            return false;
        if (static_cast<size_t>(n) == sizeof buf) {
            errno = ENAMETOOLONG;
            return false;
        }
        const std::string target(buf, static_cast<size_t>(n));
        const size_t slash = name.rfind('/');
        name = target[0] == '/' || slash == std::string::npos ? target
                                                              : name.substr(0, slash + 1) + target;
    }
    errno = ELOOP;
    return false;
}

// The name of the file fd that open() reached through fileName, a symbolic
// link: the kernel's name for it, from /proc; where no /proc is mounted, the
// end of the chain of links, read one by one (locate then checks that this
// name holds that very file).
bool linkedName(int fd, const char* fileName, std::string& path)
{
    if (pathOf(fd, path))
        return true;
    return errno == ENOENT && !descriptorPathsWork() && followLinks(fileName, path);
}

// The directory entry of an open file whose status is opened, found from
// path, a name by which it was opened with no link in its last part, so that
// the directory holds the file itself. ENOENT when that name no longer leads
// to the file.
bool locate(const struct stat& opened, const std::string& path, Entry& entry)
{
    return openEntry(path, entry) && stillNamed(entry.dir.get(), entry.name.c_str(), opened);
}

// A file the caller may write in a directory that takes no new file (the
// caller may not write the directory) is rewritten in place, as a shell's
// ">" would write it: the new content is staged in memory.
bool overwriteFromMemory(
    const Entry& at, int target, const Writer& writeContent, const Notice& beforeWaiting)
{
    Fd staged(::memfd_create("pgm-save", MFD_CLOEXEC));
    return staged && writeContent(staged.get()) &&
        overwrite(at, target, staged.get(), beforeWaiting);
}

// Saves to a regular file (old is its status and oldFd a descriptor open for
// writing on it), or to a free name when old is null.
bool saveToRegular(const Entry& at, const struct stat* old, int oldFd, const Writer& writeContent,
    const Notice& beforeWaiting)
{
    // What killed saves left beside the target goes before this save makes
    // its own file, so that the space it took is free for this one.
    removeLeftTemporaries(at);
    Temporary next(at);
    if (!next.create())
        return old && (errno == EACCES || errno == EPERM) &&
            overwriteFromMemory(at, oldFd, writeContent, beforeWaiting);
    if (!writeContent(next.get()))
        return false;
    if (old && (old->st_nlink > 1 || !carryOver(oldFd, *old, next.get())))
        return overwrite(at, oldFd, next.get(), beforeWaiting);
    return ::fsync(next.get()) == 0 && next.install(old != nullptr);
}

// A name that is a symbolic link to nothing: the new file goes where the
// link leads, and the link stays. Only the kernel knows, under its rules
// for links, where a file created through the name goes: create one empty,
// learn its name, and take it away again at once.
bool saveThroughDanglingLink(
    const char* fileName, const Writer& writeContent, const Notice& beforeWaiting)
{
    Entry at;
    Fd probe;
    struct stat st;
    bool ours = false;
    {
        QuietSignals quiet;
        probe = ::open(fileName, O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0);
        std::string path;
        if (!probe || ::fstat(probe.get(), &st) != 0 || !linkedName(probe.get(), fileName, path) ||
            !locate(st, path, at))
            return false;
        // A file that appeared there meanwhile is not ours to remove: it is
        // replaced like any other.
        ours = S_ISREG(st.st_mode) && st.st_size == 0 && (st.st_mode & 07777) == 0 &&
            st.st_uid == ::geteuid() && st.st_nlink == 1;
        if (ours && ::unlinkat(at.dir.get(), at.name.c_str(), 0) != 0)
            return false;
    }
    if (ours)
        return saveToRegular(at, nullptr, -1, writeContent, beforeWaiting);
    return saveToRegular(at, &st, probe.get(), writeContent, beforeWaiting);
}

// A device, a pipe or a socket: there is nothing to keep, write it directly.
bool saveToDevice(Fd& fd, const Writer& writeContent)
{
    return writeContent(fd.get()) && fd.close();
}

} // namespace

bool saveFile(const char* fileName, const Writer& writeContent, const Notice& beforeWaiting)
{
    if (!fileName || !writeContent) {
        errno = EINVAL;
        return false;
    }
    const int held = descriptorName(fileName);
    if (held >= 0)
        return saveToDescriptor(held, writeContent);

    // Another save may rename its new file over the name between the open
    // and the check that the name still holds the opened file: the name is
    // then opened again, a bounded number of times.
    constexpr int attempts = 100;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        // Open the name as any writer would: the kernel follows a symbolic
        // link only where its rules allow (fs.protected_symlinks). A FIFO
        // waits here for its reader, as it does for every writer.
        const int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC;
        Fd fd(::open(fileName, flags | O_NOFOLLOW));
        const bool link = !fd && errno == ELOOP;
        if (link)
            fd = ::open(fileName, flags);
        if (!fd && errno == ENOENT && link)
            return saveThroughDanglingLink(fileName, writeContent, beforeWaiting);
        Entry at;
        if (!fd) {
            if (errno != ENOENT || !openEntry(fileName, at))
                return false;
            return saveToRegular(at, nullptr, -1, writeContent, beforeWaiting);
        }
        struct stat st;
        if (::fstat(fd.get(), &st) != 0)
            return false;
        if (!S_ISREG(st.st_mode))
            return saveToDevice(fd, writeContent);
        std::string path = fileName;
        if (link && !linkedName(fd.get(), fileName, path))
            return false;
        if (locate(st, path, at))
            return saveToRegular(at, &st, fd.get(), writeContent, beforeWaiting);
        if (errno != ENOENT)
            return false;
    }
    // The name held another file at every look.
    errno = EAGAIN;
    return false;
}

// A descriptor the process holds (standard output in a pipe or under a shell
// redirection) is written where it stands: reopening its name would truncate
// or replace what the descriptor refers to. A regular file written from
// where the descriptor stands (no O_APPEND) ends where the new content ends.
bool saveToDescriptor(int fd, const Writer& writeContent)
{
    if (!writeContent) {
        errno = EINVAL;
        return false;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags == -1 || !writeContent(fd))
        return false;
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return false;
    if ((flags & O_APPEND) || !S_ISREG(st.st_mode))
        return true;
    const off_t end = ::lseek(fd, 0, SEEK_CUR);
    return end >= 0 && (st.st_size <= end || ::ftruncate(fd, end) == 0);
}

} // namespace saving
} // namespace Image
