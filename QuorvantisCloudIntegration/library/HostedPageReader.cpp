// SPDX-License-Identifier: GPL-3.0-or-later
#include "HostedPageReader.h"

#include "HostedPageDecodeFailure.h"
#include "HostedPageParseError.h"
#include "RemotePaste.h"
#include "RemoteRecording.h"

#include <QuorvantisFoundation/Iso8601.h>
#include <QuorvantisFoundation/Json.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <optional>

namespace {

// The array under `key` of a page body.
QJsonArray hostedPageArray(const QByteArray &body, const QString &key)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    // Tested before the shape: a failed parse yields a null document, which the next test would
    // report as a decoding failure instead.
    if (error.error != QJsonParseError::NoError)
        throw HostedPageParseError(error);
    if (!document.isObject())
        throw HostedPageDecodeFailure();
    // A missing key gives an undefined value, so it fails the array test just as a wrong type
    // does.
    const QJsonValue member = document.object().value(key);
    if (!member.isArray())
        throw HostedPageDecodeFailure();
    return member.toArray();
}

// Where the next page starts.
struct HostedPageCursor {
    QDateTime date;
    QString id;
};

} // namespace

// One record that cannot be read fails the whole page; none is skipped.
template<CloudDated Record>
QList<Record> HostedPageReader::page(const QByteArray &body, const QString &key)
{
    const QList<QJsonObject> objects = json::requireObjectElements(hostedPageArray(body, key), key);
    QList<Record> records;
    records.reserve(objects.size());
    for (const QJsonObject &object : objects)
        records.append(Record::fromJson(object));
    return records;
}

template<CloudDated Record>
QCoro::Task<QList<Record>> HostedPageReader::pages(QString path, QString key, CancellationToken cancellation)
{
    QList<Record> result;
    std::optional<HostedPageCursor> cursor;
    // Counts the full pages read before the current one, so it is 0 during the first request.
    for (int fullPages = 0;; ++fullPages) {
        QueryItems query{{QStringLiteral("limit"), QString::number(pageSize)}};
        if (cursor) {
            query.append({QStringLiteral("before"), formatIso8601(cursor->date, FractionalSeconds::With)});
            query.append({QStringLiteral("beforeId"), cursor->id});
        }
        QCoro::Task<QByteArray> fetching = request({path}, "GET", std::nullopt, std::move(query), std::nullopt, cancellation);
        const QByteArray body = co_await std::move(fetching);
        const QList<Record> records = page<Record>(body, key);
        result.append(records);
        // A short page is the only normal end. 250 records take three requests (100, 100, 50); 200
        // also take three, the last one empty.
        if (records.size() < pageSize)
            co_return result;
        const Record &last = records.last();
        // A full page ending on the id it was asked to start before would lead to the same request
        // again. The first page has no cursor to compare.
        if (cursor && cursor->id == last.id)
            throw HostedPageDecodeFailure();
        cursor = HostedPageCursor{last.cursorDate(), last.id};
        // 99 here means the hundredth full page has just been read: 9,999 records are returned,
        // while 10,000 fail although nothing may follow them.
        if (fullPages == maximumPages - 1)
            throw HostedPageDecodeFailure();
    }
}

// The templates are defined in this source file, so each record type needs its pair of
// instantiations here; without them, uses elsewhere do not link.
template QList<RemoteRecording> HostedPageReader::page<RemoteRecording>(const QByteArray &, const QString &);
template QList<RemotePaste> HostedPageReader::page<RemotePaste>(const QByteArray &, const QString &);
template QCoro::Task<QList<RemoteRecording>> HostedPageReader::pages<RemoteRecording>(QString, QString, CancellationToken);
template QCoro::Task<QList<RemotePaste>> HostedPageReader::pages<RemotePaste>(QString, QString, CancellationToken);
