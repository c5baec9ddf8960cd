// SPDX-License-Identifier: GPL-3.0-or-later
#include "HostedPasteHistory.h"

#include <QJsonDocument>
#include <QUrl>

// Keeps paste receipts in memory and answers the list, post, delete and clear requests on them. A
// posted body becomes a receipt in m_receipts, keyed by lower-case id, and the list, lookup and
// delete paths read that same table. The raw bodies go to m_bodies, which neither a delete nor a
// clear touches, so they can still be read after the receipt is gone. Paging and ordering are left
// to the pages member.
QJsonObject HostedPasteHistory::Receipt::toJson() const
{
    QJsonObject object{
        {QStringLiteral("id"), id},
        {QStringLiteral("text"), text},
        {QStringLiteral("status"), status},
        {QStringLiteral("occurredAt"), occurredAt},
        {QStringLiteral("createdAt"), createdAt},
    };
    const std::pair<QString, QString> optionals[] = {
        {QStringLiteral("recordingId"), recordingId},
        {QStringLiteral("destinationAppId"), destinationAppId},
        {QStringLiteral("destinationAppName"), destinationAppName},
        {QStringLiteral("originStation"), originStation},
        {QStringLiteral("originDeviceId"), originDeviceId},
    };
    for (const auto &[key, value] : optionals) {
        if (!value.isEmpty())
            object.insert(key, value);
    }
    return object;
}

void HostedPasteHistory::store(const Receipt &receipt)
{
    // Only the key is lowered; the receipt keeps its id in the letter case it came with.
    m_receipts.insert(receipt.id.toLower(), receipt);
}

HttpAnswer HostedPasteHistory::answerList(const HttpStandIn::Request &request) const
{
    QList<HostedListPages::Entry> entries;
    entries.reserve(m_receipts.size());
    // The hash yields receipts in no useful order; the pages sort them by date and id.
    for (const Receipt &receipt : m_receipts)
        entries.append({receipt.occurredAt, receipt.id});
    return pages.answer(request, std::move(entries), [this](const QString &id) { return m_receipts.value(id.toLower()).toJson(); });
}

std::optional<HostedPasteHistory::Receipt> HostedPasteHistory::stored(const QString &id) const
{
    const auto found = m_receipts.constFind(id.toLower());
    return found == m_receipts.cend() ? std::nullopt : std::optional<Receipt>(*found);
}

HttpAnswer HostedPasteHistory::answerPost(const HttpStandIn::Request &request)
{
    const QJsonDocument document = QJsonDocument::fromJson(request.body);
    const QJsonObject body = document.object();
    const QString id = body.value(QStringLiteral("id")).toString();
    // Text that is not JSON gives a document that is no object, and a missing or non-string "id"
    // reads as empty, so one test covers them all.
    if (!document.isObject() || id.isEmpty())
        return HttpAnswer::json(400, R"({"error":"INVALID_RECEIPT"})");
    m_bodies[id.toLower()].append(request.body);
    // A missing or non-string member reads as empty and replaces the default of Receipt: without
    // "status" the receipt holds an empty status, not "confirmed".
    const auto text = [&body](const char *key) { return body.value(QLatin1String(key)).toString(); };
    Receipt receipt;
    receipt.id = id;
    receipt.recordingId = text("recordingId");
    receipt.text = text("text");
    receipt.destinationAppId = text("destinationAppId");
    receipt.destinationAppName = text("destinationAppName");
    receipt.status = text("status");
    receipt.occurredAt = text("occurredAt");
    // A "createdAt" in the body is ignored.
    receipt.createdAt = receipt.occurredAt;
    receipt.originStation = text("originStation");
    receipt.originDeviceId = text("originDeviceId");
    store(receipt);
    return HttpAnswer::json(201, QJsonDocument(QJsonObject{{QStringLiteral("receipt"), receipt.toJson()}})
                                     .toJson(QJsonDocument::Compact));
}

std::optional<HttpAnswer> HostedPasteHistory::answerDelete(const HttpStandIn::Request &request, const QByteArray &apiPath)
{
    // The prefix is cut by length, not compared, so the caller must have matched it, and apiPath
    // must end with its slash.
    const QByteArray id = request.path.mid(apiPath.size() + QByteArrayLiteral("paste-history/").size());
    // Tested before decoding, so an encoded slash stays part of the id.
    if (id.isEmpty() || id.contains('/'))
        return std::nullopt;
    if (m_receipts.remove(QUrl::fromPercentEncoding(id).toLower()) == 0)
        return HttpAnswer::json(404, R"({"error":"NOT_FOUND"})");
    return HttpAnswer{204, {}, {}};
}

HttpAnswer HostedPasteHistory::answerClear()
{
    m_receipts.clear();
    return HttpAnswer{204, {}, {}};
}
