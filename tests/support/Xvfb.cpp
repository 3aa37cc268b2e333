#include "Xvfb.h"

#include <chrono>
#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;

// Xvfb writing its display number to the descriptor fd once it accepts
// connections; its output goes nowhere.
Process::Launch xvfb(int width, int height, int fd)
{
    Process::Launch launch;
    launch.argv = { "Xvfb", "-displayfd", std::to_string(fd), "-screen", "0",
        std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten", "tcp",
        "-noreset" };
    launch.stdoutPath = "/dev/null";
    launch.captureStderr = false;
    launch.stderrPath = "/dev/null";
    launch.keepDescriptor = fd;
    launch.parentDeathSignal = SIGTERM; // lets it remove its lock file
    return launch;
}

// The display number written to fd, up to the newline; empty when none comes
// in time or the writer closes its end first.
std::string displayNumber(int fd, double seconds)
{
    std::string number;
    pollfd p = { fd, POLLIN, 0 };
    const auto deadline = Clock::now() +
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    while (number.find('\n') == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return "";
        if (poll(&p, 1, static_cast<int>(left.count())) > 0) {
            char c;
            if (::read(fd, &c, 1) != 1)
                return "";
            number += c;
        }
    }
    return number.substr(0, number.find('\n'));
}

} // namespace

Xvfb::Xvfb(int width, int height, double seconds)
{
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0)
        return;
    server_ = std::make_unique<Process>(xvfb(width, height, ready[1]));
    close(ready[1]); // once Xvfb ends, the pipe's end is seen
    const std::string number = server_->started() ? displayNumber(ready[0], seconds) : "";
    close(ready[0]);
    if (!number.empty())
        name_ = ":" + number;
}

Xvfb::~Xvfb()
{
    if (server_)
        server_->stop(10);
}

} // namespace testsupport
