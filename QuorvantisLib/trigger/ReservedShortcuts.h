// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

#include <compare>
#include <functional>
#include <set>

// A key combination the desktop keeps for itself, which the recording shortcut must not collide
// with.
struct ReservedShortcut {
    quint32 keyCode = 0;
    quint32 modifierMask = 0;

    auto operator<=>(const ReservedShortcut &) const = default;
};

// Asks the desktop afresh on every call; duplicates collapse in the set.
using ReservedShortcutsProvider = std::function<std::set<ReservedShortcut>()>;

// The default until a hot-key layer supplies its own: an X11 desktop has no list of reserved
// shortcuts to read (a shortcut proves reserved only when grabbing it fails), so none is known.
inline std::set<ReservedShortcut> systemReservedShortcuts()
{
    return {};
}
