/*
 * Turns a press into a drag and each later motion into a new window for the shown image.
 * levelButton records the range shown at the press, and levelMotion works from that record with
 * the whole offset since then, so rounding does not add up from one motion to the next.
 */
#include "viewer/ViewerLevel.h"

#include "viewer/ViewerSession.h"
#include "viewer/ViewerShown.h"

#include <GL/glut.h>

namespace viewer {

bool levelButton(Session& session, int button, bool down, int x, int y)
{
    Levelling& levelling = session.view.levelling;
    if (!down) {
        // Releasing another button leaves the drag under way and is reported as not handled.
        if (!levelling.active || button != levelling.button)
            return false;
        levelling.active = false;
        return true;
    }
    const bool starts = button == GLUT_MIDDLE_BUTTON ||
        (button == GLUT_LEFT_BUTTON && (glutGetModifiers() & GLUT_ACTIVE_SHIFT));
    if (!starts || session.image->width() <= 0 || session.image->height() <= 0)
        return false;
    levelling = { true, button, x, y, session.image->shownRange() };
    return true;
}

void levelMotion(Session& session, int x, int y)
{
    const Levelling& levelling = session.view.levelling;
    if (!levelling.active)
        return;
    ShownImage& image = *session.image;
    const Range window =
        draggedWindow(levelling.start, x - levelling.startX, y - levelling.startY, image.top());
    // A motion that gives the same window again stops here, sparing the remaking of the pixels.
    if (image.mapping() == Mapping::Window && image.shades().window().low == window.low &&
        image.shades().window().high == window.high)
        return;
    if (!image.setWindow(window)) {
        complain(session.name, "cannot change the contrast: not enough memory");
        return;
    }
    imageChanged(session, Change::Mapping);
}

} // namespace viewer
