// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "HostedListPages.h"

#include <tests/doubles/http-stand-in/HttpStandIn.h>

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

class HostedBroker;

// The double's copies of the recordings, told apart by their id in lower case: GET
// "recordings/<id>" answers {"recording": {...}} with the copy as stored, or 404
// {"error":"NOT_FOUND"} for an unknown id; PATCH "recordings/<id>" with {"title": text} sets the
// title and answers the same way; DELETE "recordings/<id>" removes the copy with 204, and answers
// 404 once it is gone. The id is the one path segment after "recordings/",
// percent-decoded. GET "recordings" lists them in pages by "createdAt" under "recordings". A
// recording may follow a title script, which sets its "titleState" and "title" at each GET.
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

    // How the service generates a recording's title, one GET after another: the first `polls`
    // answers say `waiting` ("pending" or "generating"), every later one `state`, with `title`
    // when `state` is "generated".
    struct TitleScript {
        int polls = 0;
        QString waiting = QStringLiteral("pending");
        QString state = QStringLiteral("generated");
        QString title;
    };

    explicit HostedRecordings(const HostedBroker &broker);
    HostedRecordings(const HostedRecordings &) = delete;
    HostedRecordings &operator=(const HostedRecordings &) = delete;

    // Every GET of one recording answered with this instead, when set.
    std::optional<HttpAnswer> answer;
    // The list's pages and their knobs.
    HostedListPages pages{QStringLiteral("recordings")};

    // Adds `recording`, or replaces the one with its id.
    void store(const Recording &recording);
    std::optional<Recording> stored(const QString &id) const;
    // The stored recording `id` follows `script` from its next GET on.
    void scriptTitle(const QString &id, const TitleScript &script);

    // The answer to GET `request` when its path, after "recordings/", is a recording's id alone;
    // none for any other path.
    std::optional<HttpAnswer> answerGet(const HttpStandIn::Request &request, const QByteArray &apiPath);
    // The answer to GET "recordings", a page of the list (the caller has checked the token).
    HttpAnswer answerList(const HttpStandIn::Request &request) const;
    // The answer to PATCH `request`, by the same rule: 400 {"error":"INVALID_TITLE"} for a body
    // that is not an object with a string "title".
    std::optional<HttpAnswer> answerPatch(const HttpStandIn::Request &request, const QByteArray &apiPath);

    // The answer to DELETE `request` by the same rule.
    std::optional<HttpAnswer> answerDelete(const HttpStandIn::Request &request, const QByteArray &apiPath);

    // The raw paths of the title writes, as received, in order.
    const QList<QByteArray> &titleWrites() const { return m_titleWrites; }

private:
    const HostedBroker &m_broker;
    // The recording's id in `request`, when its path is one segment under "recordings/".
    static std::optional<QString> idOf(const HttpStandIn::Request &request, const QByteArray &apiPath);
    bool authorized(const HttpStandIn::Request &request) const;
    static HttpAnswer found(const Recording &recording);

    // Plays one GET of the script of `recording`, if it has one.
    void advanceTitleScript(Recording &recording);

    QHash<QString, Recording> m_recordings;
    QHash<QString, std::pair<TitleScript, int>> m_titleScripts; // with the GETs answered so far
    QList<QByteArray> m_titleWrites;
};
