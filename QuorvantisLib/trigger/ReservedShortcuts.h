// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisPlatform/shortcuts/KeyCombination.h>

#include <QList>

#include <compare>
#include <set>

class GlobalShortcuts;

// A key combination the desktop keeps for itself, which the recording shortcut must not collide
// with: an X keysym and the X server's modifier mask.
struct ReservedShortcut {
    quint32 keyCode = 0;
    quint32 modifierMask = 0;

    auto operator<=>(const ReservedShortcut &) const = default;
};

// Those of `combinations` the desktop keeps for itself, asked afresh on every call. An X11 desktop
// has no list of them to read: a combination proves reserved when another client already holds it,
// so that a grab of ours is refused (BadAccess). The package asks the X server about each one; its
// own grabs never count.
std::set<ReservedShortcut> systemReservedShortcuts(GlobalShortcuts &shortcuts,
                                                   const QList<KeyCombination> &combinations);
