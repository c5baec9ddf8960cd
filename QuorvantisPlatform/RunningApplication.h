// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ProcessLaunchDate.h"

#include <QString>

#include <optional>

// One running application as the desktop saw it at one moment. Pid, bundle identifier and launch
// date together pin one process instance.
struct RunningApplication {
    qint32 pid = 0;
    // The desktop application id; stable for the life of the process.
    std::optional<QString> bundleIdentifier;
    std::optional<ProcessLaunchDate> launchDate;
    std::optional<QString> name;
    // Shows a normal window in the task bar, as an application the user works in does.
    bool isRegular = false;
    bool isTerminated = false;
    bool operator==(const RunningApplication &) const = default;
};
