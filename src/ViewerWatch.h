// Watching an image file by its name, so that the viewer can show it again
// when it changes. Part of the viewer, not of the image library; it needs no
// window and starts no thread.
//
// The file has changed when its name now gives another file (another device
// or inode: a new file renamed over it, or made under the name after the old
// one went), or the same file with another size or modification time (to the
// nanosecond). A name that gives no file at the moment is no change yet: the
// file that comes back under it is compared with the last one seen.
//
// The watch listens with inotify on the file's directory, so that a rename
// over the name, a new file under it, a rewrite in place and a truncation are
// all heard, and keeps only the events for the file's own name. poll() then
// costs one non-blocking read, and a stat only when such events came; a
// write heard on the name counts as a change even when size and time stay
// (a rewrite within one tick of the file system's clock). Where inotify
// cannot be had (no instance or watch left, the directory gone, a name that
// is a symbolic link, whose target's directory is not the one watched), every
// poll() compares the file's stat with the last one instead. Either way the
// viewer calls poll() from a timer, every pollInterval milliseconds.
#ifndef PGMVIEW_VIEWERWATCH_H
#define PGMVIEW_VIEWERWATCH_H

#include <atomic>
#include <string>

#include <pthread.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace viewer {

class Watch {
public:
    // How often, in milliseconds, the viewer asks poll().
    static constexpr int pollInterval = 250;

    // With useInotify false, changes are found by stat alone.
    explicit Watch(bool useInotify = true);
    ~Watch();
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    // Starts watching the file of name, in place of any earlier watch.
    // False when it cannot be watched: a pipe or other stream, a name that
    // is no regular file, or one that cannot be opened; reason() then says
    // why, in words that follow "NAME: ".
    bool start(const std::string& name);
    // Ends the watch; poll() says false until the next start.
    void stop();
    // Whether the file has changed since the start or since the last poll()
    // that said so. Never blocks.
    bool poll();

    bool watching() const { return watching_; }
    // Whether inotify tells of changes (else every poll() runs a stat).
    bool notified() const { return inotify_ >= 0; }
    // The inotify descriptor, readable when events wait for poll(); -1
    // without inotify.
    int descriptor() const { return inotify_; }
    const std::string& reason() const { return reason_; }

private:
    // What a stat of the name tells apart.
    struct Stamp {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        time_t seconds = 0;
        long nanoseconds = 0;
        bool operator==(const Stamp& other) const;
    };
    static Stamp stampOf(const struct stat& st);
    bool stamp(Stamp& now) const;
    // Reads every pending event; whether one was about the file, and in
    // written whether one was a write to it.
    bool drain(bool& written);
    void closeInotify();

    bool useInotify_;
    int inotify_ = -1;
    bool watching_ = false;
    std::string name_;
    std::string base_;
    Stamp last_;
    std::string reason_;
};

// Waits on another thread for a descriptor (the watch's inotify one) to be
// readable, so that the event loop needs no timer: wake() is called from
// that thread, which then waits until resume() (from the loop, once poll()
// has read the events) or stop(). The loop asks pending() when it is woken.
class Waiter {
public:
    Waiter() = default;
    ~Waiter() { stop(); }
    Waiter(const Waiter&) = delete;
    Waiter& operator=(const Waiter&) = delete;

    // False when no thread can be started (the caller polls by timer then).
    bool start(int fd, void (*wake)(void*), void* context);
    // Whether the descriptor was readable since the last resume(); clears it.
    bool pending();
    void resume();
    void stop();

private:
    static void* run(void* self);

    int fd_ = -1;
    int control_[2] = { -1, -1 };
    void (*wake_)(void*) = nullptr;
    void* context_ = nullptr;
    std::atomic<bool> pending_{ false };
    pthread_t thread_{};
    bool running_ = false;
};

} // namespace viewer

#endif
