// SPDX-License-Identifier: GPL-3.0-or-later
#include "TranscriptionRetryEvidence.h"

#include <QuorvantisFoundation/Json.h>

namespace {
// Writes a retry attempt to a JSON object and reads it back, using one set of key names for both
// directions so that they cannot drift apart. Optional fields that are empty are left out instead
// of being written as null, and a missing member reads back as empty.
const QString kAttemptId = QStringLiteral("attemptId");
const QString kRecordingId = QStringLiteral("recordingId");
const QString kState = QStringLiteral("state");
const QString kSourceSHA256 = QStringLiteral("sourceSHA256");
const QString kSourceByteLength = QStringLiteral("sourceByteLength");
const QString kDurationMs = QStringLiteral("durationMs");
const QString kProvider = QStringLiteral("provider");
const QString kModel = QStringLiteral("model");
const QString kIntent = QStringLiteral("intent");
const QString kResultRevision = QStringLiteral("resultRevision");
}

QJsonObject TranscriptionRetryEvidence::toJson() const
{
    // The required members go in together; the duration passes through a checked conversion, so a
    // value that is not finite throws before an object is returned.
    QJsonObject object {
        { kAttemptId, attemptId },
        { kRecordingId, recordingId },
        { kState, state },
        { kSourceSHA256, sourceSHA256 },
        { kSourceByteLength, sourceByteLength },
        { kDurationMs, json::numberValue(durationMs, kDurationMs) },
    };
    // The test is for presence, not content: an empty string that is present is still written.
    if (provider)
        object.insert(kProvider, *provider);
    if (model)
        object.insert(kModel, *model);
    if (intent)
        object.insert(kIntent, *intent);
    if (resultRevision)
        object.insert(kResultRevision, *resultRevision);
    return object;
}

TranscriptionRetryEvidence TranscriptionRetryEvidence::fromJson(const QJsonObject &object)
{
    // Designated initializers must follow the order in which the struct declares its fields, so a
    // field moved there has to move here too.
    return TranscriptionRetryEvidence {
        .attemptId = json::requireString(object, kAttemptId),
        .recordingId = json::requireString(object, kRecordingId),
        .state = json::requireString(object, kState),
        .sourceSHA256 = json::requireString(object, kSourceSHA256),
        .sourceByteLength = json::requireInteger(object, kSourceByteLength),
        .durationMs = json::requireDouble(object, kDurationMs),
        .provider = json::optionalString(object, kProvider),
        .model = json::optionalString(object, kModel),
        .intent = json::optionalString(object, kIntent),
        .resultRevision = json::optionalString(object, kResultRevision),
    };
}
