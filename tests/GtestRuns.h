// The test support (support/) as GoogleTest tests use it: programs and
// children run to their end, where a child that runs out of time is killed
// and fails the running test with a message that names it, and children with
// mounts of their own.
#ifndef PGMVIEW_GTESTRUNS_H
#define PGMVIEW_GTESTRUNS_H

#include "support/Mounts.h"
#include "support/Process.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace gtestruns {

// Fails the running test when the run was cut short.
inline testsupport::RunResult reportTimeout(testsupport::RunResult r)
{
    if (!r.timeout.empty())
        ADD_FAILURE() << r.timeout;
    return r;
}

// Runs a program (looked up in PATH) and captures its output. With
// stdoutPath, standard output goes to that file instead, opened for
// appending or truncated.
inline testsupport::RunResult run(const std::vector<std::string>& argv,
    const std::string& stdoutPath = "", bool append = false,
    double seconds = testsupport::childTimeLimit)
{
    return reportTimeout(testsupport::run(argv, stdoutPath, append, seconds));
}

// Runs a shell command line.
inline testsupport::RunResult shell(
    const std::string& command, double seconds = testsupport::childTimeLimit)
{
    return reportTimeout(testsupport::shell(command, seconds));
}

// Waits for the child (testsupport::Child::wait); fails the running test
// when it ran out of time or could not be waited for.
inline const testsupport::Ending& finish(testsupport::Child& child)
{
    const testsupport::Ending& ending = child.wait();
    if (!ending.note.empty())
        ADD_FAILURE() << ending.note;
    return ending;
}

// Runs fn in a child process (testsupport::Child) and returns its exit
// status, or -1 when it did not exit normally. For tests that change
// process-wide limits.
inline int inChild(int (*fn)(void*), void* arg, double seconds = testsupport::childTimeLimit)
{
    testsupport::Child child([fn, arg] { return fn(arg); }, seconds);
    return finish(child).status();
}

// Runs body in a child process with a mount namespace of its own
// (testsupport::privateMountNamespace), so that whatever body mounts goes with
// the child, however the child ends. GoogleTest failures in body fail the
// running test. Returns a note when body could not run: why no such child
// could be made, or what body put in its note before it returned (a missing
// mkfs, no loop devices); the caller skips the test with it.
inline std::string inPrivateMounts(const std::function<void(std::string& note)>& body,
    double seconds = testsupport::childTimeLimit)
{
    int notes[2];
    if (pipe2(notes, O_CLOEXEC) != 0)
        return "cannot make a pipe for the child's note";
    struct Job {
        const std::function<void(std::string&)>& body;
        int noteFd;
    } job{ body, notes[1] };
    const int status = inChild(
        [](void* arg) {
            const Job& job = *static_cast<Job*>(arg);
            std::string note = testsupport::privateMountNamespace();
            if (note.empty())
                job.body(note);
            const bool told = !note.empty() && write(job.noteFd, note.data(), note.size()) > 0;
            std::fflush(nullptr);
            return told ? 77 : ::testing::Test::HasFailure() ? 1 : 0;
        },
        &job, seconds);
    close(notes[1]);
    std::string note;
    char buf[512];
    for (ssize_t n; (n = read(notes[0], buf, sizeof buf)) > 0;)
        note.append(buf, static_cast<size_t>(n));
    close(notes[0]);
    if (status == 77 && !note.empty())
        return note;
    EXPECT_EQ(status, 0) << "the child with mounts of its own failed (its messages are above)";
    return "";
}

} // namespace gtestruns

#endif
