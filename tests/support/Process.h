// Child processes for tests: one runner for programs the tests start, whether
// they wait for the end (run, shell) or drive a program while it runs
// (Process), and one for test code run in a forked child (Child, inChild).
// Every child dies with the test (a parent-death signal), and every wait has
// a time limit: a child that outlives it is killed, and the result says so
// instead of the test hanging.
#ifndef PGMVIEW_TESTSUPPORT_PROCESS_H
#define PGMVIEW_TESTSUPPORT_PROCESS_H

#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace testsupport {

// How long run, shell, Child and inChild give a child unless told otherwise.
constexpr double childTimeLimit = 60;

// In a child just forked from parent: asks for the signal when the parent
// ends, and ends at once if the parent has ended already (then no signal
// would come).
void dieWithParent(pid_t parent, int signal);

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
        // Standard error captured, or shared with this process, or, when
        // not captured, sent to the file stderrPath (truncated).
        bool captureStderr = true;
        std::string stderrPath;
        // A descriptor of this process that the program keeps, under the
        // same number (as a pipe that Xvfb -displayfd writes to); -1: none.
        int keepDescriptor = -1;
        // The signal the program gets when this process ends.
        int parentDeathSignal = SIGKILL;
    };

    explicit Process(const Launch& launch);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    bool running();
    // Waits until the program has exited and its captured output is closed,
    // for at most the given time; the exit status, or -1 (killed by a
    // signal, not started, or not finished in time).
    int wait(double seconds);
    // The program has exited and its captured output is all read.
    bool finished() const { return done_ && outFd_ < 0 && errFd_ < 0; }
    // Kills the program if it still runs and keeps what it wrote.
    void kill();
    // Asks the program to end (SIGTERM) and waits for it for at most the
    // given time; then kills it. Whether it ended when asked.
    bool stop(double seconds);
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

// How a child ended.
struct Ending {
    // Unknown: not started, or lost (see note).
    enum class Way { Unknown, Exited, Signalled, TimedOut };
    Way way = Way::Unknown;
    // The exit status, or the signal that ended it.
    int code = -1;
    // Why it did not start, or what was killed for running too long; empty
    // otherwise.
    std::string note;

    bool exited(int status) const { return way == Way::Exited && code == status; }
    bool signalled(int signal) const { return way == Way::Signalled && code == signal; }
    // The exit status, or -1 when it did not exit.
    int status() const { return way == Way::Exited ? code : -1; }
};

// A function run in a forked child, which exits with what the function
// returns. The child gets SIGKILL when this process ends, and is killed when
// it is still running at its deadline (the given time after its start) or on
// destruction. For test code that changes process-wide state (limits, user,
// system call filters) or that must run beside the test.
class Child {
public:
    explicit Child(const std::function<int()>& fn, double seconds = childTimeLimit);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // Sends the signal, if the child has not been waited for yet.
    void signal(int sig);
    // Waits until the child has ended or its deadline has come, where it is
    // killed; how it ended. Once ended, the same again.
    const Ending& wait();

private:
    using Clock = std::chrono::steady_clock;

    pid_t pid_ = -1;
    double seconds_;
    Clock::time_point deadline_;
    bool done_ = false;
    Ending ending_;
};

// Runs fn in a child (Child) to its end.
Ending inChild(const std::function<int()>& fn, double seconds = childTimeLimit);

} // namespace testsupport

#endif
