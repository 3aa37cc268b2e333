// The test support as GoogleTest tests use it: files, a temporary directory,
// programs and children run to their end. A child that runs out of time is
// killed and fails the running test with a message that names it.
#ifndef PGMVIEW_TESTFILES_H
#define PGMVIEW_TESTFILES_H

#include "support/Files.h"
#include "support/Process.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace testfiles {

using testsupport::exists;
using testsupport::readFile;
using testsupport::RunResult;
using testsupport::TempDir;
using testsupport::writeFile;

// Fails the running test when the run was cut short.
inline RunResult reportTimeout(RunResult r)
{
    if (!r.timeout.empty())
        ADD_FAILURE() << r.timeout;
    return r;
}

// Runs a program (looked up in PATH) and captures its output. With
// stdoutPath, standard output goes to that file instead, opened for
// appending or truncated.
inline RunResult run(const std::vector<std::string>& argv, const std::string& stdoutPath = "",
    bool append = false, double seconds = testsupport::childTimeLimit)
{
    return reportTimeout(testsupport::run(argv, stdoutPath, append, seconds));
}

// Runs a shell command line.
inline RunResult shell(const std::string& command, double seconds = testsupport::childTimeLimit)
{
    return reportTimeout(testsupport::shell(command, seconds));
}

// Runs fn in a child process and returns its exit status, or -1 when it did
// not exit normally. For tests that change process-wide limits.
inline int inChild(int (*fn)(void*), void* arg, double seconds = testsupport::childTimeLimit)
{
    std::string timeout;
    const int status = testsupport::inChild(fn, arg, seconds, &timeout);
    if (!timeout.empty())
        ADD_FAILURE() << timeout;
    return status;
}

} // namespace testfiles

#endif
