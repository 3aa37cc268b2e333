/*
 * Gives a descriptor the std::streambuf interface, with one 16 KiB buffer between read(2) and the
 * stream's users. Reads go through readOnce, which keeps the errno of a failure in error_; from
 * then on neither reads nor seeks reach the descriptor, though bytes already buffered are still
 * handed out. The descriptor stands just past the buffered bytes, and seekoff relies on that to
 * work out offsets, which count from start_.
 */
#include "reading/PgmInput.h"

#include "Pgm.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace Image {

// The one rule for a stream: a descriptor whose seek fails with ESPIPE.
// FileInput learns it from the first seek it tries.
bool isStream(int fd) { return fd >= 0 && ::lseek(fd, 0, SEEK_CUR) < 0 && errno == ESPIPE; }

FileInput::FileInput(const Source& source)
{
    setg(buffer_, buffer_, buffer_);
    if (!source.isDescriptor()) {
        ownFd_ = true;
        // A terminal opened by name does not become the controlling one.
        fd_ = ::open(source.fileName(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (fd_ < 0)
            error_ = errno;
        return;
    }
    const int fd = source.fd();
    fd_ = fd;
    start_ = fd < 0 ? -1 : ::lseek(fd, 0, SEEK_CUR);
    if (start_ >= 0)
        return;
    // The failed lseek left -1 here, which would shift later offsets by one.
    start_ = 0;
    if (fd >= 0 && errno == ESPIPE)
        stream_ = true;
    else
        error_ = fd < 0 ? EBADF : errno;
}

FileInput::~FileInput()
{
    if (fd_ < 0)
        return;
    if (ownFd_)
        ::close(fd_);
    else if (!stream_)
        ::lseek(fd_, start_, SEEK_SET);
}

std::streamsize takeSome(std::streambuf& sb, char* s, std::streamsize n)
{
    if (auto* chunks = dynamic_cast<ChunkInput*>(&sb))
        return chunks->takeSome(s, n);
    return sb.sgetn(s, n);
}

ssize_t FileInput::readOnce(char* s, size_t n)
{
    if (fd_ < 0 || error_)
        return -1;
    // Linux reads at most about 2 GiB at a time.
    n = std::min<size_t>(n, size_t(1) << 30);
    ssize_t got;
    for (;;) {
        got = ::read(fd_, s, n);
        if (got >= 0)
            break;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            break;
        // A descriptor that does not block: wait until it has bytes, or
        // until its writer has gone.
        pollfd ready = { fd_, POLLIN, 0 };
        // No time limit. An interrupted wait falls through to another read, which finds out
        // whether bytes have come.
        if (::poll(&ready, 1, -1) < 0 && errno != EINTR) {
            got = -1;
            break;
        }
    }
    // errno is still that of the read or poll that ended the loop. The end of the input, 0, is no
    // error.
    if (got < 0)
        error_ = errno;
    else
        received_ += got;
    return got;
}

std::streamsize FileInput::readFully(char* s, std::streamsize n)
{
    std::streamsize done = 0;
    while (done < n) {
        const ssize_t got = readOnce(s + done, static_cast<size_t>(n - done));
        if (got <= 0)
            break;
        done += got;
    }
    return done;
}

void FileInput::widenPipe(int bytes)
{
#ifdef F_SETPIPE_SZ
    const int now = fd_ >= 0 ? ::fcntl(fd_, F_GETPIPE_SZ) : -1;
    // Only ever grows the pipe. For a descriptor that is not a pipe the query gives -1 and nothing
    // is asked.
    if (now >= 0 && now < bytes)
        ::fcntl(fd_, F_SETPIPE_SZ, bytes); // refused beyond the user's share: kept as it is
#else
    (void)bytes;
#endif
}

FileInput::int_type FileInput::underflow()
{
    if (gptr() < egptr())
        return traits_type::to_int_type(*gptr());
    const ssize_t got = readOnce(buffer_, sizeof buffer_);
    // At the end or on an error the buffer is left empty, so a later call tries the descriptor
    // again.
    setg(buffer_, buffer_, buffer_ + (got > 0 ? got : 0));
    return got > 0 ? traits_type::to_int_type(*gptr()) : traits_type::eof();
}

// Large reads go straight into the caller's memory.
std::streamsize FileInput::xsgetn(char* s, std::streamsize n)
{
    const std::streamsize buffered = std::min<std::streamsize>(n, egptr() - gptr());
    std::memcpy(s, gptr(), static_cast<size_t>(buffered));
    gbump(static_cast<int>(buffered));
    if (buffered == n)
        return n;
    return buffered + readFully(s + buffered, n - buffered);
}

std::streamsize FileInput::takeSome(char* s, std::streamsize n)
{
    const std::streamsize buffered = std::min<std::streamsize>(n, egptr() - gptr());
    // Held bytes go out alone, even when fewer than asked for: with 10 held and n = 100 it returns
    // 10, since topping up could wait on a writer.
    if (buffered > 0 || n <= 0) {
        std::memcpy(s, gptr(), static_cast<size_t>(buffered));
        gbump(static_cast<int>(buffered));
        return buffered;
    }
    const ssize_t got = readOnce(s, static_cast<size_t>(n));
    return got > 0 ? got : 0;
}

FileInput::pos_type FileInput::seekFailed()
{
    if (errno == ESPIPE)
        stream_ = true;
    else
        error_ = errno;
    return pos_type(off_type(-1));
}

FileInput::pos_type FileInput::seekTo(off_type off, int whence)
{
    if (fd_ < 0 || error_ || stream_)
        return pos_type(off_type(-1));
    // With start_ at 100, offset 20 seeks to byte 120 and is reported as 20. From the end, off
    // needs no such shift.
    const off_t to =
        ::lseek(fd_, static_cast<off_t>(whence == SEEK_SET ? start_ + off : off), whence);
    if (to < 0)
        return seekFailed();
    // Dropped only once the seek has worked; after a failed one the held bytes can still be read.
    setg(buffer_, buffer_, buffer_);
    return pos_type(static_cast<off_type>(to - start_));
}

FileInput::pos_type FileInput::seekoff(
    off_type off, std::ios_base::seekdir dir, std::ios_base::openmode)
{
    if (dir == std::ios_base::end)
        return seekTo(off, SEEK_END);
    if (dir == std::ios_base::beg)
        return seekTo(off, SEEK_SET);
    // Relative to the next byte to be handed out, not to the descriptor.
    const off_type ahead = egptr() - gptr();
    if (fd_ < 0 || error_ || stream_)
        return pos_type(off_type(-1));
    const off_t here = ::lseek(fd_, 0, SEEK_CUR);
    if (here < 0)
        return seekFailed();
    // Asking for the position keeps the buffer: descriptor at 16384, start_ 0 and 16000 bytes
    // unread give 384.
    if (off == 0)
        return pos_type(static_cast<off_type>(here - start_) - ahead);
    return seekTo(static_cast<off_type>(here - start_) - ahead + off, SEEK_SET);
}

FileInput::pos_type FileInput::seekpos(pos_type pos, std::ios_base::openmode)
{
    return seekTo(off_type(pos), SEEK_SET);
}

} // namespace Image
