// Files for tests: a temporary directory of their own, whole-file reads and
// writes.
#ifndef PGMVIEW_TESTSUPPORT_FILES_H
#define PGMVIEW_TESTSUPPORT_FILES_H

#include <string>
#include <vector>

namespace testsupport {

// A fresh directory under $TMPDIR (or /tmp), or under base, removed with its
// contents.
class TempDir {
public:
    TempDir();
    explicit TempDir(const std::string& base);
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

// A directory for temporary files that every user may reach: $TMPDIR, /tmp or
// /var/tmp, the first whose ancestors all let others search them (a build
// tree or $TMPDIR under a 0700 home does not). Empty when there is none.
std::string sharedTempBase();

// Names of the entries in the directory path, sorted.
std::vector<std::string> entries(const std::string& path);

void writeFile(const std::string& path, const std::string& bytes);
std::string readFile(const std::string& path);
bool exists(const std::string& path);

} // namespace testsupport

#endif
