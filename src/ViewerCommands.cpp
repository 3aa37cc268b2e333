/*
 * Translates GLUT special keys and mouse button numbers into Action values by fixed rules, keeping
 * no state and leaving the caller to carry them out.
 */
#include "ViewerCommands.h"

#include <GL/glut.h>

namespace viewer {

Action actionForKey(int key)
{
    // The {} gives move its zero value; specialKey reads move only for Command::Pan.
    static const struct {
        int key;
        Action action;
    } keys[] = {
        { GLUT_KEY_LEFT, { Command::Pan, Move::Left } },
        { GLUT_KEY_RIGHT, { Command::Pan, Move::Right } },
        { GLUT_KEY_UP, { Command::Pan, Move::Up } },
        { GLUT_KEY_DOWN, { Command::Pan, Move::Down } },
        { GLUT_KEY_PAGE_UP, { Command::Pan, Move::PageUp } },
        { GLUT_KEY_PAGE_DOWN, { Command::Pan, Move::PageDown } },
        { GLUT_KEY_HOME, { Command::Pan, Move::Home } },
        { GLUT_KEY_END, { Command::Pan, Move::End } },
        { GLUT_KEY_F2, { Command::Stretch, {} } },
        { GLUT_KEY_F3, { Command::Fit, {} } },
        { GLUT_KEY_F5, { Command::Reload, {} } },
        { GLUT_KEY_F11, { Command::FullScreen, {} } },
    };
    for (const auto& k : keys)
        if (k.key == key)
            return k.action;
    // An unlisted key yields Command::None, which specialKey ignores.
    return {};
}

Action actionForButton(int button)
{
    // GLUT names only buttons 0 to 2; X11 wheel buttons 4 and 5 arrive here as 3 and 4.
    constexpr int wheelUp = 3, wheelDown = 4;
    if (button == wheelUp)
        return { Command::ZoomIn, {} };
    if (button == wheelDown)
        return { Command::ZoomOut, {} };
    return {};
}

} // namespace viewer
