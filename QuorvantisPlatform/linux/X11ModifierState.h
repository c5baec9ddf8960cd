// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "X11Display.h"

#include <QuorvantisPlatform/ModifierState.h>

#include <memory>

// The modifiers in effect according to the X keyboard extension (XKB) of the display.
class X11ModifierState final : public ModifierState {
public:
    // Null, with a warning, when there is no X display.
    [[nodiscard]] static std::unique_ptr<X11ModifierState> create();

    std::optional<Modifiers> current() const override;

private:
    explicit X11ModifierState(X11DisplayPointer display);

    X11DisplayPointer m_display;
};
