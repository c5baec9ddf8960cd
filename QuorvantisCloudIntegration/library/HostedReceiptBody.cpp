// SPDX-License-Identifier: GPL-3.0-or-later
#include "HostedReceiptBody.h"

#include "CanonicalJson.h"

#include <QuorvantisFoundation/Iso8601.h>
#include <QuorvantisFoundation/Json.h>
#include <QuorvantisFoundation/Sha256.h>
#include <QuorvantisFoundation/Uuid.h>

#include <cmath>

// Turns a paste receipt into the JSON object to be sent, and hashes that object's canonical text.
// The digest covers every member of the body, so the same receipt built with another origin
// station or device gets another digest.
QJsonObject HostedReceiptBody::make(const PasteReceipt &receipt, const std::optional<QString> &originStation,
                                    const std::optional<QUuid> &originDeviceId)
{
    // Checked before the conversion to a QDateTime below, which has no value for NaN or infinity.
    if (!std::isfinite(receipt.createdAt.secondsSinceReferenceDate))
        throw JsonError(QStringLiteral("The paste receipt's date is not a finite number."));
    QJsonObject body{
        {QStringLiteral("id"), receipt.id},
        {QStringLiteral("text"), receipt.text},
        {QStringLiteral("status"), toString(receipt.delivery)},
        {QStringLiteral("occurredAt"), formatIso8601(receipt.createdAt.toDateTime(), FractionalSeconds::Without)},
        {QStringLiteral("destinationAppName"), receipt.destination},
    };
    // An absent value leaves its member out instead of sending null, and so changes the digest
    // too.
    if (receipt.recordingID)
        body.insert(QStringLiteral("recordingId"), *receipt.recordingID);
    if (receipt.bundleIdentifier)
        body.insert(QStringLiteral("destinationAppId"), *receipt.bundleIdentifier);
    if (originStation)
        body.insert(QStringLiteral("originStation"), *originStation);
    if (originDeviceId)
        body.insert(QStringLiteral("originDeviceId"), uuidText(*originDeviceId, UuidCase::Lower));
    return body;
}

// Hashing the canonical text makes the digest depend on the body's content, not on the order of
// insertion in make.
QString HostedReceiptBody::digest(const QJsonObject &body)
{
    return sha256Hex(CanonicalJson::serialized(body));
}
