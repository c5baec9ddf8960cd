// SPDX-License-Identifier: GPL-3.0-or-later
#include "ControlListing.h"

#include <QuorvantisFoundation/Iso8601.h>
#include <QuorvantisFoundation/Json.h>
#include <QuorvantisFoundation/Uuid.h>
#include <QuorvantisProduct/model/OriginStation.h>
#include <QuorvantisProduct/model/PasteReceipt.h>
#include <QuorvantisProduct/model/RecordingItem.h>

namespace controlListing {

namespace {

// A number the summary can write: a non-finite one fails the conversion, as in the whole record.
ControlValue finite(double number, const QString &key)
{
    // A bare double would be accepted into a ControlValue and fail only when the response is
    // written; this way the error is thrown while the listing is being built.
    return ControlValue::fromJson(json::numberValue(number, key));
}

}

// Works out the next offset from the items actually given: 20 items at offset 40 of 75 give 60,
// and 15 items at offset 60 give 75, which is not below the total, so null ends the paging.
ControlValue page(ControlValue::Array items, qsizetype total, qsizetype offset)
{
    // Computed before the items are moved into the page, since the size of a moved-from list
    // cannot be relied on.
    const qsizetype next = offset + items.size();
    ControlValue::Object page;
    page.insert("items", std::move(items));
    page.insert("total", qint64(total));
    page.insert("offset", qint64(offset));
    page.insert("nextOffset", next < total ? ControlValue(qint64(next)) : ControlValue());
    return page;
}

ControlValue recordingItem(const RecordingItem &item, bool includeText)
{
    if (includeText)
        return ControlValue::encoded(item);
    // These keys are written for every recording. The optional ones below are left out when
    // absent, so a client must test for the key, not for null.
    ControlValue::Object summary {
        { "id", item.id },
        { "title", item.title },
        { "createdAt", formatIso8601(item.createdAt.toDateTime(), FractionalSeconds::Without) },
        { "duration", finite(item.duration, QStringLiteral("duration")) },
        { "isSaved", item.isSaved },
    };
    if (const std::optional<QString> station = OriginStation::validated(item.originStation))
        summary.insert("originStation", *station);
    if (item.originDeviceID)
        summary.insert("originDeviceID", uuidText(*item.originDeviceID));
    if (item.transcriptionState)
        summary.insert("transcriptionState", toString(*item.transcriptionState));
    if (item.hostedTranscriptLimit)
        summary.insert("hostedTranscriptLimit", finite(*item.hostedTranscriptLimit, QStringLiteral("hostedTranscriptLimit")));
    return summary;
}

// Takes the receipt by value, so the texts are dropped from a copy and the caller's receipt stays
// whole.
ControlValue pasteItem(PasteReceipt receipt, bool includeText)
{
    if (!includeText) {
        receipt.context.reset();
        receipt.text.clear();
    }
    return ControlValue::encoded(receipt);
}

}
