// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisPlatform/RunningApplication.h>

#include <QString>

#include <optional>

// One running application as seen at one moment, the raw material of a paste target.
struct PasteApplicationObservation {
    qint32 pid = 0;
    std::optional<QString> bundleIdentifier;
    std::optional<ProcessLaunchDate> launchDate;
    std::optional<QString> name;
    bool isRegular = false;
    bool isTerminated = false;

    static PasteApplicationObservation fromRunningApplication(const RunningApplication &application);
    bool operator==(const PasteApplicationObservation &) const = default;
};
