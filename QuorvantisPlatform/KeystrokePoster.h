// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Posts keyboard shortcuts to whatever window has the keyboard focus, as if the user typed them.
class KeystrokePoster {
public:
    virtual ~KeystrokePoster() = default;

    // The paste shortcut, Ctrl+V. A Control key the user already holds is used as it is and left down;
    // other modifiers the user holds (Shift, Alt) do not reach the shortcut and are held again after it.
    // False when the key events could not be made or sent; nothing was typed then.
    virtual bool postPaste() = 0;

    // Return, alone or as Ctrl+Return, on the same terms as postPaste().
    virtual bool postReturn(bool withControl) = 0;
};
