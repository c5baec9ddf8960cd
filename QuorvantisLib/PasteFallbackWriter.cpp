// SPDX-License-Identifier: GPL-3.0-or-later
#include "PasteFallbackWriter.h"

namespace {

// Writes text to the pasteboard, reads it back to verify it and undoes a write that failed the
// check. The change count taken right after the write travels with the verdict, and the undo runs
// only while the pasteboard still shows that count.
struct FallbackWriteAttempt {
    bool verified = false;
    // The change count that marks our write.
    qint64 ownershipChangeCount = 0;
};

FallbackWriteAttempt writeAttempt(TextPasteboard &pasteboard, const QString &text)
{
    const bool accepted = pasteboard.setText(text);
    const qint64 after = pasteboard.changeCount();
    if (!accepted)
        return {false, after};
    const std::optional<QString> readBack = pasteboard.text();
    // The count is compared again after the read, so a write by someone else in the meantime fails
    // the check even if its text is the same.
    return {readBack && *readBack == text && pasteboard.changeCount() == after, after};
}

} // namespace

PasteFallbackWriter defaultPasteFallbackWriter(TextPasteboard &pasteboard)
{
    // The writer holds a reference, so the pasteboard must outlive it.
    return [&pasteboard](const QString &text) {
        // Has to be read before the attempt, which replaces it.
        const std::optional<QString> previous = pasteboard.text();
        const FallbackWriteAttempt attempt = writeAttempt(pasteboard, text);
        if (!attempt.verified && pasteboard.changeCount() == attempt.ownershipChangeCount) {
            if (previous)
                pasteboard.setText(*previous);
            else
                pasteboard.clear();
        }
        return attempt.verified;
    };
}
