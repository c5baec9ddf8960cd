// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisProduct/model/PasteReceipt.h>

#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

// The body of a paste receipt's POST "paste-history", and the digest its admission keeps.
namespace HostedReceiptBody {

// "id", "text", "status", "occurredAt" (whole seconds in UTC), "destinationAppName" and, when
// present, "recordingId", "destinationAppId" and the origin values given (the device in lower
// case). The receipt's context and submission are never sent. Throws JsonError for a date that
// is not finite.
QJsonObject make(const PasteReceipt &receipt, const std::optional<QString> &originStation,
                 const std::optional<QUuid> &originDeviceId);

// The lower-case SHA-256 of the body's CanonicalJson text.
QString digest(const QJsonObject &body);

}
