// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisLib/capture/CaptureWav.h>
#include <QuorvantisLib/diagnostics/RecordingPipelineTrace.h>
#include <QuorvantisLib/transcription/PCMStreamPipe.h>
#include <QuorvantisLib/transcription/RecordingProvider.h>

#include <QStringList>
#include <QUrl>
#include <qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

// The provider branch of a stop, up to the chosen transcript: stops the recorder and drains the
// capture, ends the session's input, writes the capture's WAV file off the main thread and awaits
// the session's final result. After every wait it asks whether its capture is still current and
// ends quietly when it is not. Its stage lines are collected for the caller to write at once.
class ProviderStopPipeline {
public:
    struct Inputs {
        std::shared_ptr<PCMRecordingSource> recorder;
        std::shared_ptr<PCMStreamPipe> pipe;
        std::shared_ptr<RecordingTranscriptionSession> session;
        RecordingProviderSessionConfiguration configuration;
        std::optional<QString> audioPath;
        ProviderAudioWriter writer;
        RecordingPipelineTrace trace;
    };

    struct Transcript {
        QString rawText;                        // trimmed
        std::optional<QString> processedText;   // trimmed; absent when empty
        QString text;                           // the processed text when there is one, else the raw
        QUrl audioURL;
    };

    // Nothing when the capture stopped being current on the way. Throws the failure the user sees:
    // no audio, a failed WAV write, a failed transcription, or no speech. `onWavWritten` receives
    // the capture's duration in seconds. `lines` gathers the stage lines from the drain on.
    static QCoro::Task<std::optional<Transcript>> run(Inputs inputs, std::function<bool()> isCurrent,
                                                      std::function<void(double durationSeconds)> onWavWritten,
                                                      QStringList &lines);
};
