// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QJsonObject>
#include <QString>
#include <QtGlobal>

#include <optional>

// A driver's record of its latest transcription retry attempt, as its producer reported it: no
// field is checked beyond its JSON type.
struct TranscriptionRetryEvidence {
    QString attemptId;
    QString recordingId;
    QString state; // the producer's own words, not one of the retry states
    QString sourceSHA256; // digest of the source audio
    qint64 sourceByteLength = 0;
    double durationMs = 0;
    std::optional<QString> provider {};
    std::optional<QString> model {};
    std::optional<QString> intent {}; // the intent's raw value as the producer gave it
    std::optional<QString> resultRevision {}; // revision of the transcript the attempt produced

    // Throws JsonError, and writes nothing, when the duration is not finite.
    QJsonObject toJson() const;
    // The first six members are required; the others may be missing or null.
    static TranscriptionRetryEvidence fromJson(const QJsonObject &object);

    bool operator==(const TranscriptionRetryEvidence &) const = default;
};
