// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFlags>

#include <optional>

enum class Modifier : unsigned {
    shift = 1u << 0,
    control = 1u << 1,
    alt = 1u << 2,
    super = 1u << 3,
    altGr = 1u << 4,
};
Q_DECLARE_FLAGS(Modifiers, Modifier)
Q_DECLARE_OPERATORS_FOR_FLAGS(Modifiers)

// The modifier keys in effect on the keyboard right now. Caps Lock and Num Lock never count: they
// change what a key types, not which shortcut it makes.
class ModifierState {
public:
    virtual ~ModifierState() = default;

    // Absent when the keyboard state cannot be read.
    virtual std::optional<Modifiers> current() const = 0;
};
