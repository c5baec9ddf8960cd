// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordingSubmission.h"

#include <QuorvantisFoundation/Json.h>

#include <array>
#include <utility>

namespace {
// Turns a submit key and the outcome of its submission into a JSON object with two members, and
// back. One table per enum pairs values with strings, and two templates search either table, so
// the public functions only choose the table. Writing relies on every value having a row, while
// reading checks each string and throws JsonError for an unknown one.
constexpr std::array<std::pair<RecordingSubmitKey, const char *>, 2> kKeys { {
    { RecordingSubmitKey::enter, "enter" },
    { RecordingSubmitKey::commandEnter, "commandEnter" },
} };

// These strings are what toJson writes: after renaming one, fromJson refuses objects that carry
// the old spelling.
constexpr std::array<std::pair<RecordingSubmissionOutcome, const char *>, 5> kOutcomes { {
    { RecordingSubmissionOutcome::keyPosted, "keyPosted" },
    { RecordingSubmissionOutcome::skippedUnverified, "skippedUnverified" },
    { RecordingSubmissionOutcome::skippedTargetChanged, "skippedTargetChanged" },
    { RecordingSubmissionOutcome::cancelled, "cancelled" },
    { RecordingSubmissionOutcome::failed, "failed" },
} };

// The row count is deduced from the table, so one function serves tables of any length. Passing a
// table of one enum with a value of the other does not compile.
template <typename Value, std::size_t count>
QString rawValueOf(const std::array<std::pair<Value, const char *>, count> &table, Value value)
{
    for (const auto &[candidate, raw] : table) {
        if (candidate == value)
            return QString::fromLatin1(raw);
    }
    // Reached only by a value that has no row, which is undefined behaviour.
    Q_UNREACHABLE();
}

// The reverse search. It compares whole strings including case, so "Enter" finds nothing, and
// leaves it to the caller whether that is an error.
template <typename Value, std::size_t count>
std::optional<Value> valueOf(const std::array<std::pair<Value, const char *>, count> &table, const QString &rawValue)
{
    for (const auto &[value, raw] : table) {
        if (rawValue == QLatin1String(raw))
            return value;
    }
    return std::nullopt;
}

// Both names are shared by toJson and fromJson, so the two cannot disagree on a member.
const QString kKeyMember = QStringLiteral("key");
const QString kOutcomeMember = QStringLiteral("outcome");
}

// The order is that of the table rows, enter before commandEnter; moving a row changes the result.
QList<RecordingSubmitKey> allRecordingSubmitKeys()
{
    QList<RecordingSubmitKey> keys;
    for (const auto &[key, raw] : kKeys)
        keys.append(key);
    return keys;
}

QString toString(RecordingSubmitKey key)
{
    return rawValueOf(kKeys, key);
}

std::optional<RecordingSubmitKey> recordingSubmitKeyFromString(const QString &rawValue)
{
    return valueOf(kKeys, rawValue);
}

QString toString(RecordingSubmissionOutcome outcome)
{
    return rawValueOf(kOutcomes, outcome);
}

std::optional<RecordingSubmissionOutcome> recordingSubmissionOutcomeFromString(const QString &rawValue)
{
    return valueOf(kOutcomes, rawValue);
}

QJsonObject RecordingSubmission::toJson() const
{
    return QJsonObject { { kKeyMember, toString(key) }, { kOutcomeMember, toString(outcome) } };
}

// Reads and checks the key before the outcome, so an object with two unknown strings reports the
// key. Members other than these two are ignored, and the result is built only once both have been
// recognised.
RecordingSubmission RecordingSubmission::fromJson(const QJsonObject &object)
{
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
