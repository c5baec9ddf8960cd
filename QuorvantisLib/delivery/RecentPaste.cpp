// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecentPaste.h"

#include <QuorvantisFoundation/Json.h>
#include <QuorvantisFoundation/RawValues.h>

namespace {
// Builds the records of the delivery history and converts their status to and from its stored
// text. Both directions use the one table below, and the JSON functions go through the string
// ones, so a name is spelled in a single place. A new enumerator needs a row here and a larger
// table size.
constexpr RawValueTable<RecentPasteDeliveryStatus, 3> kStatuses { {
    { RecentPasteDeliveryStatus::confirmed, "confirmed" },
    { RecentPasteDeliveryStatus::unconfirmed, "unconfirmed" },
    { RecentPasteDeliveryStatus::notDelivered, "notDelivered" },
} };
}

QString toString(RecentPasteDeliveryStatus status)
{
    return rawValueOf(kStatuses, status);
}

std::optional<RecentPasteDeliveryStatus> recentPasteDeliveryStatusFromString(const QString &rawValue)
{
    return valueOfRaw(kStatuses, rawValue);
}

QJsonValue toJson(RecentPasteDeliveryStatus status)
{
    return toString(status);
}

RecentPasteDeliveryStatus recentPasteDeliveryStatusFromJson(const QJsonValue &value)
{
    if (!value.isString())
        throw JsonError(QStringLiteral("the delivery status is not a string"));
    const std::optional<RecentPasteDeliveryStatus> status = recentPasteDeliveryStatusFromString(value.toString());
    if (!status)
        throw JsonError(QStringLiteral("unknown delivery status \"%1\"").arg(value.toString()));
    return *status;
}

RecentPaste RecentPaste::make(Details details, const Clock &clock)
{
    // A status passed in wins, whatever `verified` says. Only an absent one is derived, so
    // verified = false gives unconfirmed here, and notDelivered has to be passed explicitly.
    const RecentPasteDeliveryStatus deliveryStatus = details.deliveryStatus.value_or(
        details.verified ? RecentPasteDeliveryStatus::confirmed : RecentPasteDeliveryStatus::unconfirmed);
    return { QUuid::createUuid(), std::move(details.text), std::move(details.bundleIdentifier),
        std::move(details.appName), std::move(details.location), clock.currentDateTime(), std::move(details.status),
        details.verified, std::move(details.captureID), deliveryStatus, details.submission };
}

void prependRecentPaste(QList<RecentPaste> &pastes, RecentPaste paste)
{
    pastes.prepend(std::move(paste));
    // Drops at most one record, so the list must hold no more than the limit on entry: 50 become
    // 51, then 50 again.
    if (pastes.size() > RecentPaste::kLimit)
        pastes.removeLast();
}
