// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QKeySequence>
#include <QList>
#include <QString>

// One command of the application menu with its key combination.
struct ProductKeyEquivalent {
    // The menu commands that have a key combination of their own.
    enum Command { openSettings, newRecording, library, toggleRecording, pauseResumeRecording };

    Command command;
    QString action;
    QKeySequence keys;
};

// The menu's key combinations in the order the Keyboard shortcuts settings list them: the menu
// binds them and the settings pane shows them from this one table, so the two cannot drift apart.
const QList<ProductKeyEquivalent> &productKeyEquivalents();
// The table's combination of `command`.
QKeySequence productKeyEquivalent(ProductKeyEquivalent::Command command);
