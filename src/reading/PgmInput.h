// A file open for reading, as a stream buffer over its descriptor that keeps
// the errno of a failed system call instead of throwing. The descriptor may
// be a stream (a pipe, a FIFO, a socket, a terminal): it is known as one once
// a seek has been tried, and is then read only forward. Internal to the image
// library.
#ifndef PGMVIEW_PGMINPUT_H
#define PGMVIEW_PGMINPUT_H

#include <cstdint>
#include <streambuf>

#include <sys/types.h>

namespace Image {

class Source;

// A stream buffer that can hand over the bytes it has without waiting for
// more: what a read of a stream gives is scanned as it comes, so that a
// stream whose writer keeps it open is not waited for past the bytes needed.
class ChunkInput : public std::streambuf {
public:
    // Up to n bytes: those held already, else what one read of the input
    // gives. 0 only at the end of the input or on an error.
    virtual std::streamsize takeSome(char* s, std::streamsize n) = 0;
    // For a reader on another thread: the descriptor of a stream that
    // takeSome would wait on for its next bytes, all those held being
    // handed out; -1 when it would hand over bytes, or the end, at once.
    virtual int waitsOn() const { return -1; }
};

// Up to n bytes of the stream buffer: as ChunkInput::takeSome for one, else
// as sgetn (all n bytes unless the input ends first).
std::streamsize takeSome(std::streambuf& sb, char* s, std::streamsize n);

class FileInput : public ChunkInput {
public:
    // Opens a named file (error() is the errno when that fails), or takes a
    // descriptor, open for reading, from its current position, which counts
    // as offset 0; the descriptor stays open. One that can seek is put back
    // at that position when the input goes, so that it can be read again.
    explicit FileInput(const Source& source);
    ~FileInput() override;
    FileInput(const FileInput&) = delete;
    FileInput& operator=(const FileInput&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    // errno of the first failed read, seek or open; 0 when none failed. A
    // failed read looks like the end of the file to the stream's users.
    int error() const { return error_; }
    // The input cannot seek (ESPIPE): every seek fails, and sets no error.
    bool isStream() const { return stream_; }
    // For a stream: the offset of the next byte to be handed out.
    int64_t streamOffset() const { return received_ - (egptr() - gptr()); }
    // For a pipe or a FIFO: asks for a buffer of at least that many bytes in
    // the kernel, where the system allows it, so that a large raster comes in
    // fewer and larger pieces. Other inputs are left as they are.
    void widenPipe(int bytes);

    std::streamsize takeSome(char* s, std::streamsize n) override;
    int waitsOn() const override
    {
        return stream_ && fd_ >= 0 && !error_ && gptr() == egptr() ? fd_ : -1;
    }

protected:
    int_type underflow() override;
    std::streamsize xsgetn(char* s, std::streamsize n) override;
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override;
    pos_type seekpos(pos_type pos, std::ios_base::openmode) override;

private:
    // One read(2), EINTR retried; a descriptor that does not block is waited
    // for with poll(2) instead of failing with EAGAIN. -1 on error, which
    // error() then holds.
    ssize_t readOnce(char* s, size_t n);
    // read(2) until the bytes asked for, the end of the file or an error.
    std::streamsize readFully(char* s, std::streamsize n);
    pos_type seekTo(off_type off, int whence);
    // A failed lseek(2): a stream, or an error.
    pos_type seekFailed();

    int fd_ = -1;
    bool ownFd_ = false;
    bool stream_ = false;
    int error_ = 0;
    off_t start_ = 0; // where offset 0 lies in the descriptor
    int64_t received_ = 0; // bytes read(2) so far
    char buffer_[16 * 1024];
};

} // namespace Image

#endif
