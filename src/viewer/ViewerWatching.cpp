#include "viewer/ViewerWatching.h"

#include "viewer/ViewerRedraw.h"
#include "viewer/ViewerShown.h"

#include <GL/glut.h>

#include <string>

namespace viewer {

// A failed read is tried again without a word after the settling wait, since
// a write still at work may have overtaken it; a failure of the file as it
// stood at the try before is the file's own. Of a run of those only the
// first reason is written, until a reload succeeds. What the read says of
// the file besides the image (bytes not part of it) is written when the
// image shown before had another notice.
void Watching::reload(Session& session)
{
    const std::string notice = session.image->notice();
    std::string why;
    if (!viewer::reload(session, why, ReloadBy::Watch)) {
        if (!watch_.triedAgain()) {
            watch_.tryAgain();
        } else if (!failureSaid_) {
            complain(session.name, why);
            failureSaid_ = true;
        }
        return;
    }
    failureSaid_ = false;
    const std::string& now = session.image->notice();
    if (!now.empty() && now != notice)
        complain(session.name, now);
}

void Watching::timer(Session& session, int number)
{
    if (!session.view.watching || number != number_)
        return;
    if (watch_.poll())
        reload(session);
    glutTimerFunc(unsigned(Watch::pollInterval), timer_, number);
}

void Watching::stopWaiting()
{
    // A poll timer of the watch before ends at its next call, should the
    // next watch be one the waiting thread hears.
    ++number_;
    waiter_.stop();
    waker_.close();
    waiting_ = false;
}

// Waits for the watch's events on a thread that wakes the loop; else, or
// should that fail, by timer.
void Watching::startWaiting()
{
    waiting_ = watch_.notified() && waker_.open() && waiter_.start(watch_, Waker::wake, &waker_);
    if (!waiting_) {
        stopWaiting();
        glutTimerFunc(unsigned(Watch::pollInterval), timer_, ++number_);
    }
}

void Watching::toggle(Session& session)
{
    View& view = session.view;
    if (view.watching) {
        view.watching = false;
        stopWaiting();
        watch_.stop();
        // The spares the watch kept go, but for F5's time.
        keepOrReleaseSpare(session);
    } else if (watch_.start(session.name)) {
        view.watching = true;
        failureSaid_ = false;
        startWaiting();
    } else {
        complain(session.name, watch_.reason());
    }
    updateFourthLine(session);
    glutPostRedisplay();
}

void Watching::beforeFrame(Session& session)
{
    if (!waiting_ || !waiter_.pending())
        return;
    if (watch_.poll())
        reload(session);
    if (watch_.notified()) {
        waiter_.resume();
    } else {
        // The directory went: the watch goes on by stat, and by timer.
        stopWaiting();
        startWaiting();
    }
}

} // namespace viewer
