/*
 * Brings the view, the caller's hook, the fourth line and the window up to date when the session's
 * image changes. startView, reload and stretchNext first alter the session or its image and then
 * go through imageChanged; a failed reload or stretch returns before that, so the view stays
 * untouched. Beside this, the spares of a reload are kept for a time, with a one-shot GLUT timer
 * that checks the deadline again.
 */
#include "viewer/ViewerShown.h"

#include "viewer/ViewerRedraw.h"
#include "viewer/ViewerRegion.h"
#include "viewer/ViewerWindow.h"

#include <GL/glut.h>

#include <chrono>

namespace viewer {

void imageChanged(Session& session, Change change)
{
    View& view = session.view;
    const ShownImage& image = *session.image;
    if (change == Change::Image) {
        view.drag.active = false;
        const Size size{ image.width(), image.height() };
        const bool sameSize =
            size.width == view.laidOut.width && size.height == view.laidOut.height;
        regionImageChanged(session, sameSize);
        if (!sameSize) {
            view.laidOut = size;
            view.zoom = Zoom();
            view.fitted = false;
            view.userSized = false;
            view.reduced = {};
            view.pan.setImage(size.width, size.height);
            if (view.windowExists)
                layOutWindow(session);
        }
    }
    if (session.hook)
        session.hook(image);
    updateFourthLine(session);
    if (view.windowExists)
        glutPostRedisplay();
}

void startView(Session& session, const char* name, ShownImage& image, ImageHook hook)
{
    session.name = name;
    session.image = &image;
    session.hook = hook;
    imageChanged(session, Change::Image);
}

bool reload(Session& session, std::string& why, ReloadBy by)
{
    ShownImage& image = *session.image;
    const bool reloaded = image.reload(session.name, why, image.mapping());
    // The deadline moves even when the reload failed, and before keepOrReleaseSpare reads it.
    if (by == ReloadBy::Key)
        session.spare.until =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(spareKeptAfterKey);
    keepOrReleaseSpare(session);
    if (!reloaded)
        return false;
    imageChanged(session, Change::Image);
    return true;
}

void keepOrReleaseSpare(Session& session)
{
    SpareKeeping& spare = session.spare;
    if (session.view.watching || session.image->spareBytes() == 0)
        return;
    const auto left = spare.until - std::chrono::steady_clock::now();
    // Without a timer function nothing would come back to release the spares, so they go at once.
    if (left <= left.zero() || !spare.timer) {
        session.image->releaseSpare();
        return;
    }
    // A pending GLUT timer cannot be cancelled, so it is left to fire and the time left is worked
    // out again then: with F5 at 0 s and 3 s it comes at 5 s, finds 3 s left and is set once more.
    if (spare.timerSet)
        return;
    // Rounded up, so that the timer comes when the time is over.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    glutTimerFunc(unsigned(ms), spare.timer, 0);
    spare.timerSet = true;
}

void spareTimer(Session& session)
{
    // Cleared first, or keepOrReleaseSpare would return without setting the next timer.
    session.spare.timerSet = false;
    keepOrReleaseSpare(session);
}

void stretchNext(Session& session)
{
    ShownImage& image = *session.image;
    if (!image.setMapping(image.nextInCycle())) {
        complain(session.name, "cannot stretch the contrast: not enough memory");
        return;
    }
    imageChanged(session, Change::Mapping);
}

} // namespace viewer
