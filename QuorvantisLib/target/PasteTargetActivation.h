// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PasteActivation.h"

#include <QuorvantisPlatform/ApplicationWorkspace.h>

#include <functional>

// What a delivery knows of its target when it builds the activation handle.
struct PasteTargetActivationContext {
    // The resolved target, as it must still be when the paste goes ahead.
    PasteApplicationObservation expected;
    std::function<bool()> accessibilityTrusted;
    // The delivery's pipeline has moved on.
    std::function<bool()> cancelled;
    // The delivery carries both a target pid and a pipeline generation.
    bool requiresProcessIdentity = false;
    // Where the report's line goes: the engine's diagnostic log.
    std::function<void(const QString &line)> log;
};

// The delivery's target as the workspace shows it now, judged by PasteActivation::decideReadiness.
PasteActivationReadiness observePasteTargetReadiness(ApplicationWorkspace &workspace,
    const PasteApplicationObservation &expected, bool accessibilityTrusted, bool cancelled,
    bool requiresProcessIdentity);

// The activation handle of one delivery: the request asks the workspace to bring the target's
// most recently active window forward, readiness observes the workspace afresh on each call, and
// the report writes its line to the log. `workspace` must outlive the handle.
PasteActivation makePasteTargetActivation(ApplicationWorkspace &workspace, PasteTargetActivationContext context);
