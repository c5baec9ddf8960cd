// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordingActionItem.h"

#include <QuorvantisProduct/session/ProductSession.h>

// Builds the list of entries for a recording's action menu by asking the session and the recording
// once, in display order. An entry that could work later is listed but disabled, while a retry the
// session does not offer is left out altogether. The result is a snapshot and does not follow
// later changes.
QList<RecordingActionItem> RecordingActionItem::forRecording(const ProductSession &session, const RecordingItem &item,
                                                             bool includesTranscriptOptions)
{
    const RecordingActionItem divider { Kind::divider, {} };
    QList<RecordingActionItem> items;
    if (includesTranscriptOptions) {
        // The fifth value fills the optional checked state, which makes this entry a toggle, even
        // when the value is false.
        items.append({ Kind::showTimestamps, QStringLiteral("Show timestamps"), true, false,
                       session.showsTranscriptTimestamps() });
        items.append(divider);
    }
    items.append({ Kind::rename, QStringLiteral("Rename") });
    // Computed once so that both retry entries agree on whether they are enabled.
    const bool retriesWait =
        session.snapshot().isBusy() || session.isRetryingTranscription() || session.isAccountTransitioning();
    if (session.canRetryTranscription(item))
        items.append({ Kind::retryTranscription, QStringLiteral("Retry transcription"), !retriesWait });
    if (session.canRetranscribe(item))
        items.append({ Kind::transcribeAgain, QStringLiteral("Transcribe again\u2026"), !retriesWait });
    const bool hasText = !item.text().isEmpty();
    items.append({ Kind::copyTranscript, QStringLiteral("Copy transcript"), hasText });
    items.append({ Kind::exportTranscript, QStringLiteral("Export transcript\u2026"), hasText });
    items.append(divider);
    items.append({ Kind::deleteRecording, QStringLiteral("Delete recording\u2026"), true, true });
    return items;
}

QString RecordingActionItem::objectName() const
{
    return rawValueOf(kRecordingActionItemKindRawValues, kind);
}
