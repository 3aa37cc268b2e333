/*
 * Gives tests scratch directories and simple file access. A TempDir makes a uniquely named
 * directory and removes its tree when it goes; sharedTempBase finds a base for one that other
 * users must reach. Failing to make a directory or write a file throws, while one that cannot be
 * read gives an empty result.
 */
#include "Files.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>

namespace testsupport {

namespace {

// $TMPDIR, or /tmp when it is not set.
std::string tmpdir()
{
    const char* base = std::getenv("TMPDIR");
    return base && *base ? base : "/tmp";
}

// Whether every directory from path up to / lets others search it.
bool othersReach(std::string path)
{
    // Walks upwards: /var/tmp, then /var, then /, which is checked too before the walk ends.
    for (;;) {
        struct stat st;
        if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !(st.st_mode & S_IXOTH))
            return false;
        const size_t slash = path.find_last_of('/');
        if (slash == std::string::npos || path == "/")
            return true;
        path = slash == 0 ? "/" : path.substr(0, slash);
    }
}

} // namespace

TempDir::TempDir() : TempDir(tmpdir()) { }

TempDir::TempDir(const std::string& base)
{
    std::string pattern = base + "/pgmtest.XXXXXX";
    // mkdtemp replaces the X's in place, so it needs a writable string, and makes the directory
    // with mode 0700.
    if (!mkdtemp(&pattern[0]))
        throw std::runtime_error("cannot create a temporary directory");
    path_ = pattern;
}

TempDir::~TempDir()
{
    // FTW_DEPTH visits contents before their directory, which must be empty to be removed;
    // FTW_PHYS removes symbolic links without following them.
    nftw(
        path_.c_str(),
        [](const char* p, const struct stat*, int, struct FTW*) { return remove(p); }, 16,
        FTW_DEPTH | FTW_PHYS);
}

std::vector<std::string> TempDir::entries() const { return testsupport::entries(path_); }

std::string sharedTempBase()
{
    for (const std::string& base : { tmpdir(), std::string("/tmp"), std::string("/var/tmp") }) {
        if (base[0] == '/' && othersReach(base))
            return base;
    }
    return "";
}

std::vector<std::string> entries(const std::string& path)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(path.c_str())) {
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
    // Flushed here because the destructor would drop a write error; a failed open shows up here as
    // well.
    if (!out.flush())
        throw std::runtime_error("cannot write " + path);
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool exists(const std::string& path)
{
    struct stat st;
    // lstat does not follow links, so a dangling symbolic link exists.
    return lstat(path.c_str(), &st) == 0;
}

} // namespace testsupport
