// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisCloudIntegration/retry/TranscriptionRetryJournal.h>

#include <QString>
#include <QUuid>

#include <array>

// The journals the retry journal writer writes by turns, over and over: they grow to a few hundred
// entries and shrink again, each entry with a long title so that a write takes many blocks.
inline constexpr std::array<int, 6> kRetryJournalTurnSizes{1, 40, 300, 7, 150, 0};

inline TranscriptionRetryJournal::Entries retryJournalOfTurn(std::size_t turn)
{
    const std::size_t phase = turn % kRetryJournalTurnSizes.size();
    const int size = kRetryJournalTurnSizes[phase];
    TranscriptionRetryJournal::Entries entries;
    for (int index = 0; index < size; ++index) {
        const QString id = QStringLiteral("%1-0000-4000-8000-%2").arg(index, 8, 10, QLatin1Char('0')).arg(qulonglong(phase), 12, 10, QLatin1Char('0'));
        TranscriptionRetryEntry entry;
        entry.api = QStringLiteral("https://api.example.test/v1/");
        entry.recordingId = id;
        entry.wavSHA256 = QString(64, QLatin1Char('a' + index % 6));
        entry.admission.attemptId = QStringLiteral("%1-1111-4111-8111-111111111111").arg(index + int(phase), 8, 10, QLatin1Char('0'));
        entry.admission.sourceSHA256 = QString(64, QLatin1Char('0' + index % 10));
        entry.admission.sourceByteLength = 48'001 + index;
        entry.admission.durationMs = double(entry.admission.sourceByteLength) / 48.0;
        entry.admission.title = QString(500, QLatin1Char('t'));
        entry.admission.recordedAt = QStringLiteral("2026-01-02T03:04:05Z");
        entry.admission.language = QStringLiteral("auto");
        if (index % 2)
            entry.savedAudioFinishTimeoutMs = 1000 + index;
        entries.insert(id, entry);
    }
    return entries;
}
