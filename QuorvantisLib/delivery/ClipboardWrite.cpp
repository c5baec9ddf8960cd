// SPDX-License-Identifier: GPL-3.0-or-later
#include "ClipboardWrite.h"

// Writes a text and uses the clipboard's change count to tell whether that write still stands. The
// count returned here is what clipboardStillOwned later compares with, so callers keep it together
// with the text.
PasteboardWriteResult writeClipboardAttempt(const QString &text, Clipboard &clipboard)
{
    const quint64 before = clipboard.changeCount();
    const bool written = clipboard.setText(text);
    const quint64 after = clipboard.changeCount();
    if (!written)
        return { false, after, before < after };

    // A count that moved during the read-back fails the write even when the text matches, because
    // another write came in between.
    const std::optional<QString> readBack = clipboard.text();
    const bool verified = readBack && clipboard.changeCount() == after && *readBack == text;
    return { verified, after, before < after };
}

bool clipboardStillOwned(const Clipboard &clipboard, const QString &text, quint64 changeCount)
{
    // Count and ownership are compared first, so a clipboard that has changed hands is not read.
    if (clipboard.changeCount() != changeCount || !clipboard.ownsContents())
        return false;
    const std::optional<QString> current = clipboard.text();
    return current && *current == text;
}
