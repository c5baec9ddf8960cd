// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "RecordingStartContext.h"

#include <QuorvantisLib/target/RecordingPasteTarget.h>

#include <QuorvantisFoundation/SharedTask.h>

#include <optional>

// The active capture's paste target and start context, made at capture start and consumed at
// stop.
struct RecordingCaptureConfiguration {
    std::optional<QString> targetAppBundleIdentifier;
    std::optional<qint32> targetAppPid;
    SharedTask<RecordingStartResolvedContext> startContext;
    // Whether the selection taken at start still applies at delivery.
    bool preservesStartSelection = true;

    // The same capture aimed at `target`; the start selection survives only for the same process.
    RecordingCaptureConfiguration retargeted(const std::optional<RecordingPasteTarget> &target,
                                             bool preservesSelection) const
    {
        return {target ? std::optional(target->bundleIdentifier) : std::nullopt,
                target ? std::optional(target->processIdentifier) : std::nullopt, startContext,
                preservesStartSelection && preservesSelection};
    }
};
