/*
 * Gives tests a scratch directory, whole-file reads and writes, and child processes run to their
 * end. The directory exists from construction to destruction, and its contents go with it. A
 * program's run forks, points the child's output at pipes or a file, drains the pipes until both
 * end, and only then reaps the child for its status. Shell commands take that same path, while a
 * function run in a child skips exec and reports through its exit status alone.
 */
#include "TestFiles.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testfiles {

TempDir::TempDir()
{
    const char* base = std::getenv("TMPDIR");
    // mkdtemp overwrites the six X's in place, so the string must be writable and holds the real
    // name afterwards.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/pgmtest.XXXXXX";
    if (!mkdtemp(&pattern[0]))
        throw std::runtime_error("cannot create a temporary directory");
    path_ = pattern;
}

TempDir::~TempDir()
{
    // FTW_DEPTH visits contents before their directory, since remove needs it empty; FTW_PHYS
    // keeps the walk from following symbolic links out of the tree.
    nftw(
        path_.c_str(),
        [](const char* p, const struct stat*, int, struct FTW*) { return remove(p); }, 16,
        FTW_DEPTH | FTW_PHYS);
}

std::vector<std::string> TempDir::entries() const
{
    std::vector<std::string> names;
    if (DIR* d = opendir(path_.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushing here brings out a write error that the destructor would swallow.
    if (!out.flush())
        throw std::runtime_error("cannot write " + path);
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as an empty string, just like an empty file.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool exists(const std::string& path)
{
    struct stat st;
    // lstat does not follow links, so a dangling symbolic link counts as existing.
    return lstat(path.c_str(), &st) == 0;
}

RunResult run(const std::vector<std::string>& argv, const std::string& stdoutPath, bool append)
{
    RunResult result;
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0)
        return result;
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (!stdoutPath.empty()) {
            const int fd =
                open(stdoutPath.c_str(), O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC), 0644);
            dup2(fd, 1);
        } else {
            dup2(out[1], 1);
        }
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        execvp(args[0], args.data());
        _exit(127);
    }
    // While the parent held a write end, read would never report the end of that pipe.
    close(out[1]);
    close(err[1]);
    pollfd fds[2] = { { out[0], POLLIN, 0 }, { err[0], POLLIN, 0 } };
    // Both pipes are drained together, so a child filling one cannot block while the parent waits
    // on the other.
    std::string* sinks[2] = { &result.out, &result.err };
    int open = 2;
    while (open > 0 && poll(fds, 2, -1) > 0) {
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !fds[i].revents)
                continue;
            char buf[65536];
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<size_t>(n));
            } else {
                close(fds[i].fd);
                // poll skips negative descriptors, so the finished pipe drops out while the other
                // goes on.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

RunResult shell(const std::string& command) { return run({ "/bin/sh", "-c", command }); }

// Only the low 8 bits of fn's result survive: 256 comes back as 0, and -1 as 255.
int inChild(int (*fn)(void*), void* arg)
{
    std::fflush(nullptr); // nothing buffered may be written twice
    const pid_t pid = fork();
    if (pid == 0)
        _exit(fn(arg));
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

} // namespace testfiles
