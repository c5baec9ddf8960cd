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

// The double's paste history, told apart by the receipts' ids in lower case: GET "paste-history"
// lists them in pages by "occurredAt" under "receipts"; POST "paste-history" with a receipt object
// adds or replaces it and keeps every body received for its id; DELETE "paste-history/<id>"
// removes one receipt and DELETE "paste-history" all of them.
class HostedPasteHistory {
public:
    // One receipt as the service keeps it. Optional members are left out when empty.
    struct Receipt {
        QString id;
        QString recordingId;
        QString text = QStringLiteral("Hello from the service.");
        QString destinationAppId;
        QString destinationAppName;
        QString status = QStringLiteral("confirmed");
        QString occurredAt = QStringLiteral("2026-01-02T03:04:05Z");
        QString createdAt = QStringLiteral("2026-01-02T03:04:06Z");
        QString originStation;
        QString originDeviceId;

        QJsonObject toJson() const;
    };

    // The list's pages and their knobs.
    HostedListPages pages{QStringLiteral("receipts")};

    // Adds `receipt`, or replaces the one with its id.
    void store(const Receipt &receipt);

    // The answer to GET "paste-history", a page of the list (the caller has checked the token).
    HttpAnswer answerList(const HttpStandIn::Request &request) const;
    // The answer to POST "paste-history" (the caller has checked the token): 201 {"receipt": {...}}
    // for an object whose "id" is a non-empty string, its string members taken as they are; 400
    // {"error":"INVALID_RECEIPT"} for any other body, which is not kept.
    HttpAnswer answerPost(const HttpStandIn::Request &request);

    // The answer to DELETE "paste-history/<id>" (the caller has checked the token), the id being
    // the one percent-decoded segment after "paste-history/": 204 once the receipt is removed,
    // 404 {"error":"NOT_FOUND"} for an unknown one; none for a path of more segments.
    std::optional<HttpAnswer> answerDelete(const HttpStandIn::Request &request, const QByteArray &apiPath);
    // The answer to DELETE "paste-history": 204 with every receipt removed.
    HttpAnswer answerClear();

    // The receipt stored under `id`, any letter case.
    std::optional<Receipt> stored(const QString &id) const;
    // Every body POSTed for `id` (any letter case), as received, in order.
    QList<QByteArray> bodies(const QString &id) const { return m_bodies.value(id.toLower()); }

private:
    QHash<QString, Receipt> m_receipts;
    QHash<QString, QList<QByteArray>> m_bodies;
};
