// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "RecordingStartContext.h"

#include <QuorvantisLib/diagnostics/RecordingPipelineTrace.h>
#include <QuorvantisLib/selection/AccessibilitySelectionToken.h>

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

// A fast-path capture whose text was pasted but whose background save failed: the reason and the
// capture's values that the recovery transcribes and stores it with.
struct AsyncPersistenceFailure {
    // The reason as the save gave it; sanitised before it is logged or shown.
    QString error;
    std::optional<QString> audioPath;
    QByteArray pcmData;
    std::optional<QString> targetAppBundleIdentifier;
    std::optional<qint32> targetAppPid;
    std::shared_ptr<const AccessibilitySelectionToken> selectionToken;
    std::optional<QString> canonicalProjectId;
    std::optional<QString> displayProjectId;
    std::optional<QString> activeProjectName;
    RecordingProcessingConfiguration processingConfiguration;
    std::optional<RecordingPipelineTrace> pipelineTrace;
    quint64 pipelineGeneration = 0;
};
