// SPDX-License-Identifier: GPL-3.0-or-later
#include "HostedPasteHistory.h"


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
    m_receipts.insert(receipt.id.toLower(), receipt);
}

HttpAnswer HostedPasteHistory::answerList(const HttpStandIn::Request &request) const
{
    QList<HostedListPages::Entry> entries;
    entries.reserve(m_receipts.size());
    for (const Receipt &receipt : m_receipts)
        entries.append({receipt.occurredAt, receipt.id});
    return pages.answer(request, std::move(entries), [this](const QString &id) { return m_receipts.value(id.toLower()).toJson(); });
}
