// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/RawValues.h>
#include <QuorvantisProduct/model/RecordingItem.h>

#include <QList>
#include <QString>

#include <optional>

class ProductSession;

// One entry of a Library recording's action menu, as the menu shows it when it opens: which
// entries show and whether each is enabled are decided on the recording as shown then; what an
// entry does is the menu's.
struct RecordingActionItem {
    enum class Kind {
        showTimestamps,
        divider,
        rename,
        retryTranscription,
        transcribeAgain,
        copyTranscript,
        exportTranscript,
        deleteRecording,
    };

    Kind kind;
    QString title; // empty for a divider
    bool enabled = true;
    // Destroys what it acts on.
    bool destructive = false;
    // The state of a toggle; none for the other entries.
    std::optional<bool> checked {};

    // The entries for `item` on `session`, top to bottom: with `includesTranscriptOptions` "Show
    // timestamps" and a divider first; "Rename"; "Retry transcription" for a recording the session
    // may retry, or "Transcribe again…" for one it may transcribe anew, both disabled while the
    // recorder is busy, a retry runs or the account changes; "Copy transcript" and "Export
    // transcript…", disabled without text; a divider; "Delete recording…".
    static QList<RecordingActionItem> forRecording(const ProductSession &session, const RecordingItem &item,
                                                   bool includesTranscriptOptions);

    // The entry's name among the menu's actions ("rename", "deleteRecording", …).
    QString objectName() const;

    bool operator==(const RecordingActionItem &) const = default;
};

inline constexpr RawValueTable<RecordingActionItem::Kind, 8> kRecordingActionItemKindRawValues { {
    { RecordingActionItem::Kind::showTimestamps, "showTimestamps" },
    { RecordingActionItem::Kind::divider, "divider" },
    { RecordingActionItem::Kind::rename, "rename" },
    { RecordingActionItem::Kind::retryTranscription, "retryTranscription" },
    { RecordingActionItem::Kind::transcribeAgain, "transcribeAgain" },
    { RecordingActionItem::Kind::copyTranscript, "copyTranscript" },
    { RecordingActionItem::Kind::exportTranscript, "exportTranscript" },
    { RecordingActionItem::Kind::deleteRecording, "deleteRecording" },
} };
