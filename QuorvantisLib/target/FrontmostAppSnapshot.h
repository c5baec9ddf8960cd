// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisPlatform/ProcessLaunchDate.h>

#include <QString>

#include <optional>

// The frontmost application as the engine saw it, unfiltered: it may be this process.
struct FrontmostAppSnapshot {
    qint32 pid = 0;
    std::optional<QString> bundleIdentifier;
    std::optional<ProcessLaunchDate> launchDate;
    bool operator==(const FrontmostAppSnapshot &) const = default;
};
