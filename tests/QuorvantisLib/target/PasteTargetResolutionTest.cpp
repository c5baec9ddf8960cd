// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisLib/target/PasteTargetResolution.h>

#include <tests/support/FakeApplicationWorkspace.h>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// Checks which process a delivery may be pasted into, and whether the target of a recording still
// holds when the recording stops. resolvePasteTarget() is run over rows that combine a list of
// candidates, two tables keyed by generation, and an optional bundle, pid and frontmost pid;
// selectedRunningPasteTarget() makes such a choice over a fake workspace.
// validatedStopPasteTarget() takes a selection and two readers, one for the front application and
// one that looks up a pid. Rows about this process use getpid(), because the code under test must
// refuse the process it runs in.
constexpr quint64 kGeneration = 7;
constexpr qint32 kEditor = 100001;
// Shares its bundle with kEditor in the rows, so a match on the bundle alone cannot tell the two
// apart.
constexpr qint32 kSecondEditor = 100002;
constexpr qint32 kRestartedEditor = 100003;
constexpr qint32 kTray = 100004;

const QString kResolvedEditorId = QStringLiteral("org.example.Editor");
const QString kTrayId = QStringLiteral("org.example.Tray");
const QString kOwnId = QStringLiteral("org.quorvantis.App");

// Without ticks the candidate has no launch date at all, which is not the same as a launch date of
// zero.
PasteTargetCandidate candidate(qint32 pid, const QString &bundleIdentifier, bool isRegularApp,
                               std::optional<quint64> launchTicks)
{
    std::optional<ProcessLaunchDate> launchDate;
    if (launchTicks)
        launchDate = ProcessLaunchDate{*launchTicks};
    return {pid, bundleIdentifier, isRegularApp, launchDate};
}

PasteTargetProcessIdentity identity(qint32 pid, const QString &bundleIdentifier, quint64 launchTicks)
{
    return {pid, bundleIdentifier, ProcessLaunchDate{launchTicks}};
}

// Tells which tables the test fills for kGeneration: the frozen target, the process identity, both
// or neither.
enum class Tables { none, frozenWithIdentity, frozenOnly, identityOnly };

struct ResolveCase {
    const char *name;
    QList<PasteTargetCandidate> candidates;
    Tables tables;
    // Source of the entries in both tables; not used when tables is none.
    PasteTargetProcessIdentity recorded;
    std::optional<QString> targetBundleIdentifier;
    std::optional<qint32> targetPid;
    std::optional<qint32> frontmostPid;
    // Nothing means the delivery belongs to no generation, and then a pid with its bundle is
    // enough without any recorded identity.
    std::optional<quint64> pipelineGeneration;
    // The pid expected, or nothing when the delivery must be refused.
    std::optional<qint32> chosen;
};

void PrintTo(const ResolveCase &testCase, std::ostream *out)
{
    *out << testCase.name;
}

// With a generation and a target pid, the recorded identity must agree with the target and with a
// running candidate in pid, bundle and launch date. In restartedUnderTheSamePid the candidate has
// ticks 800 against the recorded 500, so nothing is chosen. Only the identity entry is
// indispensable: frozenWithoutIdentity is refused, while identityWithoutFrozenEntry gives kEditor.
// A frozen entry without a target pid is refused too, even with the editor in front.
std::vector<ResolveCase> resolveCases()
{
    const qint32 own = getpid();
    const PasteTargetCandidate editor = candidate(kEditor, kResolvedEditorId, true, 500);
    const PasteTargetCandidate secondEditor = candidate(kSecondEditor, kResolvedEditorId, true, 600);
    const PasteTargetCandidate tray = candidate(kTray, kTrayId, false, 700);
    const PasteTargetCandidate self = candidate(own, kOwnId, true, 50);
    const PasteTargetProcessIdentity editorIdentity = identity(kEditor, kResolvedEditorId, 500);
    // This process and the accessory application come first, so simply taking the first entry
    // would give a wrong answer.
    const QList<PasteTargetCandidate> desktop = {self, tray, editor, secondEditor};
    const auto g = std::optional<quint64>(kGeneration);
    // Kept as nullopt_t rather than as one optional type, so that the same name fits the string,
    // pid and generation columns.
    const std::nullopt_t none = std::nullopt;

    // Less information selects a wider rule, but a refusal never falls through to the next one. A
    // bundle without a pid takes the first regular instance in list order:
    // bundleOnlyFirstRegularInstance passes over this process and a non-regular one and gives
    // kSecondEditor, although kEditor was launched earlier (500 against 600). The frontmost pid
    // counts only when both bundle and pid are absent; targetPidWithoutBundle gives nothing
    // although kEditor is in front. An accessory application is accepted only by pid and bundle
    // without a generation.
    return {
        {"frozenSameInstance", desktop, Tables::frozenWithIdentity, editorIdentity, kResolvedEditorId, kEditor, none, g, kEditor},
        {"frozenWithoutIdentity", desktop, Tables::frozenOnly, editorIdentity, kResolvedEditorId, kEditor, none, g, none},
        {"frozenIdentityOfAnotherBundle", desktop, Tables::frozenWithIdentity, identity(kEditor, kTrayId, 500), kResolvedEditorId,
         kEditor, none, g, none},
        {"frozenIdentityOfAnotherPid", desktop, Tables::frozenWithIdentity, editorIdentity, kResolvedEditorId, kSecondEditor,
         none, g, none},
        {"frozenWithoutTargetPid", desktop, Tables::frozenWithIdentity, editorIdentity, kResolvedEditorId, none, kEditor, g, none},
        {"restartedUnderANewPid", {self, candidate(kRestartedEditor, kResolvedEditorId, true, 800)}, Tables::frozenWithIdentity,
         editorIdentity, kResolvedEditorId, kEditor, none, g, none},
        {"restartedUnderTheSamePid", {self, candidate(kEditor, kResolvedEditorId, true, 800)}, Tables::frozenWithIdentity,
         editorIdentity, kResolvedEditorId, kEditor, none, g, none},
        {"candidateWithoutLaunchDate", {candidate(kEditor, kResolvedEditorId, true, none)}, Tables::frozenWithIdentity,
         editorIdentity, kResolvedEditorId, kEditor, none, g, none},
        {"frozenAccessoryApplication", desktop, Tables::frozenWithIdentity, identity(kTray, kTrayId, 700), kTrayId, kTray,
         none, g, none},
        {"frozenThisProcess", desktop, Tables::frozenWithIdentity, identity(own, kOwnId, 50), kOwnId, own, none, g, none},
        {"generationWithoutEntries", desktop, Tables::none, editorIdentity, kResolvedEditorId, kEditor, none, g, none},
        {"identityWithoutFrozenEntry", desktop, Tables::identityOnly, editorIdentity, kResolvedEditorId, kEditor, none, g,
         kEditor},
        {"identityWithoutFrozenEntryRestarted", {candidate(kEditor, kResolvedEditorId, true, 800)}, Tables::identityOnly,
         editorIdentity, kResolvedEditorId, kEditor, none, g, none},
        {"noGenerationTakesAnyInstanceWithPidAndBundle", {candidate(kTray, kTrayId, false, none)}, Tables::none,
         editorIdentity, kTrayId, kTray, none, none, kTray},
        {"noGenerationBundleMustAgree", desktop, Tables::none, editorIdentity, kTrayId, kEditor, none, none, none},
        {"noGenerationNeverThisProcess", desktop, Tables::none, editorIdentity, kOwnId, own, none, none, none},
        {"targetPidWithoutBundle", desktop, Tables::none, editorIdentity, none, kEditor, kEditor, none, none},
        {"bundleOnlyFirstRegularInstance",
         {self, candidate(kRestartedEditor, kResolvedEditorId, false, 40), secondEditor, editor}, Tables::none, editorIdentity,
         kResolvedEditorId, none, none, g, kSecondEditor},
        {"bundleOnlySkipsThisProcess", {self, candidate(kRestartedEditor, kOwnId, true, 90)}, Tables::none,
         editorIdentity, kOwnId, none, none, none, kRestartedEditor},
        {"bundleOnlyNoOtherInstance", {self}, Tables::none, editorIdentity, kOwnId, none, own, none, none},
        {"frontmostRegular", desktop, Tables::none, editorIdentity, none, none, kSecondEditor, none, kSecondEditor},
        {"frontmostAccessory", desktop, Tables::none, editorIdentity, none, none, kTray, none, none},
        {"frontmostThisProcess", desktop, Tables::none, editorIdentity, none, none, own, none, none},
        {"frontmostUnknown", desktop, Tables::none, editorIdentity, none, none, none, g, none},
    };
}

class ResolvePasteTarget : public testing::TestWithParam<ResolveCase> {};

TEST_P(ResolvePasteTarget, ChoosesOnlyTheProcessTheDeliveryIsBoundTo)
{
    const ResolveCase &row = GetParam();
    PasteTargetGenerationTables tables;
    // The frozen entry and the identity entry are both built from recorded, so they can differ
    // from the requested target but not from each other.
    if (row.tables == Tables::frozenWithIdentity || row.tables == Tables::frozenOnly) {
        tables.frozenPasteTargetsByGeneration.emplace(
            kGeneration, RecordingPasteTargetSelection::frozen(RecordingPasteTarget{
                             row.recorded.pid, row.recorded.bundleIdentifier, row.recorded.launchDate, QString()}));
    }
    if (row.tables == Tables::frozenWithIdentity || row.tables == Tables::identityOnly)
        tables.pasteTargetProcessIdentityByGeneration.emplace(kGeneration, row.recorded);
    // Entries of another generation never count.
    tables.frozenPasteTargetsByGeneration.emplace(kGeneration + 1, RecordingPasteTargetSelection::frozen(std::nullopt));

    const std::optional<PasteTargetCandidate> chosen = resolvePasteTarget(
        row.candidates, tables, row.targetBundleIdentifier, row.targetPid, row.frontmostPid, row.pipelineGeneration);
    // A refusal is turned into an empty pid, so rows that expect nothing go through the same
    // comparison.
    EXPECT_EQ(chosen ? std::optional<qint32>(chosen->pid) : std::nullopt, row.chosen);
}

INSTANTIATE_TEST_SUITE_P(Lib, ResolvePasteTarget, testing::ValuesIn(resolveCases()),
                         [](const auto &info) { return std::string(info.param.name); });

// Workspace counterpart of candidate(). The record is never terminated; a test that needs an ended
// process sets the flag itself.
RunningApplication running(qint32 pid, const QString &bundleIdentifier, quint64 launchTicks, bool isRegular = true)
{
    return {pid, bundleIdentifier, ProcessLaunchDate{launchTicks}, QStringLiteral("Editor"), isRegular, false};
}

// The ended instance is listed first with the same bundle, so it would be chosen if terminated
// applications were not left out.
TEST(SelectedRunningPasteTarget, SkipsTerminatedApplicationsAndReturnsTheLiveRecord)
{
    FakeApplicationWorkspace workspace;
    RunningApplication ended = running(kEditor, kResolvedEditorId, 500);
    ended.isTerminated = true;
    workspace.applications = {ended, running(kSecondEditor, kResolvedEditorId, 600)};

    const std::optional<RunningApplication> chosen =
        selectedRunningPasteTarget(workspace, {}, kResolvedEditorId, std::nullopt, std::nullopt, std::nullopt);
    // Compares the whole workspace record, not just the pid, since the caller gets back the
    // application itself and not a candidate.
    EXPECT_EQ(chosen, workspace.applications.at(1));

    // Asking for the ended pid gives nothing, although another instance of the same bundle is
    // alive.
    EXPECT_FALSE(selectedRunningPasteTarget(workspace, {}, kResolvedEditorId, kEditor, std::nullopt, std::nullopt));
}

struct StopCase {
    const char *name;
    QList<RunningApplication> applications;
    std::optional<qint32> frontmostPid;
    // Either frozen to a recorded target, which may be nothing, or resolved from whatever is in
    // front at the time of the check.
    RecordingPasteTargetSelection selection;
    std::optional<qint32> target;
};

void PrintTo(const StopCase &testCase, std::ostream *out)
{
    *out << testCase.name;
}

// A frozen selection pays no heed to the front application. frozenStillRunning has this process in
// front and still gives kEditor; frozenNothing has the editor in front and still gives nothing. A
// frontmost selection needs a regular process other than this one, with a bundle identifier.
std::vector<StopCase> stopCases()
{
    const qint32 own = getpid();
    const RunningApplication editor = running(kEditor, kResolvedEditorId, 500);
    const RunningApplication self = running(own, kOwnId, 50);
    const RecordingPasteTarget editorTarget{kEditor, kResolvedEditorId, ProcessLaunchDate{500}, QStringLiteral("Editor")};
    // One tick away from the running editor's 500, so pid and bundle agree and only the launch
    // date refuses it.
    const RecordingPasteTarget restartedTarget{kEditor, kResolvedEditorId, ProcessLaunchDate{499}, QStringLiteral("Editor")};
    const RecordingPasteTarget ownTarget{own, kOwnId, ProcessLaunchDate{50}, QStringLiteral("Quorvantis")};
    // Points to the static factory function, just to keep the rows short.
    const auto frozen = &RecordingPasteTargetSelection::frozen;
    const RecordingPasteTargetSelection front = RecordingPasteTargetSelection::frontmostApplication();

    return {
        {"frozenStillRunning", {self, editor}, own, frozen(editorTarget), kEditor},
        {"frozenNothing", {self, editor}, kEditor, frozen(std::nullopt), std::nullopt},
        {"frozenThisProcess", {self, editor}, own, frozen(ownTarget), std::nullopt},
        {"frozenGone", {self}, own, frozen(editorTarget), std::nullopt},
        {"frozenReplaced", {self, editor}, own, frozen(restartedTarget), std::nullopt},
        {"frozenNoLongerRegular", {self, running(kEditor, kResolvedEditorId, 500, false)}, own, frozen(editorTarget),
         std::nullopt},
        {"frontmostExternal", {self, editor}, kEditor, front, kEditor},
        {"frontmostThisProcess", {self, editor}, own, front, std::nullopt},
        {"frontmostAccessory", {self, running(kTray, kTrayId, 700, false)}, kTray, front, std::nullopt},
        {"frontmostWithoutBundle", {self, {kEditor, std::nullopt, ProcessLaunchDate{500}, std::nullopt, true, false}},
         kEditor, front, std::nullopt},
        {"noFrontmost", {self, editor}, std::nullopt, front, std::nullopt},
    };
}

class ValidatedStopPasteTarget : public testing::TestWithParam<StopCase> {};

TEST_P(ValidatedStopPasteTarget, KeepsOnlyTheSameLiveExternalProcess)
{
    FakeApplicationWorkspace workspace;
    workspace.applications = GetParam().applications;
    workspace.frontmostPid = GetParam().frontmostPid;

    // Both readers look at the same workspace, so they agree in these rows. The test after this
    // table covers readers that disagree.
    const std::optional<RecordingPasteTarget> target =
        validatedStopPasteTarget(GetParam().selection, defaultFrontmostAppSnapshot(workspace),
                                 defaultPasteTargetApplicationLookup(workspace));
    EXPECT_EQ(target ? std::optional<qint32>(target->processIdentifier) : std::nullopt, GetParam().target);
    // A frozen target must come back unchanged in every field, which the pid comparison above
    // would not show.
    if (target && GetParam().selection.target) {
        EXPECT_EQ(target, GetParam().selection.target);
    }
}

INSTANTIATE_TEST_SUITE_P(Lib, ValidatedStopPasteTarget, testing::ValuesIn(stopCases()),
                         [](const auto &info) { return std::string(info.param.name); });

// The snapshot always reports the editor with launch date 500, and the lookup then describes the
// same pid differently. A launch date of 501, a missing one or another bundle each mean that the
// pid may no longer be the process seen in front, so there is no target.
TEST(ValidatedStopPasteTarget, RefusesAFrontApplicationThatChangedBetweenTheTwoReads)
{
    const FrontmostAppSnapshotProvider snapshot = [] {
        return FrontmostAppSnapshot{kEditor, kResolvedEditorId, ProcessLaunchDate{500}};
    };
    const auto lookupWith = [](std::optional<QString> bundleIdentifier, std::optional<ProcessLaunchDate> launchDate) {
        // Captures by copy because the returned lookup outlives the parameters of lookupWith. It
        // answers every pid with the same bundle and launch date.
        return PasteTargetApplicationLookup([=](qint32 pid) {
            return PasteApplicationObservation{pid, bundleIdentifier, launchDate, QStringLiteral("Editor"), true, false};
        });
    };
    const auto front = RecordingPasteTargetSelection::frontmostApplication();

    EXPECT_TRUE(validatedStopPasteTarget(front, snapshot, lookupWith(kResolvedEditorId, ProcessLaunchDate{500})));
    EXPECT_FALSE(validatedStopPasteTarget(front, snapshot, lookupWith(kResolvedEditorId, ProcessLaunchDate{501})));
    EXPECT_FALSE(validatedStopPasteTarget(front, snapshot, lookupWith(kResolvedEditorId, std::nullopt)));
    EXPECT_FALSE(validatedStopPasteTarget(front, snapshot, lookupWith(kTrayId, ProcessLaunchDate{500})));
}

} // namespace
