// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <tests/doubles/http-stand-in/HttpStandIn.h>

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QString>

#include <optional>

class HostedBroker;

// The double's copies of the recordings, told apart by their id in lower case: GET
// "recordings/<id>" answers {"recording": {...}} with the copy as stored, or 404
// {"error":"NOT_FOUND"} for an unknown id.
class HostedRecordings {
public:
    // One recording as the service keeps it. Optional members are left out when empty.
    struct Recording {
        QString id;
        QString title = QStringLiteral("A recording");
        QString titleState;
        QString createdAt = QStringLiteral("2026-01-02T03:04:05Z");
        double durationMs = 1000;
        QString transcript = QStringLiteral("Hello from the service.");
        QJsonObject provenance;
        QString transcriptionRevision;

        QJsonObject toJson() const;
    };

    explicit HostedRecordings(const HostedBroker &broker);
    HostedRecordings(const HostedRecordings &) = delete;
    HostedRecordings &operator=(const HostedRecordings &) = delete;

    // Every GET answered with this instead, when set.
    std::optional<HttpAnswer> answer;

    // Adds `recording`, or replaces the one with its id.
    void store(const Recording &recording);
    std::optional<Recording> stored(const QString &id) const;

    // The answer to GET `request` when its path, after "recordings/", is a recording's id alone;
    // none for any other path.
    std::optional<HttpAnswer> answerGet(const HttpStandIn::Request &request, const QByteArray &apiPath) const;

private:
    const HostedBroker &m_broker;
    QHash<QString, Recording> m_recordings;
};
