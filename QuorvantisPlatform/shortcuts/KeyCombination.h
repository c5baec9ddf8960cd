// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

// One global key combination: an X keysym with the modifiers held with it. The modifier bits are
// the X server's own masks, so a combination grabs as it is stored.
struct KeyCombination {
    enum Modifier : quint32 {
        shift = 1u << 0,
        control = 1u << 2,
        alt = 1u << 3, // Mod1
        super = 1u << 6, // Mod4
    };
    static constexpr quint32 kModifierMask = shift | control | alt | super;

    quint32 keysym = 0;
    quint32 modifiers = 0;

    bool operator==(const KeyCombination &) const = default;
};
