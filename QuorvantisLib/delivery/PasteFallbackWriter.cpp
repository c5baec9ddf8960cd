// SPDX-License-Identifier: GPL-3.0-or-later
#include "PasteFallbackWriter.h"

#include "ClipboardSnapshot.h"
#include "ClipboardWrite.h"

// Copies a text as a coroutine that first saves the old contents and then writes, with no
// suspension between the write and the decision to restore. The text is taken by value so that it
// lives in the coroutine while the snapshot is awaited.
QCoro::Task<bool> copyToClipboard(QString text, Clipboard &clipboard)
{
    QCoro::Task<ClipboardSnapshot> taking = ClipboardSnapshot::take(clipboard);
    const ClipboardSnapshot snapshot = co_await std::move(taking);
    const PasteboardWriteResult written = writeClipboardAttempt(text, clipboard);
    // With a count of 8 after the write and 9 now, somebody else has written and the snapshot is
    // dropped.
    if (!written.verified && clipboard.changeCount() == written.ownershipChangeCount)
        snapshot.restore(clipboard);
    co_return written.verified;
}

PasteFallbackWriter defaultPasteFallbackWriter(Clipboard &clipboard)
{
    return [&clipboard](const QString &text) { return copyToClipboard(text, clipboard); };
}
