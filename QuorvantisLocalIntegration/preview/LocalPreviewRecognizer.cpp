// SPDX-License-Identifier: GPL-3.0-or-later
#include "LocalPreviewRecognizer.h"

#include <QuorvantisFoundation/SecureFiles.h>
#include <QuorvantisFoundation/Uuid.h>
#include <QuorvantisLocalIntegration/audio/LocalWAVConverter.h>
#include <QuorvantisLocalIntegration/process/LocalRunFolders.h>
#include <QuorvantisLocalIntegration/session/LocalWhisperSession.h>

#include <QScopeGuard>

#include <algorithm>

// Turns a round's PCM into text through files in a folder of its own: capture.wav, then input.wav,
// then transcript.txt, each step reading what the one before it wrote. The runner is built from
// the launcher member, since the parameter is already moved from, so that member has to be
// declared ahead of the runner. Configuration and language stay fixed for all rounds, and a cancel
// goes straight to the runner.
LocalPreviewRecognizer::LocalPreviewRecognizer(LocalWhisperConfiguration configuration, QString language,
                                               std::shared_ptr<SandboxedProcessLauncher> launcher,
                                               std::shared_ptr<LocalTimingTrace> timing)
    : m_configuration(std::move(configuration))
    , m_language(std::move(language))
    , m_launcher(std::move(launcher))
    , m_timing(std::move(timing))
    , m_runner(*m_launcher)
{
}

QString LocalPreviewRecognizer::recognize(const QByteArray &pcm)
{
    const QString folder = m_configuration.workingDirectory.toLocalFile() + QStringLiteral("/preview-") + newUuidText();
    ensurePrivateDirectory(folder);
    // Set up before the first file is written, so that a throw from any later step still removes
    // the folder.
    const auto removeFolder = qScopeGuard([&folder] { local_run_folders::remove(folder); });

    const QString capture = folder + QStringLiteral("/capture.wav");
    const QString input = folder + QStringLiteral("/input.wav");
    record(LocalTimingTrace::Stage::previewConversionStarted);
    LocalWAVConverter::writePCM(pcm, QUrl::fromLocalFile(capture), kMaximumWAVSeconds);
    LocalWAVConverter::convert(QUrl::fromLocalFile(capture), QUrl::fromLocalFile(input));
    record(LocalTimingTrace::Stage::previewConversionFinished);

    const QString transcript = folder + QStringLiteral("/transcript.txt");
    // The smaller time limit wins: a configured timeout of 60 s becomes 15 s here, while one of 10
    // s stays 10 s.
    m_runner.run({.executable = m_configuration.executableURL.toLocalFile(),
                  .arguments = LocalWhisperSession::arguments(m_configuration, input, folder + QStringLiteral("/transcript"),
                                                              m_language),
                  .directory = folder,
                  .timeout = std::chrono::duration<double>(std::min(m_configuration.timeout, kMaximumRoundSeconds)),
                  .outputFile = transcript,
                  .timing = m_timing,
                  .preview = true,
                  .useGPU = m_configuration.useGPU});
    return LocalProcessRunner::readTranscript(transcript, LocalTranscriptionError(LocalTranscriptionError::Case::output));
}

void LocalPreviewRecognizer::record(LocalTimingTrace::Stage stage) const
{
    if (m_timing)
        m_timing->record(stage, 0);
}
