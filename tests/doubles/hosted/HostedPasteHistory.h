// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "HostedListPages.h"

#include <tests/doubles/http-stand-in/HttpStandIn.h>

#include <QHash>
#include <QJsonObject>
#include <QString>

// The double's paste history, told apart by the receipts' ids in lower case: GET "paste-history"
// lists them in pages by "occurredAt" under "receipts".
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

private:
    QHash<QString, Receipt> m_receipts;
};
