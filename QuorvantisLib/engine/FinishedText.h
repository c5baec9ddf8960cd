// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "RecordingStartContext.h"

#include <QuorvantisLib/diagnostics/RecordingPipelineTrace.h>
#include <QuorvantisLib/selection/AccessibilitySelectionToken.h>

#include <QString>

#include <functional>
#include <memory>
#include <optional>

// A standalone capture's final text on its way to the user, with the capture's values.
struct FinishedText {
    QString text;
    QString rawTranscript;
    std::optional<QString> targetAppBundleIdentifier;
    std::optional<qint32> targetAppPid;
    std::shared_ptr<const AccessibilitySelectionToken> selectionToken;
    std::optional<QString> canonicalProjectId;
    std::optional<QString> activeProjectId;
    std::optional<QString> activeProjectName;
    RecordingProcessingConfiguration processingConfiguration;
    std::optional<RecordingPipelineTrace> pipelineTrace;
    std::optional<quint64> pipelineGeneration;
    // Runs exactly once on every road, also when the delivery is dropped.
    std::function<void()> deliveryCompleted;
};
