// SPDX-License-Identifier: GPL-3.0-or-later
#include "TranscriptionRetryEntry.h"

#include <QuorvantisFoundation/Json.h>
#include <QuorvantisFoundation/Uuid.h>

namespace {

// Converts the admission record and the journal entry around it to JSON and back, with one set of
// key names serving both directions. The entry nests the admission as an object of its own, so the
// same admission text can stand in the journal or alone. Optional members are inserted when they
// hold a value, so an absent one leaves no key and reads back as absent, not as an empty string.
void insertPresent(QJsonObject &object, const QString &key, const std::optional<QString> &value)
{
    if (value)
        object.insert(key, *value);
}

// These names are the stored format. Renaming a required one makes fromJson() throw for entries
// already on disk, while renaming an optional one loses its value on reading.
const QString kAttemptId = QStringLiteral("attemptId");
const QString kSourceSHA256 = QStringLiteral("sourceSHA256");
const QString kSourceByteLength = QStringLiteral("sourceByteLength");
const QString kDurationMs = QStringLiteral("durationMs");
const QString kTitle = QStringLiteral("title");
const QString kRecordedAt = QStringLiteral("recordedAt");
const QString kLanguage = QStringLiteral("language");
const QString kProvider = QStringLiteral("provider");
const QString kModel = QStringLiteral("model");
const QString kExpectedRevision = QStringLiteral("expectedRevision");
const QString kIntent = QStringLiteral("intent");

const QString kApi = QStringLiteral("api");
const QString kRecordingId = QStringLiteral("recordingId");
const QString kWavSHA256 = QStringLiteral("wavSHA256");
const QString kAdmission = QStringLiteral("admission");
const QString kSavedAudioFinishTimeoutMs = QStringLiteral("savedAudioFinishTimeoutMs");
const QString kAppliedResultRevision = QStringLiteral("appliedResultRevision");
const QString kTranscriptionRetryEntryOriginStation = QStringLiteral("originStation");
const QString kOriginDeviceID = QStringLiteral("originDeviceID");

} // namespace

QString TranscriptionRetryAdmission::languageOf(const QString &preference)
{
    // The whole word is compared before the cut, because "auto" cut to two characters would become
    // "au". "AUTO" gives "auto", "en-US" gives "en", and an empty preference stays empty.
    const QString automatic = QStringLiteral("auto");
    if (preference.compare(automatic, Qt::CaseInsensitive) == 0)
        return automatic;
    return preference.left(2).toLower();
}

QJsonObject TranscriptionRetryAdmission::toJson() const
{
    // JSON has no notation for NaN or infinity, so the duration passes through a checked
    // conversion. Its exception leaves before an object is returned.
    QJsonObject object{
        {kAttemptId, attemptId},
        {kSourceSHA256, sourceSHA256},
        {kSourceByteLength, sourceByteLength},
        {kDurationMs, json::numberValue(durationMs, kDurationMs)},
        {kTitle, title},
        {kRecordedAt, recordedAt},
        {kLanguage, language},
    };
    insertPresent(object, kProvider, provider);
    insertPresent(object, kModel, model);
    insertPresent(object, kExpectedRevision, expectedRevision);
    insertPresent(object, kIntent, intent);
    return object;
}

TranscriptionRetryAdmission TranscriptionRetryAdmission::fromJson(const QJsonObject &object)
{
    // The initialisers run in the order written, which must be the order of declaration, so the
    // first missing required member is the one that throws.
    return {
        .attemptId = json::requireString(object, kAttemptId),
        .sourceSHA256 = json::requireString(object, kSourceSHA256),
        .sourceByteLength = json::requireInteger(object, kSourceByteLength),
        .durationMs = json::requireDouble(object, kDurationMs),
        .title = json::requireString(object, kTitle),
        .recordedAt = json::requireString(object, kRecordedAt),
        .language = json::requireString(object, kLanguage),
        .provider = json::optionalString(object, kProvider),
        .model = json::optionalString(object, kModel),
        .expectedRevision = json::optionalString(object, kExpectedRevision),
        .intent = json::optionalString(object, kIntent),
    };
}

QJsonObject TranscriptionRetryEntry::toJson() const
{
    QJsonObject object{
        {kApi, api},
        {kRecordingId, recordingId},
        {kWavSHA256, wavSHA256},
        {kAdmission, admission.toJson()},
    };
    // insertPresent() takes only text, so the timeout is tested and inserted as a number here.
    if (savedAudioFinishTimeoutMs)
        object.insert(kSavedAudioFinishTimeoutMs, *savedAudioFinishTimeoutMs);
    insertPresent(object, kAppliedResultRevision, appliedResultRevision);
    insertPresent(object, kTranscriptionRetryEntryOriginStation, originStation);
    // One fixed letter case gives equal identifiers equal text in the file.
    if (originDeviceID)
        object.insert(kOriginDeviceID, uuidText(*originDeviceID, UuidCase::Upper));
    return object;
}

TranscriptionRetryEntry TranscriptionRetryEntry::fromJson(const QJsonObject &object)
{
    // A fault in the nested admission throws out of here too, so no entry comes back half filled.
    return {
        .api = json::requireString(object, kApi),
        .recordingId = json::requireString(object, kRecordingId),
        .wavSHA256 = json::requireString(object, kWavSHA256),
        .admission = TranscriptionRetryAdmission::fromJson(json::requireObject(object, kAdmission)),
        .savedAudioFinishTimeoutMs = json::optionalInteger(object, kSavedAudioFinishTimeoutMs),
        .appliedResultRevision = json::optionalString(object, kAppliedResultRevision),
        .originStation = json::optionalString(object, kTranscriptionRetryEntryOriginStation),
        .originDeviceID = json::optionalUuid(object, kOriginDeviceID),
    };
}
