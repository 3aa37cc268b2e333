/*
 * Run as root, the constructor copies the programs and the library into a temporary directory and
 * builds the shell prefix that runs the copies as user and group 65534. For any other user it
 * returns at once, and command() just quotes the path it is given. Each copy is tried with
 * --version, so a setup that cannot work is known before a test relies on it.
 */
#include "Unprivileged.h"
#include "Process.h"

#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

namespace {

// Without a slash, npos + 1 wraps to 0 and the whole path is returned.
std::string baseName(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

} // namespace

std::string shellQuote(const std::string& word)
{
    std::string quoted = "'";
    // A quote inside the word closes the string, adds an escaped quote and reopens it: it's
    // becomes 'it'\''s'.
    for (char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

Unprivileged::Unprivileged(const std::vector<std::string>& programs, const std::string& library)
{
    if (::geteuid() != 0)
        return;
    const std::string base = sharedTempBase();
    if (base.empty()) {
        unavailable_ = "no directory for temporary files that user nobody can reach";
        return;
    }
    place_.reset(new TempDir(base));
    const std::string& dir = place_->path();
    std::vector<std::string> files = programs;
    if (!library.empty())
        files.push_back(library);
    for (const std::string& file : files) {
        // readFile follows the library's SONAME link to the library itself.
        writeFile(copy(file), readFile(file));
        ::chmod(copy(file).c_str(), 0755);
    }
    ::chmod(dir.c_str(), 0755);
    prefix_ = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    if (!library.empty())
        prefix_ += "env LD_LIBRARY_PATH=" + shellQuote(dir) + " ";
    // command() reads place_ and prefix_, so both must be complete before this trial.
    for (const std::string& program : programs) {
        const RunResult r = shell(command(program) + " --version");
        if (r.status != 0) {
            unavailable_ = "cannot run " + copy(program) + " as nobody: " + r.err;
            return;
        }
    }
}

std::string Unprivileged::copy(const std::string& program) const
{
    return place_->file(baseName(program));
}

std::string Unprivileged::command(const std::string& program) const
{
    return place_ ? prefix_ + shellQuote(copy(program)) : shellQuote(program);
}

} // namespace testsupport
