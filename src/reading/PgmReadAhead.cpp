#include "reading/PgmReadAhead.h"

#include "reading/PgmInput.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <limits>
#include <system_error>

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>

namespace Image {
namespace reader {

int64_t readAheadFrom = int64_t(4) << 20;
int64_t readAheadStreamsFrom = std::numeric_limits<int64_t>::max();

namespace {

std::atomic<int64_t> threadsStarted{ 0 };

// A pause in a spin that waits for the other thread.
inline void relax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// How long a side spins before it sleeps: about what a read of a chunk takes,
// so that the scan, faster than the read for 8-bit samples, is not put to
// sleep and woken again for every chunk.
constexpr std::chrono::microseconds spinFor(50);

} // namespace

int64_t readAheadsStarted() { return threadsStarted.load(); }

ReadAhead::ReadAhead(ChunkInput& in, size_t slotBytes, bool stream) : in_(in), slotBytes_(slotBytes)
{
    // The ring in a huge page of its own where the system gives one: the
    // thread's first pass over it then takes one fault instead of hundreds.
    const size_t huge = size_t(2) << 20;
    const size_t bytes = (slotBytes_ * slotCount + huge - 1) & ~(huge - 1);
    memory_.reset(static_cast<char*>(std::aligned_alloc(huge, bytes)));
    if (!memory_)
        return;
#ifdef MADV_HUGEPAGE
    ::madvise(memory_.get(), bytes, MADV_HUGEPAGE);
#endif
    for (unsigned i = 0; i < slotCount; ++i)
        slots_[i].bytes = memory_.get() + i * slotBytes_;
    if (stream) {
        stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (stopFd_ < 0)
            return;
    }
    // The thread takes no signals: they stay with the program's own threads.
    sigset_t all, before;
    sigfillset(&all);
    const bool masked = pthread_sigmask(SIG_SETMASK, &all, &before) == 0;
    try {
        thread_ = std::thread(&ReadAhead::run, this);
        threadsStarted.fetch_add(1);
    } catch (const std::system_error&) {
        // No thread: the scan reads for itself.
    }
    if (masked)
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

ReadAhead::~ReadAhead()
{
    stop();
    if (stopFd_ >= 0)
        ::close(stopFd_);
}

void ReadAhead::stop()
{
    if (!thread_.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_.store(true);
        roomCame_.notify_one();
    }
    if (stopFd_ >= 0) {
        const uint64_t one = 1;
        // Wakes a thread in poll(2); a full counter already would.
        (void)!::write(stopFd_, &one, sizeof one);
    }
    thread_.join();
}

// Waits until the ring has room, or the reader is stopped: false then. A full
// ring waits until half of it is free again, so that a thread that reads
// faster than the scan is woken once for several chunks.
bool ReadAhead::waitForRoom()
{
    if (produced_.load() - consumed_.load() < slotCount)
        return !stopping_.load();
    std::unique_lock<std::mutex> lock(mutex_);
    readerWaits_.store(true);
    roomCame_.wait(lock, [this] {
        return stopping_.load() || produced_.load() - consumed_.load() <= slotCount / 2;
    });
    readerWaits_.store(false);
    return !stopping_.load();
}

void ReadAhead::run()
{
    for (;;) {
        if (!waitForRoom())
            return;
        const uint64_t at = produced_.load() % slotCount;
        Chunk& slot = slots_[at];
        char* const bytes = memory_.get() + at * slotBytes_;
        // A stream is read only once it has bytes (or has ended), so that a
        // writer holding it open does not keep the thread from stopping.
        const int fd = stopFd_ >= 0 ? in_.waitsOn() : -1;
        if (fd >= 0) {
            pollfd ready[2] = { { fd, POLLIN, 0 }, { stopFd_, POLLIN, 0 } };
            while (::poll(ready, 2, -1) < 0 && errno == EINTR) { }
            if (ready[1].revents)
                return;
        }
        slot.threw = false;
        std::streamsize got = 0;
        try {
            got = in_.takeSome(bytes, static_cast<std::streamsize>(slotBytes_));
        } catch (...) {
            slot.threw = true;
        }
        slot.size = got > 0 ? static_cast<size_t>(got) : 0;
        produced_.fetch_add(1);
        if (scanWaits_.load()) {
            std::lock_guard<std::mutex> lock(mutex_);
            bytesCame_.notify_one();
        }
        if (slot.size == 0)
            return; // the end of the input, or a failed read
    }
}

// Waits until the thread has a chunk that the scan has not taken.
void ReadAhead::waitForBytes()
{
    const uint64_t want = consumed_.load() + 1;
    const auto until = std::chrono::steady_clock::now() + spinFor;
    for (unsigned i = 1; produced_.load() < want; ++i) {
        relax();
        if (i % 64 == 0 && std::chrono::steady_clock::now() > until) {
            std::unique_lock<std::mutex> lock(mutex_);
            scanWaits_.store(true);
            bytesCame_.wait(lock, [this, want] { return produced_.load() >= want; });
            scanWaits_.store(false);
        }
    }
}

ReadAhead::Chunk ReadAhead::next()
{
    if (holding_) {
        const Chunk& last = slots_[consumed_.load() % slotCount];
        if (last.size == 0)
            return last; // nothing follows the end
        holding_ = false;
        const uint64_t taken = consumed_.fetch_add(1) + 1;
        if (readerWaits_.load() && produced_.load() - taken <= slotCount / 2) {
            std::lock_guard<std::mutex> lock(mutex_);
            roomCame_.notify_one();
        }
    }
    waitForBytes();
    holding_ = true;
    return slots_[consumed_.load() % slotCount];
}

} // namespace reader
} // namespace Image
