#include "Mounts.h"
#include "Process.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace testsupport {

namespace {

std::string failed(const std::string& what) { return what + ": " + std::strerror(errno); }

// The command's output with the command in front, for a note.
std::string ranBadly(const std::vector<std::string>& argv, const RunResult& r)
{
    std::string line;
    for (const std::string& word : argv)
        line += (line.empty() ? "" : " ") + word;
    return line + " failed (status " + std::to_string(r.status) + "): " + r.out + r.err;
}

// The program name in PATH or in the system directories that root's PATH
// holds (/usr/sbin, /sbin), which a build's PATH may lack; name itself when
// it is not found.
std::string findProgram(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string dirs = std::string(path ? path : "") + ":/usr/sbin:/sbin:/usr/bin:/bin";
    for (size_t at = 0; at <= dirs.size();) {
        const size_t end = std::min(dirs.find(':', at), dirs.size());
        const std::string candidate = dirs.substr(at, end - at) + "/" + name;
        if (end > at && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        at = end + 1;
    }
    return name;
}

} // namespace

std::string privateMountNamespace()
{
    if (::geteuid() != 0)
        return "needs root, to mount file systems";
    if (::unshare(CLONE_NEWNS) != 0)
        return failed("cannot make a mount namespace of its own");
    // Source and type are not used here; valgrind wants them to be strings.
    if (::mount("none", "/", "none", MS_REC | MS_PRIVATE, nullptr) != 0)
        return failed("cannot make the mounts private");
    return "";
}

std::string mountLoopFileSystem(const std::vector<std::string>& mkfs, const std::string& image,
    size_t bytes, const std::string& at)
{
    if (::access("/dev/loop-control", W_OK) != 0)
        return failed("no loop devices (/dev/loop-control)");
    const int fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return failed("cannot make " + image);
    const bool sized = ::ftruncate(fd, static_cast<off_t>(bytes)) == 0;
    ::close(fd);
    if (!sized)
        return failed("cannot size " + image);
    std::vector<std::string> format = mkfs;
    format[0] = findProgram(format[0]);
    if (::access(format[0].c_str(), X_OK) != 0)
        return mkfs[0] + " is missing";
    format.push_back(image);
    const RunResult made = run(format);
    if (made.status != 0)
        return ranBadly(format, made);
    // mount(8) sets the loop device up to be detached when it is unmounted.
    const std::vector<std::string> mount = { findProgram("mount"), "-o", "loop", image, at };
    const RunResult mounted = run(mount);
    return mounted.status == 0 ? "" : ranBadly(mount, mounted);
}

std::string hideProc()
{
    if (::mount("none", "/proc", "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "size=4k") != 0)
        return failed("cannot mount a tmpfs over /proc");
    return "";
}

} // namespace testsupport
