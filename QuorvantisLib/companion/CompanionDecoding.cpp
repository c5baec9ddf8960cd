// SPDX-License-Identifier: GPL-3.0-or-later
#include "CompanionDecoding.h"

#include "JsonCandidates.h"
#include "QuorvantisCLIFailure.h"

#include <QuorvantisLib/diagnostics/NativeAppLog.h>

#include <QuorvantisFoundation/Json.h>

namespace QuorvantisCLI {
// Reads typed values out of companion output that may mix JSON with other text. The header's
// decode template hands a read function to decodeLastCandidate, which offers it one JSON text
// after another; a read that throws moves the search on to the next candidate, and one that
// returns ends it.
CanonicalProject Decodable<CanonicalProject>::read(const QByteArray &json)
{
    return CanonicalProject::fromJson(json::parseObject(json));
}

Recording Decodable<Recording>::read(const QByteArray &json)
{
    return Recording::fromJson(json::parseObject(json));
}

QList<Recording> Decodable<QList<Recording>>::read(const QByteArray &json)
{
    QList<Recording> recordings;
    // An element that fails to decode abandons the whole list, so the caller gets every recording
    // or an error; an empty array gives an empty list.
    for (const QJsonObject &object : json::requireObjectElements(json::parseArray(json), QStringLiteral("recordings")))
        recordings.append(Recording::fromJson(object));
    return recordings;
}

RecordingStats Decodable<RecordingStats>::read(const QByteArray &json)
{
    return RecordingStats::fromJson(json::parseObject(json));
}

void decodeLastCandidate(const QString &output, const QString &home, const QString &typeName,
                         const std::function<void(const QByteArray &json)> &read)
{
    const JsonCandidates candidates = jsonCandidates(output);
    if (candidates.stoppedAtBudget)
        NativeAppLog::write(QStringLiteral("json candidate search stopped at its budget"), home);
    if (candidates.texts.isEmpty())
        throw Failure(QStringLiteral("No JSON in CLI output"));
    QString lastError = QStringLiteral("invalid JSON");
    for (auto candidate = candidates.texts.crbegin(); candidate != candidates.texts.crend(); ++candidate) {
        try {
            read(candidate->toUtf8());
            return;
        } catch (const UserFacingError &error) {
            // The search runs backwards, so the error left for the final message belongs to the
            // earliest candidate in the output.
            lastError = error.description();
        }
    }
    throw Failure(QStringLiteral("Failed to decode ") + typeName + QStringLiteral(": ") + lastError);
}
}
