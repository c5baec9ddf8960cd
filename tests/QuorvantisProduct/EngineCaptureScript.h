// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/SharedTask.h>
#include <QuorvantisFoundation/Uuid.h>
#include <QuorvantisLib/capture/CaptureWav.h>
#include <QuorvantisLib/transcription/RecordingProvider.h>

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <memory>

// Plays the recording engine's part towards a transcription provider for one capture, in the
// engine's order: makeSession, `chunks` appends of 4,800 bytes (a tenth of a second each),
// inputEnded, the capture's WAV written into the engine's audio folder of the Library, finish.
class EngineCaptureScript {
public:
    static constexpr qsizetype kChunkBytes = 4800;

    explicit EngineCaptureScript(QString libraryFolder, int chunks = 10)
        : m_libraryFolder(std::move(libraryFolder))
        , m_chunks(chunks)
    {
    }

    const QString captureID = newUuidText();

    QString audioPath() const
    {
        return m_libraryFolder + QStringLiteral("/core-home/.tavro/quorvantis/audio/recording-") + captureID
            + QStringLiteral(".wav");
    }

    RecordingTranscriptionRequest request() const
    {
        return {.captureID = captureID,
                .audioURL = QUrl::fromLocalFile(audioPath()),
                .duration = std::chrono::duration<double>(double(pcm().size()) / 48000),
                .language = QStringLiteral("en")};
    }

    // The session made and the audio appended, as while the engine records.
    void record(RecordingTranscriptionProvider &provider)
    {
        session = provider.makeSession({.captureID = captureID, .language = QStringLiteral("en")}, {});
        for (int chunk = 0; chunk < m_chunks; ++chunk)
            session->appendPCM(pcm().mid(chunk * kChunkBytes, kChunkBytes));
    }

    // The input ended and the WAV written, as when the engine stops.
    void end()
    {
        session->inputEnded();
        writeCaptureWav(pcm(), QUrl::fromLocalFile(audioPath()));
    }

    // The session finishing, as the engine awaits it.
    SharedTask<RecordingProviderResult> finish() const { return SharedTask<RecordingProviderResult>(session->finish(request())); }

    SharedTask<RecordingProviderResult> run(RecordingTranscriptionProvider &provider)
    {
        record(provider);
        end();
        return finish();
    }

    // The capture's audio: a byte ramp, so every chunk differs.
    QByteArray pcm() const
    {
        QByteArray bytes(m_chunks * kChunkBytes, Qt::Uninitialized);
        for (qsizetype index = 0; index < bytes.size(); ++index)
            bytes[index] = char(index % 251);
        return bytes;
    }

    std::shared_ptr<RecordingTranscriptionSession> session;

private:
    const QString m_libraryFolder;
    const int m_chunks;
};
