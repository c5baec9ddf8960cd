// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisPlatform/Clipboard.h>

#include <qcorotask.h>

// The user's clipboard as it was before a paste borrowed it: every type that could be read, with its
// data. Restoring puts exactly those types back.
struct ClipboardSnapshot {
    ClipboardItem item; // empty when the clipboard was empty or nothing of it could be read
    // Types the clipboard offered that did not arrive in time: a restore cannot bring them back.
    QStringList missed;

    // Read while the caller's event loop runs on; `clipboard` must outlive the task.
    static QCoro::Task<ClipboardSnapshot> take(Clipboard &clipboard);
    // An empty snapshot leaves the clipboard empty.
    void restore(Clipboard &clipboard) const;

    bool operator==(const ClipboardSnapshot &) const = default;
};
