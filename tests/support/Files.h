// Files for tests: a temporary directory of their own, whole-file reads and
// writes.
#ifndef PGMVIEW_TESTSUPPORT_FILES_H
#define PGMVIEW_TESTSUPPORT_FILES_H

#include <string>
#include <vector>

namespace testsupport {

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

// Names of the entries in the directory path, sorted.
std::vector<std::string> entries(const std::string& path);

void writeFile(const std::string& path, const std::string& bytes);
std::string readFile(const std::string& path);
bool exists(const std::string& path);

} // namespace testsupport

#endif
