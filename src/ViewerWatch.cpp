/*
 * Detects a changed file by comparing stamps of its name, with directory events deciding when a
 * stamp is worth taking. start() records the first stamp, and poll() drains the events, takes a
 * fresh stamp and keeps it as the new reference when it reports a change. If the directory is
 * lost, drain() closes the descriptor and later polls go by stat alone. Waiter moves the wait to a
 * thread that shares an atomic flag and a control pipe with the loop: 'g' re-arms it, 'q' ends it.
 */
#include "ViewerWatch.h"

#include "Pgm.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace viewer {

namespace {

// Everything that can happen to a name in a directory, and to the directory
// itself.
constexpr uint32_t events = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE |
    IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;

// "a/b.pgm" gives "a" and "b.pgm", "/b.pgm" gives "/" and "b.pgm". The base has to be bare,
// because inotify reports names without their directory.
void split(const std::string& name, std::string& directory, std::string& base)
{
    const size_t slash = name.rfind('/');
    if (slash == std::string::npos) {
        directory = ".";
        base = name;
        return;
    }
    directory = slash == 0 ? "/" : name.substr(0, slash);
    base = name.substr(slash + 1);
}

} // namespace

bool Watch::Stamp::operator==(const Stamp& other) const
{
    return device == other.device && inode == other.inode && size == other.size &&
        seconds == other.seconds && nanoseconds == other.nanoseconds;
}

Watch::Watch(bool useInotify) : useInotify_(useInotify) { }

Watch::~Watch() { closeInotify(); }

void Watch::closeInotify()
{
    if (inotify_ >= 0)
        close(inotify_);
    // -1 selects the stat path in poll() and makes a repeated call harmless.
    inotify_ = -1;
}

void Watch::stop()
{
    closeInotify();
    watching_ = false;
}

bool Watch::start(const std::string& name)
{
    stop();
    // An empty reason_ means success further down, so the text of an earlier failure must go.
    reason_.clear();
    name_ = name;
    std::string directory;
    split(name, directory, base_);
    // The directory is watched before the file's first stamp, so that no
    // change between the two goes unheard.
    struct stat link;
    // lstat looks at the name itself; stat would follow a link and never show S_ISLNK.
    if (useInotify_ && lstat(name.c_str(), &link) == 0 && !S_ISLNK(link.st_mode)) {
        inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (inotify_ >= 0 && inotify_add_watch(inotify_, directory.c_str(), events) < 0)
            closeInotify();
    }
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer.
    const int fd = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        reason_ = std::string("cannot watch: ") + std::strerror(errno);
        stop();
        return false;
    }
    struct stat st;
    const bool stated = fstat(fd, &st) == 0;
    // Saved at once, since the calls that follow may overwrite errno.
    const int statError = errno;
    const bool stream = Image::isStream(fd);
    close(fd);
    if (stream)
        reason_ = "cannot watch: a pipe or other stream is read only once";
    else if (!stated)
        reason_ = std::string("cannot watch: ") + std::strerror(statError);
    else if (!S_ISREG(st.st_mode))
        reason_ = "cannot watch: not a regular file";
    if (!reason_.empty()) {
        stop();
        return false;
    }
    last_ = stampOf(st);
    watching_ = true;
    return true;
}

Watch::Stamp Watch::stampOf(const struct stat& st)
{
    Stamp stamp;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.size = st.st_size;
    stamp.seconds = st.st_mtim.tv_sec;
    stamp.nanoseconds = st.st_mtim.tv_nsec;
    return stamp;
}

bool Watch::stamp(Stamp& now) const
{
    struct stat st;
    if (stat(name_.c_str(), &st) != 0)
        return false;
    now = stampOf(st);
    return true;
}

bool Watch::drain(bool& written)
{
    bool heard = false;
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t got = read(inotify_, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return heard;
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= got;) {
            inotify_event event;
            std::memcpy(&event, buffer + at, sizeof event);
            const char* eventName = buffer + at + sizeof event;
            // event.len counts the name's padding too, so this lands on the next event.
            at += ssize_t(sizeof event + event.len);
            if (event.mask & IN_Q_OVERFLOW) {
                // Events were lost: the stat decides.
                heard = true;
            } else if (event.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
                // The directory went (or moved): from now on by stat.
                closeInotify();
                // True even if nothing was heard, so that poll() takes a stamp now; the stamp
                // stands in for the events left in the buffer.
                return true;
            } else if (event.len > 0 && base_ == eventName) {
                heard = true;
                // Other events only prompt a stat: after a chmod the stamp is equal and poll()
                // says false.
                written = written || (event.mask & IN_MODIFY);
            }
        }
        // With a 16-byte header and NAME_MAX 255 an event takes at most 272 bytes. A read below
        // 16112 of 16384 bytes had room for another, so the queue was empty.
        if (size_t(got) < sizeof buffer - sizeof(inotify_event) - NAME_MAX - 1)
            return heard;
    }
}

bool Watch::poll()
{
    if (!watching_)
        return false;
    bool written = false;
    // Drained before the stat: a change arriving after the stamp leaves its event for the next
    // poll().
    if (inotify_ >= 0 && !drain(written))
        return false;
    Stamp now;
    if (!stamp(now))
        return false;
    if (now == last_ && !written)
        return false;
    last_ = now;
    return true;
}

bool Waiter::start(int fd, void (*wake)(void*), void* context)
{
    stop();
    if (fd < 0 || pipe2(control_, O_CLOEXEC) != 0)
        return false;
    fd_ = fd;
    wake_ = wake;
    context_ = context;
    pending_ = false;
    // The thread reads the fields without a lock, so they are set before it exists.
    running_ = pthread_create(&thread_, nullptr, run, this) == 0;
    if (!running_) {
        close(control_[0]);
        close(control_[1]);
        control_[0] = control_[1] = -1;
    }
    return running_;
}

// Reads and clears in one step, so a flag set meanwhile by the thread is not lost.
bool Waiter::pending() { return pending_.exchange(false); }

void Waiter::resume()
{
    if (!running_)
        return;
    const char go = 'g';
    while (write(control_[1], &go, 1) < 0 && errno == EINTR) { }
}

void Waiter::stop()
{
    if (!running_)
        return;
    const char quit = 'q';
    while (write(control_[1], &quit, 1) < 0 && errno == EINTR) { }
    // Joined before the pipe closes, because the thread still polls it. Calling stop() from wake
    // would make the thread join itself.
    pthread_join(thread_, nullptr);
    running_ = false;
    close(control_[0]);
    close(control_[1]);
    control_[0] = control_[1] = -1;
}

void* Waiter::run(void* self)
{
    Waiter& w = *static_cast<Waiter*>(self);
    bool waitForResume = false;
    for (;;) {
        // Until the loop has read the events, only the control pipe counts:
        // the descriptor stays readable meanwhile.
        pollfd fds[2] = { { w.control_[0], POLLIN, 0 }, { w.fd_, POLLIN, 0 } };
        if (::poll(fds, waitForResume ? 1 : 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return nullptr;
        }
        // Checked first, so that a quit wins over a readable descriptor.
        if (fds[0].revents) {
            char byte = 'q';
            if (read(w.control_[0], &byte, 1) <= 0 || byte == 'q')
                return nullptr;
            waitForResume = false;
            continue;
        }
        if (fds[1].revents) {
            // Readable, or closed under it (the watch fell back to stat):
            // either way the loop has to look.
            w.pending_ = true;
            // pending_ is already set here, so the woken loop finds it.
            w.wake_(w.context_);
            waitForResume = true;
        }
    }
}

} // namespace viewer
