/*
 * Runs programs, and functions of the test, in child processes and collects how they end. Process
 * forks and execs a program; its calls share the pipe descriptors, the text read so far and done_
 * with status_, and each call that reports on the program first drains the pipes without blocking.
 * Child forks without exec, runs a function and turns its wait status into an Ending. run, shell
 * and inChild wrap the two for a single use. In both classes done_ means the pid has been waited
 * for and must not be signalled or waited for again, since the system may reuse it.
 */
#include "Process.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;

// The cast is needed because a duration in double does not convert implicitly to the clock's whole
// ticks.
Clock::time_point deadlineIn(double seconds)
{
    return Clock::now() +
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// Sleeps between checks on a child: briefly at first, so that short children
// cost no time, then up to 10 ms at a time.
class Backoff {
public:
    // Sleeps 100 us, 200 us and so on to 6.4 ms, then 10 ms each time, but not past the deadline.
    void pause(Clock::time_point deadline)
    {
        std::this_thread::sleep_for(std::min<Clock::duration>(step_, deadline - Clock::now()));
        step_ = std::min<Clock::duration>(step_ * 2, std::chrono::milliseconds(10));
    }

private:
    Clock::duration step_ = std::chrono::microseconds(100);
};

std::string timeoutMessage(const std::string& what, double seconds)
{
    std::ostringstream text;
    text << what << ": not finished after " << seconds << " s, killed";
    return text.str();
}

// A program that calls exit(3) gives 3; one ended by a signal gives -1.
int exitStatus(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

// Waits for pid until the deadline; false if it is still running then.
bool reapBy(pid_t pid, Clock::time_point deadline, int& status)
{
    Backoff backoff;
    for (;;) {
        // Checked before the clock, so a child that ended during the last sleep still counts as
        // ended in time.
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return true;
        if (r < 0 && errno != EINTR) {
            status = -1; // no exit status: exitStatus gives -1
            return true;
        }
        if (Clock::now() >= deadline)
            return false;
        backoff.pause(deadline);
    }
}

// SIGKILL cannot be caught, so waiting without a deadline is acceptable here. Without the wait the
// child would stay a zombie.
void killAndReap(pid_t pid)
{
    ::kill(pid, SIGKILL);
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
}

} // namespace

void dieWithParent(pid_t parent, int signal)
{
    prctl(PR_SET_PDEATHSIG, signal);
    // The death signal covers only a parent that dies after the prctl call. One that died before
    // it shows as a changed parent pid, which is why callers take their pid before they fork.
    if (getppid() != parent)
        _exit(126);
}

Process::Process(const Launch& launch)
{
    for (const std::string& a : launch.argv)
        command_ += (command_.empty() ? "" : " ") + a;
    if (launch.argv.empty())
        return;
    const bool captureOut = launch.stdoutPath.empty();
    int out[2] = { -1, -1 }, err[2] = { -1, -1 };
    // Close-on-exec keeps the pipes out of other programs the test starts; a write end held there
    // would keep the reader from seeing the end. The copies dup2 makes on 1 and 2 do not carry the
    // flag.
    if ((captureOut && pipe2(out, O_CLOEXEC) != 0) ||
        (launch.captureStderr && pipe2(err, O_CLOEXEC) != 0)) {
        const int error = errno;
        for (const int fd : { out[0], out[1], err[0], err[1] })
            if (fd >= 0)
                close(fd);
        errno = error; // for the caller's message
        return;
    }
    // The pointers refer to the strings in launch.argv, which must stay unchanged until the exec;
    // exec needs the null at the end.
    std::vector<char*> args;
    for (const std::string& a : launch.argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
        dieWithParent(parent, launch.parentDeathSignal); // gone with the test, even when it crashes
        if (captureOut) {
            dup2(out[1], 1);
        } else {
            // Opened before the chdir below, so a relative path counts from the test's directory,
            // while a relative program path counts from cwd. A failed setup step shows up as exit
            // status 126, a failed exec as 127, not as a failed start.
            const int fd = open(launch.stdoutPath.c_str(),
                O_WRONLY | O_CREAT | O_CLOEXEC | (launch.appendStdout ? O_APPEND : O_TRUNC), 0644);
            if (fd < 0 || dup2(fd, 1) < 0)
                _exit(126);
        }
        if (launch.captureStderr) {
            dup2(err[1], 2);
        } else if (!launch.stderrPath.empty()) {
            const int fd =
                open(launch.stderrPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_TRUNC, 0644);
            if (fd < 0 || dup2(fd, 2) < 0)
                _exit(126);
        }
        // Descriptor flags belong to each process, so clearing close-on-exec here leaves the
        // test's own descriptor as it was.
        if (launch.keepDescriptor >= 0 && fcntl(launch.keepDescriptor, F_SETFD, 0) != 0)
            _exit(126);
        if (!launch.cwd.empty() && chdir(launch.cwd.c_str()) != 0)
            _exit(126);
        // Changes only the child's copy of the environment. It comes before execvp, so a PATH
        // given here also decides where the program is looked up.
        for (const auto& variable : launch.environment)
            setenv(variable.first.c_str(), variable.second.c_str(), 1);
        if (launch.program.empty())
            execvp(args[0], args.data());
        else
            execv(launch.program.c_str(), args.data());
        _exit(127);
    }
    // Saved because the closes below may change errno. The parent must give up its write ends, or
    // its reads would never see the end of the output.
    const int error = errno;
    for (const int fd : { out[1], err[1] })
        if (fd >= 0)
            close(fd);
    outFd_ = out[0];
    errFd_ = err[0];
    if (pid_ < 0) {
        closePipes();
        errno = error;
        return;
    }
    // Lets drain() read until EAGAIN and return rather than wait for more output.
    for (const int fd : { outFd_, errFd_ })
        if (fd >= 0)
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

Process::~Process()
{
    if (pid_ > 0 && !done_)
        killAndReap(pid_);
    closePipes();
}

void Process::closePipes()
{
    for (int* fd : { &outFd_, &errFd_ })
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
}

// Must run regularly while the program does, as a program that fills a pipe blocks in its write.
// fd refers to the member itself, so setting it to -1 stops later reads.
void Process::drain()
{
    const std::pair<int*, std::string*> pipes[] = { { &outFd_, &output_ }, { &errFd_, &errors_ } };
    for (const auto& p : pipes) {
        int& fd = *p.first;
        while (fd >= 0) {
            char buf[65536];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0) {
                p.second->append(buf, static_cast<size_t>(n));
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && errno == EAGAIN) {
                break;
            } else { // the end, or an error that no later read can get past
                close(fd);
                fd = -1;
            }
        }
    }
}

void Process::reap()
{
    if (pid_ <= 0 || done_)
        return;
    int status;
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    // An error other than EINTR means there is no child left to wait for, so it counts as ended
    // with status -1.
    if (r == pid_ || (r < 0 && errno != EINTR)) {
        done_ = true;
        status_ = r == pid_ ? exitStatus(status) : -1;
    }
}

bool Process::running()
{
    drain();
    reap();
    return pid_ > 0 && !done_;
}

// Returns -1 on a timeout and leaves the program running; finished() tells that from a program
// that ended without an exit status. Output written between the last drain and the exit is picked
// up by output() and errors().
int Process::wait(double seconds)
{
    const auto deadline = deadlineIn(seconds);
    Backoff backoff;
    for (;;) {
        drain();
        reap();
        if (pid_ <= 0)
            return -1;
        if (finished())
            return status_;
        const auto left = deadline - Clock::now();
        // Rounded up, as 0.3 ms cut to 0 would make poll return at once and the loop spin until
        // the deadline.
        if (left <= Clock::duration::zero())
            return -1;
        pollfd fds[2];
        nfds_t n = 0;
        for (const int fd : { outFd_, errFd_ })
            if (fd >= 0)
                fds[n++] = { fd, POLLIN, 0 };
        // Output wakes the poll; the child's exit is checked every 10 ms.
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        if (n > 0)
            poll(fds, n, static_cast<int>(std::min<long long>(ms, 10)));
        else
            backoff.pause(deadline);
    }
}

void Process::kill()
{
    if (pid_ > 0 && !done_) {
        killAndReap(pid_);
        done_ = true;
        status_ = -1;
    }
    // Drained before closing, so what the program wrote before it was killed is kept.
    drain();
    closePipes();
}

bool Process::stop(double seconds)
{
    if (pid_ > 0 && !done_)
        ::kill(pid_, SIGTERM);
    wait(seconds);
    // Taken before kill(), which sets done_ in any case.
    const bool ended = done_;
    kill(); // the pipes, and the program if it did not end
    return ended;
}

const std::string& Process::output()
{
    drain();
    return output_;
}

const std::string& Process::errors()
{
    drain();
    return errors_;
}

RunResult run(const std::vector<std::string>& argv, const std::string& stdoutPath, bool append,
    double seconds)
{
    Process::Launch launch;
    launch.argv = argv;
    launch.stdoutPath = stdoutPath;
    launch.appendStdout = append;
    Process p(launch);
    RunResult result;
    if (!p.started()) {
        // When a pipe or the fork failed, the constructor put errno back after its cleanup for
        // this message.
        result.err = p.command() + ": cannot start: " + std::strerror(errno);
        return result;
    }
    result.status = p.wait(seconds);
    if (!p.finished()) {
        p.kill();
        result.timeout = timeoutMessage(p.command(), seconds);
    }
    result.out = p.output();
    result.err = p.errors();
    return result;
}

RunResult shell(const std::string& command, double seconds)
{
    return run({ "/bin/sh", "-c", command }, "", false, seconds);
}

// The time runs from construction, not from wait(), so work the test does in between counts
// against it.
Child::Child(const std::function<int()>& fn, double seconds)
    : seconds_(seconds), deadline_(deadlineIn(seconds))
{
    const pid_t parent = getpid();
    std::fflush(nullptr); // nothing buffered may be written twice
    pid_ = fork();
    if (pid_ == 0) {
        dieWithParent(parent, SIGKILL);
        // Skips exit handlers and static destructors, which belong to the test, and does not flush
        // stdio, so fn must flush what it prints there. Only the low 8 bits of the result survive:
        // 256 arrives as 0.
        _exit(fn());
    }
    if (pid_ < 0) {
        // Makes wait() return the note at once rather than wait for a pid that does not exist.
        done_ = true;
        ending_.note = std::string("cannot fork a child of the test: ") + std::strerror(errno);
    }
}

Child::~Child()
{
    if (pid_ > 0 && !done_)
        killAndReap(pid_);
}

void Child::signal(int sig)
{
    // A child that has ended but was not waited for keeps its pid, so the signal cannot reach
    // another process.
    if (pid_ > 0 && !done_)
        ::kill(pid_, sig);
}

const Ending& Child::wait()
{
    if (done_)
        return ending_;
    // Set first, as each path below leaves the child reaped; later calls return the same ending.
    done_ = true;
    int status = 0;
    if (!reapBy(pid_, deadline_, status)) {
        killAndReap(pid_);
        ending_.way = Ending::Way::TimedOut;
        ending_.note = timeoutMessage("a child of the test", seconds_);
    } else if (status == -1) {
        ending_.note = "a child of the test: cannot wait for it";
    } else if (WIFEXITED(status)) {
        ending_.way = Ending::Way::Exited;
        ending_.code = WEXITSTATUS(status);
    } else {
        ending_.way = Ending::Way::Signalled;
        ending_.code = WTERMSIG(status);
    }
    return ending_;
}

Ending inChild(const std::function<int()>& fn, double seconds)
{
    Child child(fn, seconds);
    return child.wait();
}

} // namespace testsupport
