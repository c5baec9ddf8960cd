// SPDX-License-Identifier: GPL-3.0-or-later
#include "PasteFallbackWriter.h"

#include "ClipboardSnapshot.h"
#include "ClipboardWrite.h"

bool copyToClipboard(const QString &text, Clipboard &clipboard)
{
    const ClipboardSnapshot snapshot = ClipboardSnapshot::take(clipboard);
    const PasteboardWriteResult written = writeClipboardAttempt(text, clipboard);
    if (!written.verified && clipboard.changeCount() == written.ownershipChangeCount)
        snapshot.restore(clipboard);
    return written.verified;
}

PasteFallbackWriter defaultPasteFallbackWriter(Clipboard &clipboard)
{
    return [&clipboard](const QString &text) { return copyToClipboard(text, clipboard); };
}
