// The file that receives a save's new content before it takes the target's
// name. Internal to the library.
#ifndef PGMVIEW_SAVETEMPORARY_H
#define PGMVIEW_SAVETEMPORARY_H

#include "saving/SaveFiles.h"

#include <functional>
#include <memory>
#include <string>

namespace Image {
namespace saving {

// Removes what saves of at.name that ended by SIGKILL left beside it: files
// named as its temporary files, owned by the caller, of processes that no
// longer exist, which no process holds locked. Any failure is passed over.
void removeLeftTemporaries(const Entry& at);

// The new content's file: it has no name (O_TMPFILE) until it is complete,
// or, where the file system cannot make such a file or no /proc is mounted to
// name it through, a name of its own beside the target, under which it never
// outlives the save but by SIGKILL (".NAME.saving-PID-N.tmp"). The file is
// locked (flock) while it lives.
class Temporary {
public:
    explicit Temporary(const Entry& at) : at_(at) { }
    ~Temporary();
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;

    bool create();
    int get() const { return fd_.get(); }

    // Puts the complete file under the target's name, in place of what is
    // there. Signals wait until the name is settled, so that only SIGKILL at
    // that instant can leave the file under a temporary name.
    bool install(bool replacing);

private:
    const Entry& at_;
    Fd fd_;
    std::string name_; // while the file has a name of its own
    std::unique_ptr<QuietSignals> quiet_;

    bool lock();
    // Calls take with fresh names beside the target until one is free, and
    // keeps the name it took.
    bool takeFreshName(const std::function<bool(const std::string&)>& take);
};

} // namespace saving
} // namespace Image

#endif
