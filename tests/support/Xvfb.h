// A private X server for the tests and the benchmarks: Xvfb on a display
// number of its own choosing, started through the tests' runner (Process),
// ready once it accepts connections, stopped on destruction. It needs no
// Xlib; tests/XHarness.* and bench/FrameScreen.* open their connection to it.
#ifndef PGMVIEW_TESTSUPPORT_XVFB_H
#define PGMVIEW_TESTSUPPORT_XVFB_H

#include "support/Process.h"

#include <memory>
#include <string>

namespace testsupport {

class Xvfb {
public:
    // A screen of width x height pixels at 24 bits. Waits until the server
    // has written its display number (it accepts connections then), for at
    // most the given time, or until it ends first.
    Xvfb(int width, int height, double seconds = 30);
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    // Whether the server is up.
    bool ok() const { return !name_.empty(); }
    // ":N", for DISPLAY; empty when the server did not start.
    const std::string& name() const { return name_; }

private:
    std::unique_ptr<Process> server_;
    std::string name_;
};

} // namespace testsupport

#endif
