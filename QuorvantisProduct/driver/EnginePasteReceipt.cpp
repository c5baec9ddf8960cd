// SPDX-License-Identifier: GPL-3.0-or-later
#include "EnginePasteReceipt.h"

#include <QuorvantisFoundation/Uuid.h>
#include <QuorvantisProduct/model/OriginStation.h>

namespace {

// Verification outranks the reported status: a verified paste is confirmed even if its status says
// notDelivered. Unverified, notDelivered gives failed, and any other status gives attempted.
PasteDelivery deliveryOf(const RecentPaste &paste)
{
    if (paste.verified)
        return PasteDelivery::confirmed;
    return paste.deliveryStatus == RecentPasteDeliveryStatus::notDelivered ? PasteDelivery::failed
                                                                           : PasteDelivery::attempted;
}

} // namespace

PasteReceipt enginePasteReceipt(const RecentPaste &paste, bool retainText, const PasteOrigin &origin)
{
    // An empty location is recorded as no context rather than as an empty string. Leaving out the
    // text does not affect the other fields, so the receipt still shows where and when the paste
    // went.
    return PasteReceipt{
        .id = uuidText(paste.id),
        .recordingID = paste.captureID,
        .destination = paste.appName,
        .bundleIdentifier = paste.bundleIdentifier,
        .context = paste.location.isEmpty() ? std::nullopt : std::optional(paste.location),
        .text = retainText ? paste.text : QString(),
        .createdAt = ReferenceDate::fromDateTime(paste.timestamp),
        .delivery = deliveryOf(paste),
        .submission = paste.submission,
        .originStation = OriginStation::validated(origin.station),
        .originDeviceID = origin.deviceID,
    };
}
