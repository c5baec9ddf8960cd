// SPDX-License-Identifier: GPL-3.0-or-later
#include "ReceiptAdmission.h"

#include <QuorvantisFoundation/Json.h>
#include <QuorvantisFoundation/Uuid.h>

namespace {

// Converts one receipt admission to and from JSON under names shared by both directions; an origin
// member without a value is left out and reads back as empty.
const QString kOriginStation = QStringLiteral("originStation");
const QString kOriginDeviceId = QStringLiteral("originDeviceId");
const QString kBodySHA256 = QStringLiteral("bodySHA256");

} // namespace

// Writes a whole object, so the caller must have written its key first, as the outbox's writeMap
// does.
void ReceiptAdmission::writeJson(json::Writer &writer) const
{
    // The members by name, as every document of ours orders them.
    writer.beginObject();
    writer.key(kBodySHA256);
    writer.text(bodySHA256);
    if (originDeviceId) {
        writer.key(kOriginDeviceId);
        writer.text(uuidText(*originDeviceId));
    }
    if (originStation) {
        writer.key(kOriginStation);
        writer.text(*originStation);
    }
    writer.endObject();
}
ReceiptAdmission ReceiptAdmission::fromJson(const QJsonObject &object)
{
    // The initialisers must keep the order of the struct's fields, and they are evaluated in it:
    // with several bad members, originStation is reported first.
    return {
        .originStation = json::optionalString(object, kOriginStation),
        .originDeviceId = json::optionalUuid(object, kOriginDeviceId),
        .bodySHA256 = json::requireString(object, kBodySHA256),
    };
}
