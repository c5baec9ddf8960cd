// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

// The service's description of one recording's stored audio, as its audio resource answers it.
// Only read, never written; unknown keys are ignored.
struct CloudAudioMetadata {
    // The stored encoding; every member is required when the object is there.
    struct Format {
        QString encoding;
        qint64 sampleRate = 0;
        qint64 channels = 0;
        qint64 bitsPerSample = 0;
    };

    // What a usable answer promises of the stored file.
    struct Verified {
        qint64 length = 0;
        // Lower-case hexadecimal SHA-256 of the whole file.
        QString hash;
    };

    QString state;
    // The service's explanation of the state, kept as it came.
    std::optional<QString> reason;
    std::optional<Format> format;
    std::optional<qint64> byteLength;
    std::optional<qint64> pcmBytes;
    std::optional<double> durationMs;
    std::optional<QString> sha256;
    std::optional<QString> expiresAt;

    // Throws JsonError for a body that is not such a document.
    static CloudAudioMetadata decode(const QByteArray &body);

    // The stored file's length and digest once the state, the format, the lengths, the duration,
    // the digest and the expiry (strictly after `now`) have all passed. Throws ProductError with
    // the sentence of the first check that fails.
    Verified validated(const QDateTime &now) const;
};
