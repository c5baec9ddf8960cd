// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "RecordingStartContext.h"

#include <QuorvantisLib/diagnostics/RecordingPipelineTrace.h>
#include <QuorvantisLib/selection/AccessibilitySelectionToken.h>

#include <QString>

#include <memory>
#include <optional>

// What a capture's text carries from the stop to its delivery, on every road there: the
// application it goes to, the selection it may replace, its project, how it is processed and the
// trace its steps are logged under.
struct CaptureContext {
    std::optional<QString> targetAppBundleIdentifier;
    std::optional<qint32> targetAppPid;
    std::shared_ptr<const AccessibilitySelectionToken> selectionToken;
    // The project given to the companion and to delivery.
    std::optional<QString> canonicalProjectId;
    // Handed to delivery as its active project.
    std::optional<QString> displayProjectId;
    std::optional<QString> activeProjectName;
    RecordingProcessingConfiguration processingConfiguration;
    // Trace lines are written only with a trace; its identifier is the recording's.
    std::optional<RecordingPipelineTrace> pipelineTrace;
};
