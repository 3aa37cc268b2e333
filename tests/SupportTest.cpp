// The tests' own child processes (support/Process.h): how a forked child
// ended, its deadline, and a descriptor kept into a program; and the private
// X server started through them (support/Xvfb.h).
#include "support/Process.h"
#include "support/Xvfb.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <functional>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using testsupport::Child;
using testsupport::Ending;

struct EndingCase {
    const char* what;
    std::function<int()> fn;
    double seconds;
    Ending::Way way;
    int code;
};

// Every way a forked child ends is told apart, and one that outlives its
// deadline is killed, gone once wait returns, and named in the note.
TEST(SupportChild, TellsHowTheChildEnded)
{
    const EndingCase cases[] = {
        { "exits 0", [] { return 0; }, 60, Ending::Way::Exited, 0 },
        { "exits 3", [] { return 3; }, 60, Ending::Way::Exited, 3 },
        { "killed by SIGTERM", [] { return raise(SIGTERM), 0; }, 60, Ending::Way::Signalled,
            SIGTERM },
        { "outlives its deadline",
            []() -> int {
                for (;;)
                    pause();
            },
            0.2, Ending::Way::TimedOut, -1 },
    };
    for (const EndingCase& c : cases) {
        SCOPED_TRACE(c.what);
        Child child(c.fn, c.seconds);
        ASSERT_TRUE(child.started());
        const Ending& ending = child.wait();
        EXPECT_EQ(ending.way, c.way);
        EXPECT_EQ(ending.code, c.code);
        EXPECT_EQ(ending.status(), c.way == Ending::Way::Exited ? c.code : -1);
        EXPECT_EQ(ending.note.empty(), c.way != Ending::Way::TimedOut) << ending.note;
        EXPECT_TRUE(kill(child.pid(), 0) != 0 && errno == ESRCH) << "still there";
        EXPECT_EQ(&child.wait(), &ending); // the same again
    }
}

// A signal sent before the wait ends the child by that signal.
TEST(SupportChild, SignalEndsAWaitingChild)
{
    Child child([]() -> int {
        for (;;)
            pause();
    });
    child.signal(SIGINT);
    EXPECT_TRUE(child.wait().signalled(SIGINT));
}

// The descriptor named in keepDescriptor reaches the program under its
// number; without it, a descriptor opened close-on-exec does not.
TEST(SupportProcess, KeepsTheNamedDescriptorOnly)
{
    for (const bool keep : { true, false }) {
        SCOPED_TRACE(keep ? "kept" : "not kept");
        int ends[2];
        ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
        testsupport::Process::Launch launch;
        launch.argv = { "/bin/sh", "-c", "echo through >&" + std::to_string(ends[1]) };
        launch.keepDescriptor = keep ? ends[1] : -1;
        testsupport::Process p(launch);
        close(ends[1]);
        ASSERT_TRUE(p.started());
        EXPECT_EQ(p.wait(60), keep ? 0 : 2) << p.errors();
        std::string got;
        char buf[64];
        for (ssize_t n; (n = read(ends[0], buf, sizeof buf)) > 0;)
            got.append(buf, static_cast<size_t>(n));
        close(ends[0]);
        EXPECT_EQ(got, keep ? "through\n" : "");
    }
}

// Asked to stop, a program that ends on SIGTERM ends; one that ignores it is
// killed, and stop says so.
TEST(SupportProcess, StopAsksFirstThenKills)
{
    for (const bool ignores : { false, true }) {
        SCOPED_TRACE(ignores ? "ignores SIGTERM" : "ends on SIGTERM");
        testsupport::Process::Launch launch;
        launch.argv = { "/bin/sh", "-c",
            std::string(ignores ? "trap '' TERM; " : "") +
                "echo ready; while :; do sleep 1; done" };
        testsupport::Process p(launch);
        ASSERT_TRUE(p.started());
        while (p.running() && p.output().empty())
            usleep(1000);
        EXPECT_EQ(p.stop(ignores ? 0.3 : 60), !ignores);
        EXPECT_FALSE(p.running());
    }
}

// A private Xvfb listens on its own display once constructed; one that
// cannot start (a screen it refuses) is not ok, as soon as it has ended
// rather than at the deadline. (Process::stop, which ends it, is checked
// above.)
TEST(SupportXvfb, StartsOnItsOwnDisplayOrSaysItDidNot)
{
    if (testsupport::shell("command -v Xvfb").status != 0)
        GTEST_SKIP() << "Xvfb is not installed (package xvfb)";
    {
        const testsupport::Xvfb server(320, 200);
        ASSERT_TRUE(server.ok());
        ASSERT_EQ(server.name().at(0), ':');
        const std::string socket = "/tmp/.X11-unix/X" + server.name().substr(1);
        struct stat st;
        EXPECT_TRUE(stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) << socket;
    }

    const auto start = std::chrono::steady_clock::now();
    const testsupport::Xvfb refused(0, 0, 600);
    EXPECT_FALSE(refused.ok());
    EXPECT_TRUE(refused.name().empty());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(300))
        << "waited for the deadline, not for the server's end";
}

} // namespace
