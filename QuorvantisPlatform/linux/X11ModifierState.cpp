// SPDX-License-Identifier: GPL-3.0-or-later
#include "X11ModifierState.h"

#include <QtDebug>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <array>
#include <utility>

namespace {
// Lock (Caps Lock) and Mod2 (Num Lock) are left out on purpose.
constexpr std::array<std::pair<unsigned, Modifier>, 5> kMasks { {
    { ShiftMask, Modifier::shift },
    { ControlMask, Modifier::control },
    { Mod1Mask, Modifier::alt },
    { Mod4Mask, Modifier::super },
    { Mod5Mask, Modifier::altGr },
} };
}

std::unique_ptr<X11ModifierState> X11ModifierState::create()
{
    X11DisplayPointer display = openX11Display();
    if (!display) {
        qWarning("Modifier state: no X display");
        return nullptr;
    }
    return std::unique_ptr<X11ModifierState>(new X11ModifierState(std::move(display)));
}

X11ModifierState::X11ModifierState(X11DisplayPointer display)
    : m_display(std::move(display))
{
}

std::optional<Modifiers> X11ModifierState::current() const
{
    XkbStateRec state {};
    // Absent means the state is unknown, unlike an empty set, which means no modifier is held.
    // X11KeystrokePoster presses Control itself in both cases.
    if (XkbGetState(m_display.get(), XkbUseCoreKbd, &state) != Success)
        return std::nullopt;
    Modifiers held;
    for (const auto &[mask, modifier] : kMasks) {
        // `mods` is the effective state, so latched and locked modifiers count as well as held
        // ones. Shift and Control with Caps Lock on give 1 + 4 + 2 = 7; the 2 matches no mask,
        // leaving shift and control.
        if (state.mods & mask)
            held |= modifier;
    }
    return held;
}
