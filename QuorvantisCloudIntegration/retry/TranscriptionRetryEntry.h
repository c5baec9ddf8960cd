// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

// The record that admits a retry attempt on the hosted service: stored unchanged in the journal
// entry, and sent alone as the admission's body.
struct TranscriptionRetryAdmission {
    QString attemptId; // lower-case UUID text, fresh for each admission
    QString sourceSHA256; // of the PCM payload after the WAV header
    qint64 sourceByteLength = 0;
    double durationMs = 0; // sourceByteLength / 48.0, fraction kept
    QString title;
    QString recordedAt; // internet date-time in UTC, whole seconds, "Z"
    QString language;
    std::optional<QString> provider;
    std::optional<QString> model;
    std::optional<QString> expectedRevision;
    std::optional<QString> intent;

    // Absent members are left out. Throws JsonError, writing nothing, for a duration that is not
    // finite.
    QJsonObject toJson() const;
    // Throws JsonError for a missing required member or a member of the wrong type.
    static TranscriptionRetryAdmission fromJson(const QJsonObject &object);

    // The admission's language for a language preference: "auto" for "auto" in any letter case,
    // else the preference's first two characters in lower case.
    static QString languageOf(const QString &preference);

    bool operator==(const TranscriptionRetryAdmission &) const = default;
};

// The journal's record of one recording: its last admitted attempt.
struct TranscriptionRetryEntry {
    QString api; // the API base's absolute text at admission
    QString recordingId; // lower-case UUID text, the entry's key
    QString wavSHA256; // of the whole retained WAV file
    TranscriptionRetryAdmission admission;
    std::optional<qint64> savedAudioFinishTimeoutMs;
    std::optional<QString> appliedResultRevision; // the result the Library has stored
    std::optional<QString> originStation;
    std::optional<QUuid> originDeviceID; // written in upper case, read in either

    QJsonObject toJson() const;
    // Also throws JsonError for an origin device that is not UUID text.
    static TranscriptionRetryEntry fromJson(const QJsonObject &object);

    bool operator==(const TranscriptionRetryEntry &) const = default;
};
