// SPDX-License-Identifier: GPL-3.0-or-later
#include "ReceiptAdmission.h"

#include <QuorvantisFoundation/Json.h>
#include <QuorvantisFoundation/Uuid.h>

namespace {

const QString kOriginStation = QStringLiteral("originStation");
const QString kOriginDeviceId = QStringLiteral("originDeviceId");
const QString kBodySHA256 = QStringLiteral("bodySHA256");

} // namespace

QJsonObject ReceiptAdmission::toJson() const
{
    QJsonObject object{{kBodySHA256, bodySHA256}};
    if (originStation)
        object.insert(kOriginStation, *originStation);
    if (originDeviceId)
        object.insert(kOriginDeviceId, uuidText(*originDeviceId));
    return object;
}

ReceiptAdmission ReceiptAdmission::fromJson(const QJsonObject &object)
{
    return {
        .originStation = json::optionalString(object, kOriginStation),
        .originDeviceId = json::optionalUuid(object, kOriginDeviceId),
        .bodySHA256 = json::requireString(object, kBodySHA256),
    };
}
