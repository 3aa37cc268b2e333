// Programs of the build run as a user without privileges, for tests of
// permissions that root would pass: as user and group 65534 (nobody) when the
// tests run as root, as the caller otherwise. So that such a test does not
// depend on where the build tree lies (a 0700 home, a mktemp -d folder, as
// in a package build), root runs copies of the programs, and of the shared
// libpgmimage when the build has one, from a directory every user can reach.
#ifndef PGMVIEW_TESTSUPPORT_UNPRIVILEGED_H
#define PGMVIEW_TESTSUPPORT_UNPRIVILEGED_H

#include "Files.h"

#include <memory>
#include <string>
#include <vector>

namespace testsupport {

class Unprivileged {
public:
    // programs: paths of the programs to run; library: the shared library's
    // file (its SONAME link), or empty for a static build.
    Unprivileged(const std::vector<std::string>& programs, const std::string& library);

    // Empty when the programs can be run so; otherwise why not, for a note
    // to skip with.
    const std::string& unavailable() const { return unavailable_; }
    // The shell words that run program (one of those given) so.
    std::string command(const std::string& program) const;

private:
    std::string copy(const std::string& program) const;

    std::unique_ptr<TempDir> place_; // the copies, when root
    std::string prefix_; // setpriv and the library's directory, when root
    std::string unavailable_;
};

// A word quoted for the shell.
std::string shellQuote(const std::string& word);

} // namespace testsupport

#endif
