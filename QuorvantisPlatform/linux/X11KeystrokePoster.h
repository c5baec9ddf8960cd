// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "X11Display.h"

#include <QuorvantisPlatform/KeystrokePoster.h>
#include <QuorvantisPlatform/ModifierState.h>

#include <memory>
#include <vector>

// Types shortcuts through the XTEST extension, which delivers them to the focused window like keys
// the user pressed. Modifier keys the user holds that are not part of the shortcut are lifted for
// it and pressed again afterwards, so that they do not change the shortcut.
class X11KeystrokePoster final : public KeystrokePoster {
public:
    // `modifiers` tells which modifier keys the user already holds; it must outlive the poster. Null,
    // with a warning, when there is no X display.
    [[nodiscard]] static std::unique_ptr<X11KeystrokePoster> create(const ModifierState &modifiers);

    bool postPaste() override;
    bool postReturn(bool withControl) override;

private:
    X11KeystrokePoster(X11DisplayPointer display, bool hasXTest, const ModifierState &modifiers);
    bool postKey(unsigned long keysym, bool withControl);
    std::vector<unsigned char> heldModifierKeys(int kept);
    void refreshKeyboardMapping();

    X11DisplayPointer m_display;
    bool m_hasXTest;
    const ModifierState &m_modifiers;
};
