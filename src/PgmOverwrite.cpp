#include "PgmOverwrite.h"
#include "PgmFiles.h"
#include "PgmSave.h"

#include <algorithm>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace Image {
namespace detail {

// The space is reserved first, so that a full disk fails before a byte is
// overwritten; then the bytes are copied with signals held off and the old
// tail is cut.
bool overwrite(int target, int staged)
{
    struct stat st;
    if (::fstat(staged, &st) != 0)
        return false;
    const off_t size = st.st_size;
    if (size > 0 && ::fallocate(target, FALLOC_FL_KEEP_SIZE, 0, size) != 0 && errno != EOPNOTSUPP)
        return false;
    QuietSignals quiet;
    if (::lseek(target, 0, SEEK_SET) != 0)
        return false;
    std::vector<char> buf(std::min<size_t>(static_cast<size_t>(size), size_t(1) << 20));
    for (off_t at = 0; at < size;) {
        const ssize_t got = ::pread(staged, buf.data(), buf.size(), at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            if (got == 0)
                errno = EIO;
            return false;
        }
        if (!writeAll(target, buf.data(), static_cast<size_t>(got)))
            return false;
        at += got;
    }
    return ::ftruncate(target, size) == 0 && ::fsync(target) == 0;
}

} // namespace detail
} // namespace Image
