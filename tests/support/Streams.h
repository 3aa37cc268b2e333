// Streams for tests: a pipe or a FIFO that a thread of its own fills, so
// that a reader in the test meets the bytes as a stream, in whatever pieces
// the kernel hands them over.
#ifndef PGMVIEW_TESTSUPPORT_STREAMS_H
#define PGMVIEW_TESTSUPPORT_STREAMS_H

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace testsupport {

// The bytes a Feed writes after its head unless told otherwise: byte k is
// patternByte(k).
inline unsigned char patternByte(uint64_t k) { return static_cast<unsigned char>(k % 251); }

// Fills n bytes at p with the bytes from offset k on of the tail that a Feed
// writes: patternByte, or zeros.
void patternTail(uint64_t k, char* p, size_t n);
void zeroTail(uint64_t k, char* p, size_t n);

// Writes head, then tailBytes bytes of tail (endless: until the reader
// closes its end), then closes the write end.
class Feed {
public:
    static constexpr uint64_t endless = UINT64_MAX;
    using Tail = void (*)(uint64_t, char*, size_t);

    // Through a new pipe; capacity, when not 0, is the pipe's buffer size
    // asked for.
    explicit Feed(
        std::string head, uint64_t tailBytes = 0, Tail tail = patternTail, int capacity = 0);
    // Through a new FIFO at path, which the reader opens by name.
    Feed(const std::string& fifoPath, std::string head, uint64_t tailBytes = 0,
        Tail tail = patternTail);
    // Stops the writer: closes the read end of a pipe, or takes what is left
    // of a FIFO.
    ~Feed();
    Feed(const Feed&) = delete;
    Feed& operator=(const Feed&) = delete;

    // The read end of the pipe (-1 for a FIFO); it stays the Feed's.
    int readEnd() const { return readFd_; }
    // Closes the read end of the pipe, as a reader that stops does.
    void closeReadEnd();
    // Waits until the writer has stopped; the bytes it wrote, to the last
    // one a write took.
    uint64_t finish();

private:
    void start(int writeFd, std::string head, uint64_t tailBytes, Tail tail);

    std::string fifo_;
    int readFd_ = -1;
    std::atomic<uint64_t> written_{ 0 };
    std::atomic<bool> done_{ false };
    std::thread writer_;
};

} // namespace testsupport

#endif
