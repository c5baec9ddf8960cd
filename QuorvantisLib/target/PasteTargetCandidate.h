// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisPlatform/RunningApplication.h>

#include <QString>

#include <optional>

// One running application that a delivery could paste into.
struct PasteTargetCandidate {
    qint32 pid = 0;
    std::optional<QString> bundleIdentifier;
    bool isRegularApp = false;
    std::optional<ProcessLaunchDate> launchDate;

    // Whether the application has terminated is not carried over, so ended applications must be
    // filtered out before the conversion, as selectedRunningPasteTarget does.
    static PasteTargetCandidate fromRunningApplication(const RunningApplication &application)
    {
        // The values are matched to the fields by position, so this order must follow the
        // declarations above.
        return {application.pid, application.bundleIdentifier, application.isRegular, application.launchDate};
    }
    bool operator==(const PasteTargetCandidate &) const = default;
};
