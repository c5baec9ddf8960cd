// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringList>

class QAbstractButton;
class QWidget;

// Reads a window's accessibility tree in process, as Qt hands it to a screen reader, and names
// every problem a person who cannot see the window would meet, one sentence each:
// - an enabled interactive element (focusable, or with an action) without a name;
// - an image-only button whose name is not its tooltip, the words a sighted person reads;
// - a button whose name does not hold the text it shows, which a voice command names it by;
// - a decoration in the tree: a material or a focus ring made as a widget (a class named
//   "…Material…" or "…FocusRing…"), which only paints (Qt leaves its own QFocusFrame out);
// - an element Tab reaches that is not in the tree, or an interactive element of the tree that
//   Tab does not reach.
// The window is shown and made active for the walk. No problems: it passes.
QStringList auditAccessibility(QWidget &window);

// Carries out the toggle action of a check box as a screen reader does over AT-SPI: Qt performs it
// with toggle(), which sends `toggled` and no `clicked`. False when the control offers no toggle.
bool toggleAsScreenReader(QAbstractButton &control);
