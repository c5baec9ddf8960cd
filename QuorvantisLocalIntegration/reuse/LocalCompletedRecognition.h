// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisLocalIntegration/preview/LocalPreviewWindow.h>
#include <QuorvantisLocalIntegration/runtime/LocalRecognitionIdentity.h>

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

// A finished preview recognition that covered the capture from its first byte: what it heard, what
// it produced and the identity it ran under. At finish it stands in for a fresh run only when the
// final WAV carries exactly that audio and nothing about the recognizer changed.
struct LocalCompletedRecognition {
    static constexpr qint64 kMaximumPCMBytes = 960000; // 20 s of capture PCM
    static constexpr qint64 kWAVHeaderBytes = 44;

    qint64 pcmBytes = 0;
    QByteArray pcmSHA256; // 32 bytes
    QString text;         // as the recognizer produced it
    LocalRecognitionIdentity identity;

    // A record of `snapshot` recognized as `text` under `identity`; nothing unless the snapshot
    // starts at the capture's first byte with 1 to 960,000 even bytes and the text holds more than
    // white space within 262,144 UTF-8 bytes.
    static std::optional<LocalCompletedRecognition> make(const LocalPreviewWindow::Snapshot &snapshot,
                                                         const QString &text,
                                                         const LocalRecognitionIdentity &identity);

    // Whether the final WAV at `audioURL` holds exactly the PCM recognized, with the same settings
    // and unchanged runtime files. Settings, PCM length and PCM digest are compared before any
    // runtime file is hashed. Only the check's own error is thrown.
    bool matches(const QUrl &audioURL, const LocalWhisperConfiguration &configuration, const QString &language,
                 const LocalRecognitionFile::CancellationCheck &cancellationCheck) const;

private:
    // The PCM of a final WAV of exactly the capture's layout: a 16-byte format block of 24 kHz mono
    // 16-bit PCM, then the data chunk to the end of the file, an even length.
    // LocalTranscriptionError::audio for anything else.
    static QByteArray readCompletePCM(const QUrl &audioURL);
};
