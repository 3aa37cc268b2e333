// Small helpers for tests that work on real files.
#ifndef PGMVIEW_TESTFILES_H
#define PGMVIEW_TESTFILES_H

#include <string>
#include <vector>

namespace testfiles {

// A fresh directory under $TMPDIR (or /tmp), removed with its contents.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // Names of the entries in the directory, sorted.
    std::vector<std::string> entries() const;

private:
    std::string path_;
};

void writeFile(const std::string& path, const std::string& bytes);
std::string readFile(const std::string& path);
bool exists(const std::string& path);

struct RunResult {
    int status = -1; // exit status, or -1 when killed by a signal
    std::string out, err;
};

// Runs a program (looked up in PATH) and captures its output. With
// stdoutPath, standard output goes to that file instead, opened for
// appending or truncated.
RunResult run(
    const std::vector<std::string>& argv, const std::string& stdoutPath = "", bool append = false);
// Runs a shell command line.
RunResult shell(const std::string& command);

// Runs fn in a child process and returns its exit status, or -1 when it did
// not exit normally. For tests that change process-wide limits.
int inChild(int (*fn)(void*), void* arg);

} // namespace testfiles

#endif
