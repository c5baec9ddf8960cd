// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordingSubmission.h"

#include <QuorvantisFoundation/Json.h>
#include <QuorvantisFoundation/RawValues.h>

namespace {
// Converts the submit key, the submit outcome and the record that pairs them to and from their
// stored form. Each enum has one table for both directions, and the two writers and the reader
// share the member names, so all of them agree on the format. Changing a raw string or a member
// name would make records already stored fail to parse.
constexpr RawValueTable<RecordingSubmitKey, 2> kKeys { {
    { RecordingSubmitKey::enter, "enter" },
    { RecordingSubmitKey::commandEnter, "commandEnter" },
} };

constexpr RawValueTable<RecordingSubmissionOutcome, 5> kOutcomes { {
    { RecordingSubmissionOutcome::keyPosted, "keyPosted" },
    { RecordingSubmissionOutcome::skippedUnverified, "skippedUnverified" },
    { RecordingSubmissionOutcome::skippedTargetChanged, "skippedTargetChanged" },
    { RecordingSubmissionOutcome::cancelled, "cancelled" },
    { RecordingSubmissionOutcome::failed, "failed" },
} };

const QString kKeyMember = QStringLiteral("key");
const QString kOutcomeMember = QStringLiteral("outcome");
}

QList<RecordingSubmitKey> allRecordingSubmitKeys()
{
    return casesOf(kKeys);
}

QString toString(RecordingSubmitKey key)
{
    return rawValueOf(kKeys, key);
}

std::optional<RecordingSubmitKey> recordingSubmitKeyFromString(const QString &rawValue)
{
    return valueOfRaw(kKeys, rawValue);
}

QString toString(RecordingSubmissionOutcome outcome)
{
    return rawValueOf(kOutcomes, outcome);
}

std::optional<RecordingSubmissionOutcome> recordingSubmissionOutcomeFromString(const QString &rawValue)
{
    return valueOfRaw(kOutcomes, rawValue);
}

QJsonObject RecordingSubmission::toJson() const
{
    return QJsonObject { { kKeyMember, toString(key) }, { kOutcomeMember, toString(outcome) } };
}

void RecordingSubmission::writeJson(json::Writer &writer) const
{
    // Writes key before outcome, which is also the sorted order a QJsonObject keeps, so both forms
    // match. A member added here has to be added to toJson() and fromJson() as well.
    writer.beginObject();
    writer.key(kKeyMember);
    writer.text(toString(key));
    writer.key(kOutcomeMember);
    writer.text(toString(outcome));
    writer.endObject();
}

RecordingSubmission RecordingSubmission::fromJson(const QJsonObject &object)
{
    // The key is checked in full before the outcome, so an object with two bad members reports the
    // key. The struct's default values are not used as a fallback: {"key": "enter"} alone throws.
    const QString keyText = json::requireString(object, kKeyMember);
    const std::optional<RecordingSubmitKey> key = recordingSubmitKeyFromString(keyText);
    if (!key)
        throw JsonError(QStringLiteral("unknown submit key \"%1\"").arg(keyText));
    const QString outcomeText = json::requireString(object, kOutcomeMember);
    const std::optional<RecordingSubmissionOutcome> outcome = recordingSubmissionOutcomeFromString(outcomeText);
    if (!outcome)
        throw JsonError(QStringLiteral("unknown submit outcome \"%1\"").arg(outcomeText));
    return RecordingSubmission { *key, *outcome };
}
