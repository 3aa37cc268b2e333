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

class FileInput : public std::streambuf {
public:
    // Opens the named file; error() is the errno when that fails.
    explicit FileInput(const char* fileName);
    // Reads the descriptor, open for reading, from its current position,
    // which counts as offset 0; the descriptor stays open. One that can seek
    // is put back at that position when the input goes, so that it can be
    // read again.
    explicit FileInput(int fd);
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

protected:
    int_type underflow() override;
    std::streamsize xsgetn(char* s, std::streamsize n) override;
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override;
    pos_type seekpos(pos_type pos, std::ios_base::openmode) override;

private:
    // One read(2), EINTR retried; -1 on error, which error() then holds.
    ssize_t readSome(char* s, size_t n);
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
