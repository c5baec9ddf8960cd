// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisLocalIntegration/process/LocalProcessRunner.h>
#include <QuorvantisLocalIntegration/provider/LocalWhisperConfiguration.h>

#include <QByteArray>
#include <QString>

#include <memory>

class LocalTimingTrace;
class SandboxedProcessLauncher;

// One live-preview round's recognizer run: the round's capture PCM written as a WAV in a private
// folder "preview-<UUID>" of the working folder, converted to 16 kHz, recognized by a sandboxed
// run through a runner of the preview's own, and read back. The folder is removed whatever
// happened. Blocks its thread; one round at a time.
class LocalPreviewRecognizer {
public:
    // A round never runs longer than this, whatever the configuration allows the final run.
    static constexpr double kMaximumRoundSeconds = 15;
    static constexpr int kMaximumWAVSeconds = 30;

    LocalPreviewRecognizer(LocalWhisperConfiguration configuration, QString language,
                           std::shared_ptr<SandboxedProcessLauncher> launcher, std::shared_ptr<LocalTimingTrace> timing);
    LocalPreviewRecognizer(const LocalPreviewRecognizer &) = delete;
    LocalPreviewRecognizer &operator=(const LocalPreviewRecognizer &) = delete;

    // The round's text. Throws what the folder, the WAV writer, the converter, the runner and the
    // reader throw; an empty transcript is LocalTranscriptionError::output.
    QString recognize(const QByteArray &pcm);

    // From any thread: kills the running child with its group; no later round runs.
    void cancel() { m_runner.cancel(); }

private:
    void record(LocalTimingTrace::Stage stage) const;

    const LocalWhisperConfiguration m_configuration;
    const QString m_language;
    const std::shared_ptr<SandboxedProcessLauncher> m_launcher; // outlives the runner
    const std::shared_ptr<LocalTimingTrace> m_timing;           // may be null
    LocalProcessRunner m_runner;
};
