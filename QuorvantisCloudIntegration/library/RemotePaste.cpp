// SPDX-License-Identifier: GPL-3.0-or-later
#include "RemotePaste.h"

#include "HostedPageDate.h"

#include <QuorvantisFoundation/Json.h>

// Builds one paste from its JSON object, member by member; the first member that fails throws, and
// the partly filled paste is discarded.
RemotePaste RemotePaste::fromJson(const QJsonObject &object)
{
    RemotePaste paste;
    paste.id = json::requireString(object, QStringLiteral("id"));
    paste.recordingId = json::optionalString(object, QStringLiteral("recordingId"));
    paste.text = json::requireString(object, QStringLiteral("text"));
    paste.destinationAppId = json::optionalString(object, QStringLiteral("destinationAppId"));
    paste.destinationAppName = json::optionalString(object, QStringLiteral("destinationAppName"));
    const QString status = json::requireString(object, QStringLiteral("status"));
    // An unknown status fails the record instead of leaving the field at its default, attempted.
    // The match is exact, so "Confirmed" with a capital throws.
    const std::optional<PasteDelivery> delivery = pasteDeliveryFromString(status);
    if (!delivery)
        throw JsonError(QStringLiteral("\"status\" holds the unknown value \"%1\"").arg(status));
    paste.status = *delivery;
    // A malformed date leaves as hostedPageDate's own error, not necessarily a JsonError;
    // refreshFailure reports HostedPageDecodeFailure and JsonError alike as decode.
    paste.occurredAt = hostedPageDate(object, QStringLiteral("occurredAt"));
    paste.createdAt = hostedPageDate(object, QStringLiteral("createdAt"));
    paste.originStation = json::optionalString(object, QStringLiteral("originStation"));
    paste.originDeviceId = json::optionalUuid(object, QStringLiteral("originDeviceId"));
    return paste;
}
