// SPDX-License-Identifier: GPL-3.0-or-later
#include "CaptureJournalManifest.h"

#include <QuorvantisFoundation/Json.h>
#include <QuorvantisFoundation/Uuid.h>

#include <QJsonDocument>

// Converts a manifest to and from the JSON text kept in manifest.json. encoded() and decoded()
// share their key names only by spelling, so a key renamed in one must be renamed in the other,
// and journals already on disk still carry the old one. decoded() fills a default manifest field
// by field and returns version and committedBytes as read, without comparing them with the current
// version or the size of audio.pcm.
QByteArray CaptureJournalManifest::encoded() const
{
    QJsonObject object{
        {QStringLiteral("version"), version},
        {QStringLiteral("captureID"), captureID},
        {QStringLiteral("createdAt"), json::referenceDateValue(createdAt)},
        {QStringLiteral("language"), language},
        {QStringLiteral("committedBytes"), committedBytes},
        {QStringLiteral("discarded"), discarded},
    };
    if (originStation)
        object.insert(QStringLiteral("originStation"), *originStation);
    if (originDeviceID)
        object.insert(QStringLiteral("originDeviceID"), uuidText(*originDeviceID));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

CaptureJournalManifest CaptureJournalManifest::decoded(const QByteArray &json)
{
    const QJsonObject object = json::parseObject(json);
    CaptureJournalManifest manifest;
    manifest.version = json::requireInteger(object, QStringLiteral("version"));
    manifest.captureID = json::requireString(object, QStringLiteral("captureID"));
    manifest.createdAt = json::requireReferenceDate(object, QStringLiteral("createdAt"));
    manifest.language = json::requireString(object, QStringLiteral("language"));
    // encoded() leaves these two keys out when they are unset, so unlike the others they are not
    // required here.
    manifest.originStation = json::optionalString(object, QStringLiteral("originStation"));
    manifest.originDeviceID = json::optionalUuid(object, QStringLiteral("originDeviceID"));
    manifest.committedBytes = json::requireInteger(object, QStringLiteral("committedBytes"));
    manifest.discarded = json::requireBool(object, QStringLiteral("discarded"));
    return manifest;
}
