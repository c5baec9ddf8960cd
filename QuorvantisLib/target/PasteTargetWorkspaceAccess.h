// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FrontmostAppSnapshot.h"
#include "PasteApplicationObservation.h"

#include <QuorvantisPlatform/ApplicationWorkspace.h>

#include <functional>
#include <optional>

// How the engine reads the workspace when it checks a paste target. The engine takes both at
// construction so that tests can stand in for the desktop.
using FrontmostAppSnapshotProvider = std::function<std::optional<FrontmostAppSnapshot>()>;
using PasteTargetApplicationLookup = std::function<std::optional<PasteApplicationObservation>(qint32 pid)>;

// The application in front, unfiltered: callers exclude this process themselves.
FrontmostAppSnapshotProvider defaultFrontmostAppSnapshot(ApplicationWorkspace &workspace);
// The process with a pid, or nothing when no such process runs.
PasteTargetApplicationLookup defaultPasteTargetApplicationLookup(ApplicationWorkspace &workspace);
