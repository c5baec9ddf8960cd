// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "TranscriptSessionState.h"

#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <optional>

// What the transcript page shows around its controls, worked out from the recording and the
// session's state without any widget.

// Between the meta line's values: two blanks, a middle dot, two blanks.
inline const QString kTranscriptMetaSeparator = QStringLiteral("  \u00B7  ");

// The moment as the meta line gives it: the locale's date with an abbreviated month and its short
// time ("Mar 4, 2026 at 9:41 AM" in en_US).
QString transcriptDateText(const QDateTime &moment, const QLocale &locale = QLocale(),
                           const QTimeZone &zone = QTimeZone::systemTimeZone());

// The date, the duration and the computer the recording was made on.
QString transcriptMetaLine(const RecordingItem &item, const QLocale &locale = QLocale(),
                           const QTimeZone &zone = QTimeZone::systemTimeZone());

// The explanation under "Hosted limit reached" when the hosted service cut the transcript at a
// positive, finite limit; nothing otherwise.
std::optional<QString> hostedLimitText(const RecordingItem &item);

// Why there is no transcript, when the recording has no segments.
std::optional<QString> emptyTranscriptText(const RecordingItem &item);

// The most recent paste of the recording: the first of `receipts` (newest first) that names it.
std::optional<PasteReceipt> latestReceipt(const QList<PasteReceipt> &receipts, const QString &recordingId);

// The footer: the save state, and the latest paste's summary with its explanation as tooltip.
struct TranscriptFooterText {
    QString symbol {};
    bool saved = false;
    QString saveText {};
    std::optional<QString> pasteText {};
    QString pasteDetail {};

    bool operator==(const TranscriptFooterText &) const = default;
};

TranscriptFooterText transcriptFooterText(const RecordingItem &item, const std::optional<PasteReceipt> &receipt);

// A segment's timestamp button: its title and its accessible name ("Play from 00:05").
struct SegmentTimestampText {
    QString title {};
    QString accessibleName {};
};

SegmentTimestampText segmentTimestampText(const TranscriptSegment &segment);

// The retry block is shown while the recording qualifies, and while the retry status is its own.
bool showsRetryBlock(const RecordingItem &item, const TranscriptSessionState &state);
