// Child processes for tests: one runner for programs the tests start, whether
// they wait for the end (run, shell) or drive a program while it runs
// (Process), and for test code run in a child (inChild). Every wait has a
// time limit: a child that outlives it is killed, and the result says so
// instead of the test hanging.
#ifndef PGMVIEW_TESTSUPPORT_PROCESS_H
#define PGMVIEW_TESTSUPPORT_PROCESS_H

#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace testsupport {

// How long run, shell and inChild give a child unless told otherwise.
constexpr double childTimeLimit = 60;

// A program started with its standard output and, if asked, its standard
// error captured; killed if still running on destruction.
class Process {
public:
    struct Launch {
        std::vector<std::string> argv;
        // The program to run; empty: argv[0], looked up in PATH.
        std::string program;
        // The child's working directory; empty: this process's.
        std::string cwd;
        // Variables set in the child's environment on top of this one's.
        std::vector<std::pair<std::string, std::string>> environment;
        // Where standard output goes, opened for appending or truncated;
        // empty: captured.
        std::string stdoutPath;
        bool appendStdout = false;
        // Standard error captured, or shared with this process.
        bool captureStderr = true;
    };

    explicit Process(const Launch& launch);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool started() const { return pid_ > 0; }
    bool running();
    // Waits until the program has exited and its captured output is closed,
    // for at most the given time; the exit status, or -1 (killed by a
    // signal, not started, or not finished in time).
    int wait(double seconds);
    // The program has exited and its captured output is all read.
    bool finished() const { return done_ && outFd_ < 0 && errFd_ < 0; }
    // Kills the program if it still runs and keeps what it wrote.
    void kill();
    // Everything written to standard output, and to standard error when
    // captured, so far.
    const std::string& output();
    const std::string& errors();
    // The command line, for messages.
    const std::string& command() const { return command_; }

private:
    void drain();
    void reap();
    void closePipes();

    std::string command_;
    pid_t pid_ = -1;
    int outFd_ = -1, errFd_ = -1;
    bool done_ = false;
    int status_ = -1;
    std::string output_, errors_;
};

struct RunResult {
    int status = -1; // exit status, or -1 when killed by a signal
    std::string out, err;
    // When the program was killed for running too long: what ran and for
    // how long; empty otherwise.
    std::string timeout;
};

// Runs a program (looked up in PATH) to its end and captures its output.
// With stdoutPath, standard output goes to that file instead, opened for
// appending or truncated.
RunResult run(const std::vector<std::string>& argv, const std::string& stdoutPath = "",
    bool append = false, double seconds = childTimeLimit);
// Runs a shell command line.
RunResult shell(const std::string& command, double seconds = childTimeLimit);

// Runs fn in a child process and returns its exit status, or -1 when it did
// not exit normally. For tests that change process-wide limits. A child
// still running after the given time is killed; timeout, if given, then
// says so.
int inChild(
    int (*fn)(void*), void* arg, double seconds = childTimeLimit, std::string* timeout = nullptr);

} // namespace testsupport

#endif
