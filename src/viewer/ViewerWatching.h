// F6's watch of the image file as the viewer runs it: the file watched
// (viewer::Watch), and the waiting for its changes, by a thread that wakes
// GLUT's loop (viewer::Waiter, viewer::Waker) where inotify can be had, else
// by a GLUT timer; a change reloads the image as F5 does, a failed read is
// tried again once, and the reason of a run of failures is written once.
// The session is handed to each call; the watch keeps only its own
// machinery. Part of the viewer; it needs GLUT.
#ifndef PGMVIEW_VIEWERWATCHING_H
#define PGMVIEW_VIEWERWATCHING_H

#include "viewer/ViewerSession.h"
#include "viewer/ViewerWatch.h"
#include "viewer/ViewerX.h"

namespace viewer {

class Watching {
public:
    // timer is the GLUT timer callback that calls timer() below with the
    // number it was given, for a watch without a thread.
    explicit Watching(void (*timer)(int number)) : timer_(timer) { }
    Watching(const Watching&) = delete;
    Watching& operator=(const Watching&) = delete;

    // F6: the session's file watched from now on, or no longer. A stream
    // cannot be (its reason is written).
    void toggle(Session& session);
    // At the start of every redraw: what the thread woke the loop for (a
    // reload when the file changed).
    void beforeFrame(Session& session);
    // The timer's call, where no thread waits for inotify: while the watch
    // it was started for goes on, a change of the file reloads it, and the
    // timer comes again.
    void timer(Session& session, int number);
    // F5 read the file: a run of failures after it is a new one, whose
    // reason is written again.
    void reloaded() { failureSaid_ = false; }

private:
    void reload(Session& session);
    void startWaiting();
    void stopWaiting();

    void (*timer_)(int);
    Watch watch_;
    // With inotify a thread waits for its events and wakes the loop (no
    // timer, no idle work); without, a timer polls. The waiter comes after
    // the waker it uses, so that it stops first.
    Waker waker_;
    Waiter waiter_;
    bool waiting_ = false;
    // Counts the watches started, so that the timer of an ended one stops.
    int number_ = 0;
    // Whether the reason of the failing reloads has been written since the
    // last reload that succeeded: once for each run of failures.
    bool failureSaid_ = false;
};

} // namespace viewer

#endif
