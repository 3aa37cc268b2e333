// Watching an image file by its name, so that the viewer can show it again
// when it changes. Part of the viewer, not of the image library; it needs no
// window. The one thread it starts (Waiter) waits for the events, reads them
// and calls the wake it was handed; F6's use of both, and the timer where no
// thread waits, are ViewerWatching.h's.
//
// The file has changed when its name now gives another file (another device
// or inode: a new file renamed over it, or made under the name after the old
// one went), or the same file with another size or modification time (to the
// nanosecond). A name that gives no file at the moment is no change yet: the
// file that comes back under it is compared with the last one seen.
//
// The watch listens with inotify on the file's directory, so that a rename
// over the name, a new file under it, a rewrite in place and a truncation are
// all heard, and keeps only the events for the file's own name, the
// directory's own going and a lost queue. A change is taken up when a write
// to it is complete: the file closed after writing, or renamed over the
// name, or made anew under it and closed. Events that only modify it (a
// truncation, a writer that keeps the file open, a new file linked under
// the name, a touch) are taken up once they have stopped for a while (the
// settling wait), since a reader that came at once would meet the file half
// written. A write heard on the name counts as a
// change even when size and time stay (a rewrite within one tick of the file
// system's clock). Where inotify cannot be had (no instance or watch left,
// the directory gone, a name that is a symbolic link, whose target's
// directory is not the one watched), every poll() compares the file's stat
// with the last one instead, from a timer every pollInterval milliseconds.
#ifndef PGMVIEW_VIEWERWATCH_H
#define PGMVIEW_VIEWERWATCH_H

#include <atomic>
#include <mutex>
#include <string>

#include <pthread.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace viewer {

class Watch {
public:
    // How often, in milliseconds, the viewer asks poll() where no thread
    // waits for the events.
    static constexpr int pollInterval = 250;

    // What the file's name has heard since the last poll() that took it up.
    enum class Heard {
        Nothing,
        // Modified (or its file gone) and not complete yet: worth a look
        // once the modifications have stopped for a while.
        Settling,
        // A write completed (closed, or renamed over the name), the
        // directory gone or events lost: worth a look now.
        Complete,
    };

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
    // that said so, and is worth reading now: a complete write heard, or
    // modifications that a poll() before heard and this one does not hear
    // go on (settle() says the same sooner); or the file is to be read
    // again (tryAgain()). Never blocks.
    bool poll();
    // A read of the file after poll() failed: the next poll() says so again
    // once the settling wait has passed, changed or not. A write still at
    // work may have overtaken the read: events that it has not queued yet
    // (a truncation is heard only once its blocks are free), or the file
    // as it stood when its event came.
    void tryAgain();
    // Whether the last poll() that said so found the file as it was at the
    // one before: only tryAgain() asked for it, and a failure again is the
    // file's own.
    bool triedAgain() const { return triedAgain_; }

    // The events for the file's name that wait, read without blocking (once
    // inotify is on; Nothing without it), and what they come to with those
    // heard before: a modification after a completed write makes the file
    // Settling again. newlyHeard, when given, tells whether an event for the
    // name came with this call. Safe from another thread while the loop
    // does not use the watch (Waiter's protocol).
    Heard listen(bool* newlyHeard = nullptr);
    // Modifications that stopped long enough count as complete.
    void settle();

    bool watching() const { return watching_; }
    // Whether inotify tells of changes (else every poll() runs a stat).
    bool notified() const { return inotify_ >= 0; }
    // The inotify descriptor, readable when events wait for listen(); -1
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
    void closeInotify();

    bool useInotify_;
    int inotify_ = -1;
    bool watching_ = false;
    std::string name_;
    std::string base_;
    Stamp last_;
    std::string reason_;
    // What listen() heard, under lock_: for whichever thread reads the
    // events, and the loop that takes them up.
    std::mutex lock_;
    Heard heard_ = Heard::Nothing;
    // A write to the file (it may keep its size and time).
    bool written_ = false;
    // tryAgain() asked for the next poll() to say so; the last one that
    // said so found the file unchanged.
    bool again_ = false;
    bool triedAgain_ = false;
    // The directory went, or the descriptor failed: from the next poll()
    // on, by stat.
    bool lost_ = false;
};

// Waits on another thread for the watch's events, so that the event loop
// needs no timer: it reads them as they come (listen()) and calls wake only
// for a change worth a look, at once for a complete write, after the
// settling wait for modifications alone (settle()); nothing that happens to
// other names in the directory wakes the loop. After wake the thread waits
// until resume() (from the loop, once poll() has taken the change up) or
// stop(). The loop asks pending() when it is woken.
class Waiter {
public:
    // The settling wait: how long modifications without a completed write
    // must have stopped, in milliseconds, and the longest it lasts while
    // they go on.
    static constexpr int settleQuiet = 100;
    static constexpr int settleLongest = 1000;

    Waiter() = default;
    ~Waiter() { stop(); }
    Waiter(const Waiter&) = delete;
    Waiter& operator=(const Waiter&) = delete;

    // False when no thread can be started, or the watch has no inotify (the
    // caller polls by timer then). The watch is the caller's and outlives
    // the waiting; from here to wake, and from resume() on, only this
    // thread listens to it.
    bool start(Watch& watch, void (*wake)(void*), void* context);
    // Whether the loop was woken since the last resume(); clears it.
    bool pending();
    void resume();
    void stop();

private:
    static void* run(void* self);

    Watch* watch_ = nullptr;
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
