// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PasteTargetCandidate.h"
#include "PasteTargetProcessIdentity.h"
#include "PasteTargetWorkspaceAccess.h"
#include "RecordingPasteTargetSelection.h"

#include <QuorvantisPlatform/ApplicationWorkspace.h>

#include <QList>

#include <map>
#include <optional>

// The engine's per-generation records of where a capture's transcript may go, written at start
// and stop and pruned with old generations; a missing entry reads as absent.
struct PasteTargetGenerationTables {
    std::map<quint64, RecordingPasteTargetSelection> frozenPasteTargetsByGeneration;
    std::map<quint64, PasteTargetProcessIdentity> pasteTargetProcessIdentityByGeneration;
};

// At stop: the selection's application if it is still the same live, regular, external process
// instance, else nothing.
std::optional<RecordingPasteTarget> validatedStopPasteTarget(const RecordingPasteTargetSelection &selection,
                                                             const FrontmostAppSnapshotProvider &frontmostAppSnapshot,
                                                             const PasteTargetApplicationLookup &pasteTargetApplicationLookup);

// At delivery: the running application that receives the paste, chosen by resolvePasteTarget
// from the workspace's live applications; nothing means copy without pasting.
std::optional<RunningApplication> selectedRunningPasteTarget(ApplicationWorkspace &workspace,
                                                             const PasteTargetGenerationTables &tables,
                                                             const std::optional<QString> &targetAppBundleIdentifier,
                                                             std::optional<qint32> targetAppPid,
                                                             std::optional<qint32> frontmostPid,
                                                             std::optional<quint64> pipelineGeneration);

// The delivery rules on a list of candidates, in the candidates' order. A generation with a frozen
// selection pastes only into the very process instance recorded for it; this process never
// receives a paste.
std::optional<PasteTargetCandidate> resolvePasteTarget(const QList<PasteTargetCandidate> &candidates,
                                                       const PasteTargetGenerationTables &tables,
                                                       const std::optional<QString> &targetBundleIdentifier,
                                                       std::optional<qint32> targetPid,
                                                       std::optional<qint32> frontmostPid,
                                                       std::optional<quint64> pipelineGeneration);
