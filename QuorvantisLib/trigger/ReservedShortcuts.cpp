// SPDX-License-Identifier: GPL-3.0-or-later
#include "ReservedShortcuts.h"

#include <QuorvantisPlatform/shortcuts/GlobalShortcuts.h>

// Asks about each combination in turn and collects the taken ones, keysym as keyCode; duplicates
// merge in the set, and an empty list gives an empty set.
std::set<ReservedShortcut> systemReservedShortcuts(GlobalShortcuts &shortcuts,
                                                   const QList<KeyCombination> &combinations)
{
    std::set<ReservedShortcut> reserved;
    for (const KeyCombination &combination : combinations) {
        if (shortcuts.isTaken(combination))
            reserved.insert({combination.keysym, combination.modifiers});
    }
    return reserved;
}
