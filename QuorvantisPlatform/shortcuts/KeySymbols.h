// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "KeyCombination.h"

#include <QKeyCombination>

#include <optional>

// Key names both ways between Qt's keys and X keysyms, for the keys a global shortcut may use:
// function keys, letters, digits, punctuation and navigation keys. Any other key has no
// counterpart. Letters are the unshifted keysyms, as a grab names the key, not the character.
std::optional<quint32> keysymForQtKey(Qt::Key key);
std::optional<Qt::Key> qtKeyForKeysym(quint32 keysym);

// None for a chord of modifiers alone or a key without a keysym here.
std::optional<KeyCombination> keyCombinationFromQt(QKeyCombination chord);
std::optional<QKeyCombination> qtKeyCombination(const KeyCombination &combination);
