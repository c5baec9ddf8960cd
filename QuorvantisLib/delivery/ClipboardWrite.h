// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisPlatform/Clipboard.h>

// The outcome of putting a transcript on the clipboard.
struct PasteboardWriteResult {
    bool verified = false; // written and read back unchanged with no change in between
    quint64 ownershipChangeCount = 0; // the change count that marks our write
    bool changeCountAdvanced = false;

    bool operator==(const PasteboardWriteResult &) const = default;
};

// Makes `text` the clipboard's contents and reads it back. Writing a text the clipboard already
// holds still writes it, so the change count always marks this write.
PasteboardWriteResult writeClipboardAttempt(const QString &text, Clipboard &clipboard);

// True while the clipboard still holds exactly the write marked by `changeCount`: nobody has written
// since, not even the same text, and we still own it.
bool clipboardStillOwned(const Clipboard &clipboard, const QString &text, quint64 changeCount);
