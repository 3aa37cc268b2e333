// A file open for reading, as a stream buffer over its descriptor that keeps
// the errno of a failed system call instead of throwing. Internal to the
// image library.
#ifndef PGMVIEW_PGMINPUT_H
#define PGMVIEW_PGMINPUT_H

#include <streambuf>

#include <sys/types.h>

namespace Image {

class FileInput : public std::streambuf {
public:
    // Opens fileName; error() is its errno when that fails.
    explicit FileInput(const char* fileName);
    ~FileInput() override;
    FileInput(const FileInput&) = delete;
    FileInput& operator=(const FileInput&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    // errno of the first failed read, seek or open; 0 when none failed. A
    // failed read looks like the end of the file to the stream's users.
    int error() const { return error_; }

protected:
    int_type underflow() override;
    std::streamsize xsgetn(char* s, std::streamsize n) override;
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override;
    pos_type seekpos(pos_type pos, std::ios_base::openmode) override;

private:
    // One read(2), EINTR retried; -1 on error, which error() then holds.
    ssize_t readSome(char* s, size_t n);
    // read(2) until n bytes, the end of the file or an error.
    std::streamsize readFully(char* s, std::streamsize n);
    pos_type seekTo(off_type off, int whence);

    int fd_ = -1;
    int error_ = 0;
    char buffer_[16 * 1024];
};

} // namespace Image

#endif
