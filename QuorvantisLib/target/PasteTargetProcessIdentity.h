// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FrontmostAppSnapshot.h"
#include "PasteTargetCandidate.h"
#include "RecordingPasteTarget.h"

#include <optional>

// The process instance a recording's transcript may be pasted into, kept per capture generation.
struct PasteTargetProcessIdentity {
    qint32 pid = 0;
    QString bundleIdentifier;
    ProcessLaunchDate launchDate;

    static PasteTargetProcessIdentity fromTarget(const RecordingPasteTarget &target)
    {
        return {target.processIdentifier, target.bundleIdentifier, target.launchDate};
    }
    // Only a snapshot that knows both the bundle identifier and the launch date pins a process.
    static std::optional<PasteTargetProcessIdentity> fromSnapshot(const FrontmostAppSnapshot &snapshot)
    {
        if (!snapshot.bundleIdentifier || !snapshot.launchDate)
            return std::nullopt;
        return PasteTargetProcessIdentity{snapshot.pid, *snapshot.bundleIdentifier, *snapshot.launchDate};
    }

    // The candidate is this process instance; whether it is regular is not this test's concern.
    bool matches(const PasteTargetCandidate &candidate) const
    {
        return candidate.pid == pid && candidate.bundleIdentifier == bundleIdentifier && candidate.launchDate == launchDate;
    }

    bool operator==(const PasteTargetProcessIdentity &) const = default;
};
