/*
 * Finds out when a named file has changed, by inotify events on its directory where they can be
 * had and by comparing stat stamps otherwise. listen drains the events into a heard state:
 * nothing, settling or complete. poll takes that state up, checks the stamp and answers whether
 * the file is to be read again. Waiter runs a thread that calls listen, waits for writes to go
 * quiet, wakes the program's loop and then parks until resume. The heard state is shared between
 * the two threads under lock_, which listen, settle and poll take for themselves.
 */
#include "viewer/ViewerWatch.h"

#include "Pgm.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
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

// "a.pgm" gives "." and "a.pgm"; "/a.pgm" gives "/" and not an empty directory.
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

// A file put in place by a rename is told from the old one by its inode, even with the same size
// and time.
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
    inotify_ = -1;
}

void Watch::stop()
{
    std::lock_guard<std::mutex> hold(lock_);
    closeInotify();
    watching_ = false;
    heard_ = Heard::Nothing;
    written_ = lost_ = again_ = triedAgain_ = false;
}

bool Watch::start(const std::string& name)
{
    stop();
    reason_.clear();
    name_ = name;
    std::string directory;
    split(name, directory, base_);
    // The directory is watched before the file's first stamp, so that no
    // change between the two goes unheard.
    struct stat link;
    // A symbolic link is followed by stat alone: its target can change in another directory, where
    // this watch would hear nothing.
    if (useInotify_ && lstat(name.c_str(), &link) == 0 && !S_ISLNK(link.st_mode)) {
        inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (inotify_ >= 0 && inotify_add_watch(inotify_, directory.c_str(), events) < 0)
            closeInotify();
    }
    // O_NONBLOCK keeps the open from hanging on a named pipe that has no writer.
    const int fd = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        reason_ = std::string("cannot watch: ") + std::strerror(errno);
        stop();
        return false;
    }
    struct stat st;
    const bool stated = fstat(fd, &st) == 0;
    // Kept now, since the calls below may change errno before the message is made.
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

Watch::Heard Watch::listen(bool* newlyHeard)
{
    std::lock_guard<std::mutex> hold(lock_);
    bool fresh = false;
    alignas(inotify_event) char buffer[16384];
    while (inotify_ >= 0 && !lost_) {
        const ssize_t got = read(inotify_, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        if (got <= 0) {
            // The descriptor failed: the stat decides from now on.
            lost_ = true;
            break;
        }
        // Records vary in length: each is a header and event.len bytes of name, 0 when the event
        // is about the directory itself.
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= got;) {
            inotify_event event;
            std::memcpy(&event, buffer + at, sizeof event);
            const char* eventName = buffer + at + sizeof event;
            at += ssize_t(sizeof event + event.len);
            if (event.mask & IN_Q_OVERFLOW) {
                // Events were lost: the stat decides.
                heard_ = Heard::Complete;
                fresh = true;
            } else if (event.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
                // The directory went (or moved): from now on by stat.
                lost_ = true;
                fresh = true;
            } else if (event.len > 0 && base_ == eventName) {
                fresh = true;
                if (event.mask & (IN_CLOSE_WRITE | IN_MOVED_TO))
                    heard_ = Heard::Complete;
                else if (!(event.mask & IN_ATTRIB) || heard_ == Heard::Nothing)
                    // A modification, a new file or none under the name; a
                    // touch alone (a change of attributes leaves a completed
                    // write complete).
                    heard_ = Heard::Settling;
                // Remembered apart from the stamp, because two writes close together can leave the
                // same size and time.
                written_ = written_ || (event.mask & IN_MODIFY);
            }
        }
        // A read that left room for one more event of the longest name (under 16112 of the 16384
        // bytes, with a NAME_MAX of 255) has emptied the queue, so another read is spared.
        if (size_t(got) < sizeof buffer - sizeof(inotify_event) - NAME_MAX - 1)
            break;
    }
    if (lost_)
        heard_ = Heard::Complete;
    if (newlyHeard)
        *newlyHeard = fresh;
    return heard_;
}

void Watch::settle()
{
    std::lock_guard<std::mutex> hold(lock_);
    if (heard_ == Heard::Settling)
        heard_ = Heard::Complete;
}

bool Watch::poll()
{
    if (!watching_)
        return false;
    bool written = false;
    if (inotify_ >= 0) {
        bool fresh = false;
        // listen locks lock_ itself, so it must not be held yet here.
        const Heard heard = listen(&fresh);
        // Modifications heard only now may go on: a poll() that hears none
        // (or settle()) takes them up.
        if (heard == Heard::Nothing || (heard == Heard::Settling && fresh))
            return false;
        std::lock_guard<std::mutex> hold(lock_);
        if (lost_) {
            closeInotify();
            lost_ = false;
        }
        heard_ = Heard::Nothing;
        written = written_;
        written_ = false;
    }
    std::lock_guard<std::mutex> hold(lock_);
    // Used up here, so one tryAgain() forces one answer at most, even when the stat fails.
    const bool again = again_;
    again_ = false;
    Stamp now;
    // No file under the name, as between a delete and a rename: last_ is kept for the comparison
    // once it is back.
    if (!stamp(now))
        return false;
    const bool same = now == last_ && !written;
    if (same && !again)
        return false;
    // True when only tryAgain() brought the answer and the file looks unchanged.
    triedAgain_ = same;
    last_ = now;
    return true;
}

void Watch::tryAgain()
{
    std::lock_guard<std::mutex> hold(lock_);
    // Settling lets the next poll() that hears nothing new go on to the stamp, and gives Waiter a
    // quiet time to wait out; a completed write is not set back.
    if (heard_ == Heard::Nothing)
        heard_ = Heard::Settling;
    again_ = true;
}

bool Waiter::start(Watch& watch, void (*wake)(void*), void* context)
{
    stop();
    if (!watch.notified() || pipe2(control_, O_CLOEXEC) != 0)
        return false;
    watch_ = &watch;
    fd_ = watch.descriptor();
    wake_ = wake;
    context_ = context;
    pending_ = false;
    running_ = pthread_create(&thread_, nullptr, run, this) == 0;
    if (!running_) {
        close(control_[0]);
        close(control_[1]);
        control_[0] = control_[1] = -1;
    }
    return running_;
}

// Read and cleared in one step, so that a wake is reported only once.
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
    // The thread reads from the pipe until it ends, so the join comes before the closes.
    pthread_join(thread_, nullptr);
    running_ = false;
    close(control_[0]);
    close(control_[1]);
    control_[0] = control_[1] = -1;
}

void* Waiter::run(void* self)
{
    using Clock = std::chrono::steady_clock;
    using std::chrono::milliseconds;
    Waiter& w = *static_cast<Waiter*>(self);
    // Woken the loop: until resume() only the control pipe counts, and the
    // watch is the loop's.
    bool parked = false;
    // Whether the watch is to be asked before the next wait: at the start,
    // when the descriptor is readable, and after resume() (what the loop
    // read may have left the file settling).
    bool look = true;
    bool settling = false;
    Clock::time_point settlingFrom, quietFrom;
    const auto wakeLoop = [&] {
        // Set before the call, so that the woken loop finds it.
        w.pending_ = true;
        w.wake_(w.context_);
        parked = true;
        settling = false;
    };
    for (;;) {
        if (look && !parked) {
            look = false;
            bool fresh = false;
            const Watch::Heard heard = w.watch_->listen(&fresh);
            const Clock::time_point now = Clock::now();
            if (heard == Watch::Heard::Complete) {
                wakeLoop();
            } else if (heard == Watch::Heard::Nothing) {
                settling = false;
            } else if (!settling) {
                settling = true;
                // settlingFrom stays at the first modification while quietFrom moves on with fresh
                // events, so a file written without a pause still comes due.
                settlingFrom = quietFrom = now;
            } else if (fresh) {
                quietFrom = now;
            }
        }
        int timeout = -1;
        if (settling && !parked) {
            const Clock::time_point due = std::min(
                quietFrom + milliseconds(settleQuiet), settlingFrom + milliseconds(settleLongest));
            // The cast cuts off fractions, so 1 ms is added: with 2.7 ms left the wait is 3, not
            // 2. A time already past is raised to 0 below, since a negative timeout would wait for
            // ever.
            const auto left =
                std::chrono::duration_cast<milliseconds>(due - Clock::now()) + milliseconds(1);
            timeout = int(std::max<long long>(0, left.count()));
        }
        pollfd fds[2] = { { w.control_[0], POLLIN, 0 }, { w.fd_, POLLIN, 0 } };
        // While parked, the watch's descriptor is left out: its unread events would make each wait
        // return at once.
        const int ready = ::poll(fds, parked ? 1 : 2, timeout);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return nullptr;
        }
        // The pipe comes before the events, so they cannot hold up a quit. 'g' unparks; 'q', a
        // closed pipe or a failed read ends the thread.
        if (fds[0].revents) {
            char byte = 'q';
            if (read(w.control_[0], &byte, 1) <= 0 || byte == 'q')
                return nullptr;
            parked = false;
            settling = false;
            look = true;
            continue;
        }
        // A timeout is set only while settling, so no other state gets here.
        if (ready == 0) {
            // The modifications have stopped, or gone on too long.
            w.watch_->settle();
            wakeLoop();
            continue;
        }
        // Readable, or failed under it: either way the watch is asked.
        look = true;
    }
}

} // namespace viewer
