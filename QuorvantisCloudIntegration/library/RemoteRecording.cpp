// SPDX-License-Identifier: GPL-3.0-or-later
#include "RemoteRecording.h"

#include "HostedPageDate.h"

#include <QuorvantisFoundation/Json.h>

// Reads one recording of a hosted page into plain values, along with where it was made.
// RemoteRecording::fromJson takes the members in turn and passes a provenance object, if there is
// one, to this method; an error in either ends the read with no recording returned.
RemoteRecording::Provenance RemoteRecording::Provenance::fromJson(const QJsonObject &object)
{
    Provenance provenance;
    provenance.originStation = json::optionalString(object, QStringLiteral("originStation"));
    provenance.originDeviceId = json::optionalUuid(object, QStringLiteral("originDeviceId"));
    return provenance;
}

RemoteRecording RemoteRecording::fromJson(const QJsonObject &object)
{
    RemoteRecording recording;
    recording.id = json::requireString(object, QStringLiteral("id"));
    recording.title = json::requireString(object, QStringLiteral("title"));
    recording.titleState = json::optionalString(object, QStringLiteral("titleState"));
    recording.createdAt = hostedPageDate(object, QStringLiteral("createdAt"));
    // The number is kept as sent, fractions included, with no range check here.
    recording.durationMs = json::requireDouble(object, QStringLiteral("durationMs"));
    recording.transcript = json::requireString(object, QStringLiteral("transcript"));
    // An empty provenance object still gives a Provenance, with both members empty, which does not
    // compare equal to having none.
    if (const std::optional<QJsonObject> provenance = json::optionalObject(object, QStringLiteral("provenance")))
        recording.provenance = Provenance::fromJson(*provenance);
    return recording;
}
