// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "RecordingStartContext.h"

#include <QuorvantisLib/diagnostics/RecordingPipelineTrace.h>
#include <QuorvantisLib/selection/AccessibilitySelectionToken.h>

#include <QString>

#include <memory>
#include <optional>

// One companion transcription of a capture's WAV file. With `deliverResult` the outcome is
// delivered (or the pipeline fails); without it the text was pasted before and only the status
// of `backgroundRecoveryGeneration`, when given, tells whether the recording was stored.
struct FallbackTranscription {
    QString audioPath;
    std::optional<QString> targetAppBundleIdentifier;
    std::optional<qint32> targetAppPid;
    std::shared_ptr<const AccessibilitySelectionToken> selectionToken;
    // The project given to the companion and to delivery.
    std::optional<QString> canonicalProjectId;
    // Handed to delivery as its active project.
    std::optional<QString> displayProjectId;
    std::optional<QString> activeProjectName;
    RecordingProcessingConfiguration processingConfiguration;
    // What is delivered when the companion gives no text.
    std::optional<QString> realtimeText;
    // Trace lines are written only with a trace; its identifier is the recording's.
    std::optional<RecordingPipelineTrace> pipelineTrace;
    std::optional<quint64> pipelineGeneration;
    bool deliverResult = true;
    std::optional<quint64> backgroundRecoveryGeneration;
};
