// A "P2" raster's input read ahead on a thread of its own while the scan
// works through what came before: the thread reads chunks into a ring of a
// few slots, the scan takes them in order. Internal to the image library.
#ifndef PGMVIEW_PGMREADAHEAD_H
#define PGMVIEW_PGMREADAHEAD_H

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

namespace Image {

class ChunkInput;

namespace reader {

// The bytes a file's raster must have left (at least) before its scan reads
// ahead on a thread: below that the thread costs more than it saves. Lowered
// by the tests, so that small rasters take the threaded path too.
extern int64_t readAheadFrom;
// The same for a stream, counted as twice its samples. None by default: the
// writer of a pipe is what a stream's read waits for, and the pipe's buffer
// already lets it write on while the scan works, so a thread gained nothing
// there (and cost a wake-up a read). Lowered by the tests.
extern int64_t readAheadStreamsFrom;
// The most bytes the thread reads at a time, into each of the ring's slots.
constexpr size_t aheadChunkBytes = 256 * 1024;
// How many readers have started their thread, for the tests to see that the
// threaded path was taken.
int64_t readAheadsStarted();

class ReadAhead {
public:
    // A chunk of the input as one read of it gave: its bytes, or none at
    // the end of the input (or after a failed read, which the input keeps).
    struct Chunk {
        const char* bytes = nullptr;
        size_t size = 0;
        bool threw = false; // the input threw: reading failed
    };

    // Starts reading the input from its position, each read at most slot
    // bytes. The input may be a stream (it cannot seek): the thread then
    // waits for its bytes with poll(2), so that it can be stopped while a
    // writer holds the stream open. started() is false when no thread or
    // memory could be had; the input is then untouched.
    ReadAhead(ChunkInput& in, size_t slotBytes, bool stream);
    // Stops the thread.
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    bool started() const { return thread_.joinable(); }
    // The next chunk, once the thread has read it; the chunk taken before
    // goes back to the thread. After a chunk of no bytes there is none.
    Chunk next();
    // Stops the thread and waits for it: the input is the caller's again,
    // read up to where the thread stopped. The last chunk taken stays valid.
    void stop();

private:
    static constexpr unsigned slotCount = 8;

    void run();
    bool waitForRoom();
    void waitForBytes();

    ChunkInput& in_;
    const size_t slotBytes_;
    struct Free {
        void operator()(char* p) const { std::free(p); }
    };
    std::unique_ptr<char, Free> memory_;
    Chunk slots_[slotCount];
    int stopFd_ = -1; // an eventfd that wakes a thread waiting on a stream
    std::atomic<uint64_t> produced_{ 0 }; // chunks the thread has read
    std::atomic<uint64_t> consumed_{ 0 }; // chunks the scan has given back
    std::atomic<bool> stopping_{ false };
    std::atomic<bool> readerWaits_{ false };
    std::atomic<bool> scanWaits_{ false };
    bool holding_ = false; // the scan holds the chunk at consumed_
    std::mutex mutex_;
    std::condition_variable roomCame_;
    std::condition_variable bytesCame_;
    std::thread thread_;
};

} // namespace reader
} // namespace Image

#endif
