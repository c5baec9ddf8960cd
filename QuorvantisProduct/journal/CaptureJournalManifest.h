// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/ReferenceDate.h>

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <optional>

// What a capture journal's manifest.json says about its audio.pcm: whose capture it is and how
// many leading bytes are known to be on stable storage.
struct CaptureJournalManifest {
    static constexpr qint64 kCurrentVersion = 1;

    qint64 version = kCurrentVersion;
    QString captureID;   // the engine's capture id, as the engine passed it
    ReferenceDate createdAt;
    QString language;
    std::optional<QString> originStation;
    std::optional<QUuid> originDeviceID;
    qint64 committedBytes = 0;
    bool discarded = false;

    // One compact JSON object; absent optional fields are left out.
    QByteArray encoded() const;

    // Keys in any order, unknown keys ignored, a value of the wrong type refused (JsonError).
    static CaptureJournalManifest decoded(const QByteArray &json);

    bool operator==(const CaptureJournalManifest &) const = default;
};
