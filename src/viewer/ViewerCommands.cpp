/*
 * Translates GLUT's key and button numbers into Action values, and holds the help text for the
 * keys. Nothing is carried out here: the caller switches on the command it gets back. Input
 * without a meaning gives Command::None, so callers need no separate test for it.
 */
#include "viewer/ViewerCommands.h"

#include <GL/glut.h>

namespace viewer {

Action actionForKey(int key, int modifiers)
{
    // Tested before the table, where plain Up and Down pan. Ctrl with another key falls through
    // and acts as if Ctrl were not held.
    if (modifiers & GLUT_ACTIVE_CTRL) {
        if (key == GLUT_KEY_UP)
            return { Command::ZoomIn, {} };
        if (key == GLUT_KEY_DOWN)
            return { Command::ZoomOut, {} };
    }
    // Searched from the top, so a key should stand here once: a second entry for it would never be
    // reached. The empty move of the entries other than Pan is a placeholder that specialKey does
    // not read.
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
        { GLUT_KEY_F1, { Command::Help, {} } },
        { GLUT_KEY_F2, { Command::Stretch, {} } },
        { GLUT_KEY_F3, { Command::Fit, {} } },
        { GLUT_KEY_F5, { Command::Reload, {} } },
        { GLUT_KEY_F6, { Command::Watch, {} } },
        { GLUT_KEY_F7, { Command::Colour, {} } },
        { GLUT_KEY_F8, { Command::Histogram, {} } },
        { GLUT_KEY_F11, { Command::FullScreen, {} } },
    };
    for (const auto& k : keys)
        if (k.key == key)
            return k.action;
    // A default Action, whose command is None.
    return {};
}

Action actionForButton(int button)
{
    constexpr int wheelUp = 3, wheelDown = 4;
    if (button == wheelUp)
        return { Command::ZoomIn, {} };
    if (button == wheelDown)
        return { Command::ZoomOut, {} };
    // The left, middle and right buttons end here too; their drags do not go through Action.
    return {};
}

} // namespace viewer

namespace viewer {

const std::vector<std::string>& keyHelp()
{
    // Written by hand, apart from the table in actionForKey, so a key added or changed there must
    // be changed here as well. The second column starts after 16 characters in every line. Being
    // static, the list outlives the call that returns a reference to it.
    static const std::vector<std::string> lines = {
        "Escape          quit",
        "arrows, drag    pan",
        "Page Up/Down    pan by a window",
        "Home, End       top-left, bottom-right",
        "wheel           zoom in, out",
        "Ctrl+Up/Down    zoom in, out",
        "right drag      region statistics; click: off",
        "middle drag     window/level (or Shift+drag)",
        "F1              these keys",
        "F2              stretch: min-max, 0.5-99.5%, off",
        "F3              whole image, 1:1",
        "F5              read the file again",
        "F6              watch the file",
        "F7              colour: cubehelix, cyclic, grey",
        "F8              histogram",
        "F11             full screen",
    };
    return lines;
}

} // namespace viewer
