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
    // A recording's texts can each be a megabyte, and Qt's JSON form would copy and convert every
    // one of them on the main thread. The record goes through it without them; they join its
    // members as they are, shared, and only the answer's writer, on its own thread, reads them.
    RecordingItem outline = item;
    for (TranscriptSegment &segment : outline.segments)
        segment.text.clear();
    if (outline.rawText)
        outline.rawText->clear();
    if (outline.previousTranscripts)
        outline.previousTranscripts->fill(QString());
    ControlValue encoded = withWireDate(outline.toJson(), item.createdAt);
    Object &record = std::get<Object>(encoded.m_value);
    Array &segments = std::get<Array>(record[QStringLiteral("segments")].m_value);
    for (qsizetype index = 0; index < segments.size(); ++index)
        std::get<Object>(segments[index].m_value)[QStringLiteral("text")] = item.segments.at(index).text;
    if (item.rawText)
        record[QStringLiteral("rawText")] = *item.rawText;
    if (item.previousTranscripts) {
        Array &previous = std::get<Array>(record[QStringLiteral("previousTranscripts")].m_value);
        for (qsizetype index = 0; index < previous.size(); ++index)
            previous[index] = item.previousTranscripts->at(index);
    }
    return encoded;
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
