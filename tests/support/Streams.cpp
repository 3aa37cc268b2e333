#include "Streams.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

namespace {

// write(2) until all is written, EINTR retried, counting what is written;
// false once the reader has gone (EPIPE) or another error.
bool writeAll(int fd, const char* p, size_t n, std::atomic<uint64_t>& written)
{
    while (n > 0) {
        const ssize_t done = ::write(fd, p, n);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        written += static_cast<uint64_t>(done);
        p += done;
        n -= static_cast<size_t>(done);
    }
    return true;
}

constexpr size_t blockBytes = 64 * 1024;

} // namespace

void patternTail(uint64_t k, char* p, size_t n)
{
    unsigned value = patternByte(k);
    for (size_t i = 0; i < n; ++i) {
        p[i] = static_cast<char>(value);
        value = value == 250 ? 0 : value + 1;
    }
}

void zeroTail(uint64_t, char* p, size_t n) { std::memset(p, 0, n); }

Feed::Feed(std::string head, uint64_t tailBytes, Tail tail, int capacity)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot make a pipe");
    if (capacity > 0)
        fcntl(fds[1], F_SETPIPE_SZ, capacity);
    readFd_ = fds[0];
    start(fds[1], std::move(head), tailBytes, tail);
}

Feed::Feed(const std::string& fifoPath, std::string head, uint64_t tailBytes, Tail tail)
    : fifo_(fifoPath)
{
    if (mkfifo(fifoPath.c_str(), 0600) != 0)
        throw std::runtime_error("cannot make the FIFO " + fifoPath);
    start(-1, std::move(head), tailBytes, tail);
}

void Feed::start(int writeFd, std::string head, uint64_t tailBytes, Tail tail)
{
    writer_ = std::thread([this, writeFd, head = std::move(head), tailBytes, tail] {
        // A reader that stops early makes writes fail (EPIPE) instead of
        // killing the process.
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
        // A FIFO opens for writing once a reader has opened it.
        const int fd = writeFd >= 0 ? writeFd : ::open(fifo_.c_str(), O_WRONLY | O_CLOEXEC);
        bool open = fd >= 0 && writeAll(fd, head.data(), head.size(), written_);
        std::vector<char> block(blockBytes);
        for (uint64_t k = 0; open && k < tailBytes; k += blockBytes) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(blockBytes, tailBytes - k));
            tail(k, block.data(), n);
            open = writeAll(fd, block.data(), n, written_);
        }
        if (fd >= 0)
            ::close(fd);
        done_ = true;
    });
}

void Feed::closeReadEnd()
{
    if (readFd_ >= 0)
        ::close(readFd_);
    readFd_ = -1;
}

uint64_t Feed::finish()
{
    if (writer_.joinable())
        writer_.join();
    return written_;
}

Feed::~Feed()
{
    closeReadEnd();
    if (!fifo_.empty() && !done_) {
        // The writer may wait for a reader, or for room that no reader
        // makes: be that reader until it stops.
        const int fd = ::open(fifo_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        std::vector<char> sink(blockBytes);
        while (fd >= 0 && !done_) {
            pollfd p = { fd, POLLIN, 0 };
            if (poll(&p, 1, 100) > 0 && ::read(fd, sink.data(), sink.size()) < 0 && errno != EAGAIN)
                break;
        }
        if (fd >= 0)
            ::close(fd);
    }
    finish();
    if (!fifo_.empty())
        ::unlink(fifo_.c_str());
}

} // namespace testsupport
