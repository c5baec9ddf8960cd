// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <tests/doubles/http-stand-in/HttpStandIn.h>

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

class HostedBroker;
class HostedRecordings;

// The double's transcription retries of the recordings, by attempt id in lower case:
// POST "recordings/<id>/transcription-retries" admits the attempt its body names (an admission
// object with a string "attemptId"; else 400 {"error":"INVALID_RETRY"}) and answers
// {"attempt": {...}, "recording": {...}} (the recording when the service has it); the same
// "attemptId" again answers that same attempt. GET ".../<attemptId>" answers the same way, 404
// {"error":"NOT_FOUND"} for an attempt unknown or of another recording; DELETE records a cancel
// and answers as the GET. Every attempt follows the script in force when it was admitted.
class HostedRetries {
public:
    // What becomes of an attempt.
    struct Script {
        // The state the admission answers with. "prepared" waits for the retry-mode stream's final.
        QString admittedState = QStringLiteral("prepared");
        // After that final (or after an admission answered "active"): the reads answered "active".
        int activeReads = 1;
        // The state after them; "completed" and "reconciled" store the result.
        QString endState = QStringLiteral("completed");
        // The transcript a result gives the recording.
        QString transcript = QStringLiteral("Transcribed again by the service.");
    };

    struct Attempt {
        QString recordingId; // lower case
        QJsonObject admission; // the first body admitted
        QString state;
        std::optional<QString> resultRevision;
        Script script;
        int activeReadsLeft = 0;
    };

    HostedRetries(const HostedBroker &broker, HostedRecordings &recordings);
    HostedRetries(const HostedRetries &) = delete;
    HostedRetries &operator=(const HostedRetries &) = delete;

    // The script of every attempt admitted from now on.
    Script script;

    std::optional<Attempt> attempt(const QString &attemptId) const;
    // Sets the state of a known attempt; a finished state stores its result.
    void setState(const QString &attemptId, const QString &state);
    // The bodies of every admission of recording `id`, as received, in order.
    QList<QByteArray> admissions(const QString &id) const;
    // The bodies of repeated admissions that differed from the first under their attempt id.
    const QList<QByteArray> &conflictingAdmissions() const { return m_conflicting; }
    // The attempt ids DELETE was sent, in order.
    const QList<QString> &cancels() const { return m_cancels; }

    // The retry-mode stream for `attemptId` made its final: a prepared attempt goes on.
    void streamFinished(const QString &attemptId);

    // The answer to `request` when its path, after "recordings/", is "<id>/transcription-retries"
    // (POST) or ".../<attemptId>" (GET, DELETE); none for any other path.
    std::optional<HttpAnswer> answer(const HttpStandIn::Request &request, const QByteArray &apiPath);

private:
    HttpAnswer admit(const QString &recordingId, const QByteArray &body);
    // After `state` changes: "active" for the script's reads, a finished state with its result.
    void enter(Attempt &attempt, const QString &attemptId, const QString &state);
    HttpAnswer envelope(const Attempt &attempt, const QString &attemptId) const;
    bool authorized(const HttpStandIn::Request &request) const;

    const HostedBroker &m_broker;
    HostedRecordings &m_recordings;
    QHash<QString, Attempt> m_attempts;
    QList<std::pair<QString, QByteArray>> m_admissions;
    QList<QByteArray> m_conflicting;
    QList<QString> m_cancels;
};
