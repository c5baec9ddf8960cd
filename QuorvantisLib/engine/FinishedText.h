// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CaptureContext.h"

#include <QString>

#include <functional>
#include <optional>

// A standalone capture's final text on its way to the user, with the capture's values.
struct FinishedText {
    QString text;
    QString rawTranscript;
    CaptureContext context;
    std::optional<quint64> pipelineGeneration;
    // Runs exactly once on every road, also when the delivery is dropped.
    std::function<void()> deliveryCompleted;
};
