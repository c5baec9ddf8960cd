// SPDX-License-Identifier: GPL-3.0-or-later
#include "HostedListPages.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <optional>

namespace {

// Where an item stands, its date read.
struct HostedListPlace {
    QDateTime date;
    QString id;
};

// Orders by date, then by id, both descending. Two equal places compare false both ways, as
// std::sort and std::upper_bound require.
bool newerPlace(const HostedListPlace &left, const HostedListPlace &right)
{
    return left.date != right.date ? left.date > right.date : left.id > right.id;
}

} // namespace

HostedListPages::HostedListPages(QString key)
    : key(std::move(key))
{
}

// Parses each distinct text once. A text that fails to parse is kept too, as an invalid date.
QDateTime HostedListPages::dateOf(const QString &text) const
{
    auto found = m_dates.constFind(text);
    if (found == m_dates.cend())
        found = m_dates.insert(text, QDateTime::fromString(text, Qt::ISODateWithMs));
    return *found;
}

HttpAnswer HostedListPages::answer(const HttpStandIn::Request &request, QList<Entry> entries,
                                   const std::function<QJsonObject(const QString &id)> &item) const
{
    const HttpAnswer invalid = HttpAnswer::json(400, R"({"error":"INVALID_CURSOR"})");
    if (answersNonJson)
        return HttpAnswer::json(200, "<html>Service unavailable</html>");
    const QString limitText = request.queryValue(QStringLiteral("limit"));
    bool limitValid = true;
    // A null text means 100, while an empty or non-numeric one fails toInt and is refused. There
    // is no upper bound.
    const int limit = limitText.isNull() ? 100 : limitText.toInt(&limitValid);
    if (!limitValid || limit < 1)
        return invalid;
    std::optional<HostedListPlace> cursor;
    const QString before = request.queryValue(QStringLiteral("before"));
    // With ignoresCursor set, "before" is not even parsed, so a malformed one gets a first page
    // instead of a 400.
    if (!before.isNull() && !ignoresCursor) {
        cursor = HostedListPlace{dateOf(before), request.queryValue(QStringLiteral("beforeId"))};
        if (!cursor->date.isValid())
            return invalid;
    }

    QList<HostedListPlace> places;
    places.reserve(entries.size());
    for (const Entry &entry : entries)
        places.append({dateOf(entry.date), entry.id});
    std::sort(places.begin(), places.end(), newerPlace);
    auto first = places.cbegin();
    // Finds the first place strictly after the cursor, which need not be in the list itself. With
    // ids c, b, a on one date, a cursor at b starts the page at a.
    if (cursor)
        first = std::upper_bound(places.cbegin(), places.cend(), *cursor, newerPlace);
    QJsonArray page;
    // A cursor past the oldest item leaves the array empty, still under a 200.
    for (auto place = first; place != places.cend() && page.size() < limit; ++place)
        page.append(item(place->id));
    return HttpAnswer::json(200, QJsonDocument(QJsonObject{{key, page}}).toJson(QJsonDocument::Compact));
}
