// SPDX-License-Identifier: GPL-3.0-or-later
#include "PasteTargetResolution.h"

#include <algorithm>

#include <unistd.h>

namespace {

// Decides which process may receive a transcript, once at stop and again at delivery. At stop, a
// selection is checked against fresh lookups. At delivery, the live applications become
// candidates, the generation's table entries narrow the choice, and the chosen pid is mapped back
// to its full record. A failed check gives nothing; it does not fall back to another application.
template<typename Map>
std::optional<typename Map::mapped_type> pasteTargetResolutionEntry(const Map &map, std::optional<quint64> generation)
{
    if (!generation)
        return std::nullopt;
    const auto it = map.find(*generation);
    if (it == map.end())
        return std::nullopt;
    return it->second;
}

// Several processes can satisfy a predicate, for example two with the same bundle identifier; the
// earliest in the pool wins.
template<typename Predicate>
std::optional<PasteTargetCandidate> firstOf(const QList<PasteTargetCandidate> &pool, Predicate predicate)
{
    const auto it = std::find_if(pool.cbegin(), pool.cend(), predicate);
    if (it == pool.cend())
        return std::nullopt;
    return *it;
}

} // namespace

std::optional<RecordingPasteTarget> validatedStopPasteTarget(const RecordingPasteTargetSelection &selection,
                                                             const FrontmostAppSnapshotProvider &frontmostAppSnapshot,
                                                             const PasteTargetApplicationLookup &pasteTargetApplicationLookup)
{
    const qint32 ownPid = getpid();
    if (selection.kind == RecordingPasteTargetSelection::Kind::frontmostApplication) {
        const std::optional<FrontmostAppSnapshot> snapshot = frontmostAppSnapshot();
        if (!snapshot)
            return std::nullopt;
        // The snapshot lacks the regular and terminated flags that fromObservation needs, so the
        // full record is looked up by pid.
        const std::optional<PasteApplicationObservation> live = pasteTargetApplicationLookup(snapshot->pid);
        // The application in front may have changed between the two reads.
        if (!live || live->pid != snapshot->pid || live->bundleIdentifier != snapshot->bundleIdentifier
            || live->launchDate != snapshot->launchDate)
            return std::nullopt;
        // Two absent launch dates pass the comparison above, but fromObservation refuses them,
        // along with this process itself and applications that are not regular.
        return RecordingPasteTarget::fromObservation(*live, ownPid);
    }
    // A frozen selection without a target means paste nowhere, so it does not fall back to the
    // application in front.
    if (!selection.target || selection.target->processIdentifier == ownPid)
        return std::nullopt;
    const std::optional<PasteApplicationObservation> live = pasteTargetApplicationLookup(selection.target->processIdentifier);
    if (!live || !selection.target->matches(*live))
        return std::nullopt;
    // The stored target is returned, not one rebuilt from `live`, so it keeps the application name
    // recorded with the selection.
    return selection.target;
}

std::optional<RunningApplication> selectedRunningPasteTarget(ApplicationWorkspace &workspace,
                                                             const PasteTargetGenerationTables &tables,
                                                             const std::optional<QString> &targetAppBundleIdentifier,
                                                             std::optional<qint32> targetAppPid,
                                                             std::optional<qint32> frontmostPid,
                                                             std::optional<quint64> pipelineGeneration)
{
    // The same list supplies the candidates and the final record, so no second workspace read can
    // disagree with the choice.
    const QList<RunningApplication> running = workspace.runningApplications();
    QList<PasteTargetCandidate> candidates;
    for (const RunningApplication &application : running) {
        // Candidates carry no terminated flag, so this is the last point where ended applications
        // can be dropped.
        if (!application.isTerminated)
            candidates.append(PasteTargetCandidate::fromRunningApplication(application));
    }
    const std::optional<PasteTargetCandidate> chosen =
        resolvePasteTarget(candidates, tables, targetAppBundleIdentifier, targetAppPid, frontmostPid, pipelineGeneration);
    if (!chosen)
        return std::nullopt;
    const auto it = std::find_if(running.cbegin(), running.cend(),
                                 [&chosen](const RunningApplication &application) { return application.pid == chosen->pid; });
    if (it == running.cend())
        return std::nullopt;
    return *it;
}

std::optional<PasteTargetCandidate> resolvePasteTarget(const QList<PasteTargetCandidate> &candidates,
                                                       const PasteTargetGenerationTables &tables,
                                                       const std::optional<QString> &targetBundleIdentifier,
                                                       std::optional<qint32> targetPid,
                                                       std::optional<qint32> frontmostPid,
                                                       std::optional<quint64> pipelineGeneration)
{
    // Only the presence of an entry counts below, whatever its kind; the kind and target stored in
    // it are not read here.
    const std::optional<RecordingPasteTargetSelection> frozen =
        pasteTargetResolutionEntry(tables.frozenPasteTargetsByGeneration, pipelineGeneration);
    const std::optional<PasteTargetProcessIdentity> identity =
        pasteTargetResolutionEntry(tables.pasteTargetProcessIdentityByGeneration, pipelineGeneration);

    // A generation that froze its target pastes only where the engine was told to, and only with
    // the identity that pins that process instance.
    if (frozen
        && (!identity || targetPid != identity->pid || targetBundleIdentifier != identity->bundleIdentifier))
        return std::nullopt;

    // A copy, because the frozen case removes entries and the caller's list is const.
    QList<PasteTargetCandidate> pool = candidates;
    if (frozen)
        pool.removeIf([](const PasteTargetCandidate &candidate) { return !candidate.isRegularApp; });
    const qint32 ownPid = getpid();
    // A strict delivery needs a recorded identity. Generation 7 with pid 4321 is strict even if
    // nothing was frozen; pid 4321 without a generation is not.
    const bool strict = frozen || (pipelineGeneration && targetPid);

    if (targetPid) {
        // A pid alone is not accepted, since the system can give it to another application after
        // the first one ends.
        if (!targetBundleIdentifier)
            return std::nullopt;
        // Regularity is not asked for here, so an explicit pid may name an application that is not
        // regular, unless the frozen case has already removed it from the pool.
        const std::optional<PasteTargetCandidate> member = firstOf(pool, [&](const PasteTargetCandidate &candidate) {
            return candidate.pid == *targetPid && candidate.pid != ownPid
                && candidate.bundleIdentifier == targetBundleIdentifier;
        });
        // Without strictness, pid and bundle identifier are enough and the launch date is not
        // compared. A missing member returns nothing in either case.
        if (!member || !strict)
            return member;
        // matches() adds the launch date: a restarted application that got pid 4321 again still
        // fails here. A strict delivery with no recorded identity fails as well.
        if (identity && identity->pid == *targetPid && identity->bundleIdentifier == *targetBundleIdentifier
            && identity->matches(*member))
            return member;
        return std::nullopt;
    }

    // A frozen generation does not get this far, because the check above demands a target pid
    // equal to the recorded one. With only a bundle identifier, the first regular process that has
    // it is taken.
    if (targetBundleIdentifier) {
        return firstOf(pool, [&](const PasteTargetCandidate &candidate) {
            return candidate.pid != ownPid && candidate.isRegularApp && candidate.bundleIdentifier == targetBundleIdentifier;
        });
    }
    // With neither pid nor bundle identifier requested, the application in front is the last
    // choice, and it must be regular and not this process.
    if (!frontmostPid)
        return std::nullopt;
    return firstOf(pool, [&](const PasteTargetCandidate &candidate) {
        return candidate.pid == *frontmostPid && candidate.pid != ownPid && candidate.isRegularApp;
    });
}
