// SPDX-License-Identifier: GPL-3.0-or-later
#include "PasteTargetWorkspaceAccess.h"

// Wraps the workspace in two callables that read it afresh on each call, so a caller sees the
// desktop as it is then. Both hold the workspace by reference, so it must outlive them and their
// copies.
FrontmostAppSnapshotProvider defaultFrontmostAppSnapshot(ApplicationWorkspace &workspace)
{
    return [&workspace]() -> std::optional<FrontmostAppSnapshot> {
        const std::optional<RunningApplication> front = workspace.frontmostApplication();
        if (!front)
            return std::nullopt;
        return FrontmostAppSnapshot{front->pid, front->bundleIdentifier, front->launchDate};
    };
}

PasteTargetApplicationLookup defaultPasteTargetApplicationLookup(ApplicationWorkspace &workspace)
{
    return [&workspace](qint32 pid) -> std::optional<PasteApplicationObservation> {
        const std::optional<RunningApplication> application = workspace.runningApplication(pid);
        if (!application)
            return std::nullopt;
        return *application;
    };
}
