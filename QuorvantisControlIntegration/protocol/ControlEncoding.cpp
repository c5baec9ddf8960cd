// SPDX-License-Identifier: GPL-3.0-or-later
// The wire form of the product records: each record's own JSON form, dates as internet date-time.
#include "ControlValue.h"

#include <QuorvantisFoundation/Iso8601.h>
#include <QuorvantisProduct/account/AuthenticationHandoffStatus.h>
#include <QuorvantisProduct/hosted/HostedProviderCatalog.h>
#include <QuorvantisProduct/model/PasteReceipt.h>
#include <QuorvantisProduct/model/ProductPreferences.h>
#include <QuorvantisProduct/model/RecordingItem.h>
#include <QuorvantisProduct/model/TranscriptionRetryEvidence.h>

namespace {

ControlValue withWireDate(QJsonObject object, const ReferenceDate &createdAt)
{
    object.insert(QStringLiteral("createdAt"), formatIso8601(createdAt.toDateTime(), FractionalSeconds::Without));
    return ControlValue::fromJson(object);
}

}

ControlValue ControlValue::encoded(const RecordingItem &item)
{
    return withWireDate(item.toJson(), item.createdAt);
}

ControlValue ControlValue::encoded(const PasteReceipt &receipt)
{
    return withWireDate(receipt.toJson(), receipt.createdAt);
}

ControlValue ControlValue::encoded(const ProductPreferences &preferences)
{
    return fromJson(preferences.toJson());
}

ControlValue ControlValue::encoded(const TranscriptionRetryEvidence &evidence)
{
    return fromJson(evidence.toJson());
}

ControlValue ControlValue::encoded(const HostedProviderCatalog &catalog)
{
    return fromJson(catalog.toJson());
}

ControlValue ControlValue::encoded(const AuthenticationHandoffStatus &status)
{
    return fromJson(status.toJson(AuthenticationHandoffStatus::DateForm::iso8601));
}
