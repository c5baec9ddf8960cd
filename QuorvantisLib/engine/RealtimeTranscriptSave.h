// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "RecordingStartContext.h"

#include <QuorvantisLib/companion/CLIRunner.h>
#include <QuorvantisLib/diagnostics/RecordingPipelineTrace.h>

#include <QByteArray>
#include <QString>

#include <optional>

// What the companion's "save-text" of a fast-path transcript is given: the capture's values,
// copied, so that the save may run after the engine has moved on to another capture.
struct RealtimeTranscriptSave {
    QString text;
    // Where the capture's WAV file is written before the run, when there is PCM.
    std::optional<QString> audioPath;
    QByteArray pcmData;
    qint64 durationMs = 0;
    // The project the companion files the recording under.
    std::optional<QString> activeProjectId;
    RecordingProcessingConfiguration processingConfiguration;
    // Passed as the caller normalised it, spaces and all, unless it is blank.
    QString language;
    QString recordingId;
    // The companion's home and the home of every log line.
    QString homePath;
    RecordingPipelineTrace pipelineTrace;
    // Where the run finds the companion; the installed application's when left empty.
    CLIRunner::RunServices companionServices;
};
