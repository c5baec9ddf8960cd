// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <tests/doubles/http-stand-in/HttpStandIn.h>

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>

// One of the service's lists read in pages, newest first: GET with "limit" (100 when missing)
// answers {"<key>": [...]} with at most that many items; with "before" (an ISO 8601 date-time)
// and "beforeId" it continues after that item, dates first, then ids, both descending. A bad
// "limit" or "before" is 400 {"error":"INVALID_CURSOR"}.
class HostedListPages {
public:
    // Where an item stands in the list: its date as stored, and its id.
    struct Entry {
        QString date;
        QString id;
    };

    explicit HostedListPages(QString key);

    // The member that holds the items; another name makes pages the client cannot find.
    QString key;
    // Every page starts again at the newest item.
    bool ignoresCursor = false;
    // The answer is a body that is not JSON.
    bool answersNonJson = false;

    // The page `request` asks for of `entries`, each item made by `item` from its entry's id.
    HttpAnswer answer(const HttpStandIn::Request &request, QList<Entry> entries,
                      const std::function<QJsonObject(const QString &id)> &item) const;

private:
    // Dates as read, by their text: a list of thousands is read in a hundred pages.
    QDateTime dateOf(const QString &text) const;

    mutable QHash<QString, QDateTime> m_dates;
};
