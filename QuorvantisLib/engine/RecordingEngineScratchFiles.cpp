// SPDX-License-Identifier: GPL-3.0-or-later
// The files the standalone pipeline hands the companion: a fast-path transcript, and the WAV that
// a recovery transcribes.
#include "RecordingEngine.h"

#include <QuorvantisLib/capture/CaptureWav.h>

#include <QuorvantisFoundation/SecureFiles.h>
#include <QuorvantisFoundation/Uuid.h>

#include <QFileInfo>

// The transcript holds the user's words: its folder and the file are private.
QString RecordingEngine::writeTemporaryTranscript(const QString &text, const QString &homePath)
{
    const QString folder = homePath + QStringLiteral("/.tavro/quorvantis/tmp");
    ensurePrivateDirectory(folder);
    const QString path = folder + QStringLiteral("/realtime-") + newUuidText(UuidCase::Upper) + QStringLiteral(".txt");
    writeAtomically(path, text.toUtf8());
    return path;
}

std::optional<QString> RecordingEngine::ensureBackgroundRecoveryAudio(const std::optional<QString> &audioPath,
                                                                      const QByteArray &pcmData)
{
    if (!audioPath)
        return std::nullopt;
    if (QFileInfo::exists(*audioPath))
        return audioPath;
    if (pcmData.isEmpty())
        return std::nullopt;
    try {
        writeWAV(pcmData, 24000, 1, 16, *audioPath);
    } catch (const std::exception &) {
        // The caller only learns that no audio is available.
        return std::nullopt;
    }
    return audioPath;
}
