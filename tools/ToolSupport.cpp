#include "ToolSupport.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#ifndef PGMVIEW_VERSION
#error "PGMVIEW_VERSION must be defined (the project's version)"
#endif

namespace tools {

namespace {

const char* programName = "";

// ---------------------------------------------------------------------------
// Standard output

bool outputFailed = false;

void failOutput(int error)
{
    if (outputFailed)
        return;
    outputFailed = true;
    std::fprintf(stderr, "%s: standard output: write error", programName);
    if (error)
        std::fprintf(stderr, ": %s", std::strerror(error));
    std::fputc('\n', stderr);
}

void printVersion() { std::printf("%s (pgmview) %s\n", programName, PGMVIEW_VERSION); }

// ---------------------------------------------------------------------------
// Inputs

// write(2) until all is written, EINTR retried. The library's own writer is
// not exported from a shared libpgmimage, which exports only its interface.
bool writeAll(int fd, const char* p, size_t n)
{
    while (n > 0) {
        const ssize_t done = ::write(fd, p, n);
        if (done < 0 && errno == EINTR)
            continue;
        if (done == 0)
            errno = EIO;
        if (done <= 0)
            return false;
        p += done;
        n -= static_cast<size_t>(done);
    }
    return true;
}

std::string descriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

} // namespace

void start(const char* program)
{
    programName = program;
    std::signal(SIGXFSZ, SIG_IGN);
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lower descriptors are open, so this one is the lowest free.
        const int null = ::open("/dev/null", (fd == 0 ? O_WRONLY : O_RDONLY) | O_NOCTTY);
        if (null >= 0 && null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
}

int parseOptions(int argc, char** argv, const char* shortOptions,
    const std::vector<option>& longOptions, const Help& help,
    const std::function<void(int)>& onOption)
{
    enum { versionOption = 0x100 };
    std::vector<option> all = longOptions;
    all.push_back({ "help", no_argument, nullptr, 'h' });
    all.push_back({ "version", no_argument, nullptr, versionOption });
    all.push_back({ nullptr, 0, nullptr, 0 });
    const std::string shortAll = std::string("+") + shortOptions + "h";
    if (argc > 0)
        argv[0] = const_cast<char*>(programName); // getopt's own messages start with it
    int c;
    while ((c = getopt_long(argc, argv, shortAll.c_str(), all.data(), nullptr)) != -1) {
        switch (c) {
        case 'h':
            std::fputs(help.usage, stdout);
            std::fputs(help.text, stdout);
            std::putchar('\n');
            printVersion();
            std::exit(finish(0));
        case versionOption:
            printVersion();
            std::exit(finish(0));
        case '?':
            std::exit(usageError(help));
        default:
            onOption(c);
        }
    }
    return optind;
}

int usageError(const Help& help)
{
    std::fputs(help.usage, stderr);
    std::fprintf(stderr, "Try '%s --help' for more information.\n", programName);
    return 2;
}

std::string inputName(const char* operand)
{
    return std::strcmp(operand, "-") ? quoteName(operand) : "standard input";
}

std::string outputName(const char* operand)
{
    return std::strcmp(operand, "-") ? quoteName(operand) : "standard output";
}

void reportReadFailure(const std::string& name, const std::string& reason)
{
    std::fflush(stdout);
    outputOk();
    std::fprintf(
        stderr, "%s: %s: cannot read image: %s\n", programName, name.c_str(), reason.c_str());
}

void reportWriteFailure(const std::string& name, const char* reason)
{
    std::fprintf(stderr, "%s: %s: cannot write image%s%s\n", programName, name.c_str(),
        reason ? ": " : "", reason ? reason : "");
}

Input::Input(const char* operand) : shownName_(inputName(operand))
{
    // Where /proc is not mounted a named file is read by its name.
    static const bool descriptorNames = ::access("/proc/self/fd", F_OK) == 0;
    const bool standardInput = !std::strcmp(operand, "-");
    const int from =
        standardInput ? STDIN_FILENO : ::open(operand, O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (from < 0) {
        path_ = operand; // the library meets the same failure and tells it
        return;
    }
    // A standard input that cannot be read (closed, and so taken by a
    // write-only /dev/null at start-up) fails as a read from it fails, not as
    // the file behind it would when opened anew by its descriptor name.
    if (standardInput && (::fcntl(from, F_GETFL) & O_ACCMODE) == O_WRONLY) {
        failed_ = true;
        error_ = EBADF;
        return;
    }
    if (::lseek(from, 0, SEEK_CUR) == 0) {
        fd_ = from;
        ownFd_ = !standardInput;
        path_ = descriptorNames || standardInput ? descriptorPath(from) : operand;
        return;
    }
    takeIntoMemory(from);
    if (!standardInput)
        ::close(from);
}

Input::~Input()
{
    if (ownFd_ && fd_ >= 0)
        ::close(fd_);
}

void Input::takeIntoMemory(int from)
{
    const int memory = ::memfd_create("pgm input", MFD_CLOEXEC);
    if (memory < 0) {
        failed_ = true;
        error_ = errno;
        return;
    }
    static char buffer[1 << 17];
    for (;;) {
        const ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got == 0)
            break;
        if (got < 0 || !writeAll(memory, buffer, static_cast<size_t>(got))) {
            failed_ = true;
            error_ = errno;
            ::close(memory);
            return;
        }
    }
    fd_ = memory;
    ownFd_ = true;
    path_ = descriptorPath(memory);
}

std::string Input::reason() const { return std::strerror(error_); }

bool outputOk()
{
    if (!outputFailed && (std::ferror(stdout) || std::cout.fail()))
        failOutput(errno);
    return !outputFailed;
}

int finish(int status)
{
    if (std::fflush(stdout) != 0)
        failOutput(errno);
    if (!outputOk())
        return 1;
    // The descriptor is closed too: some file systems report a failed write
    // only there. Later flushes find an empty buffer and write nothing.
    if (::close(STDOUT_FILENO) != 0 && errno != EINTR) {
        failOutput(errno);
        return 1;
    }
    return status;
}

} // namespace tools
