// SPDX-License-Identifier: GPL-3.0-or-later
#include <tests/QuorvantisLib/DeliveryPrinters.h>

#include <QuorvantisLib/target/PasteActivation.h>
#include <QuorvantisLib/target/PasteTargetActivation.h>

#include <tests/support/FakeApplicationWorkspace.h>

#include <gtest/gtest.h>

#include <limits>

namespace {

// Checks the activation step that precedes a paste, first as pure logic and then wired to a
// workspace. The readiness decision and the log line are driven by tables whose rows start from
// the observations editor() and other(). The fixture at the end hands a fake workspace, two flags
// and a list of lines to makePasteTargetActivation() and checks that the handle it returns
// requests, observes and logs through them. There the flags and the workspace are changed between
// calls on one handle, so the order of steps within a test matters.
constexpr qint32 kEditorPid = 4200;
constexpr qint32 kOtherPid = 4300;
const QString kEditorId = QStringLiteral("org.example.Editor");

PasteApplicationObservation editor()
{
    return { kEditorPid, kEditorId, ProcessLaunchDate { 900 }, QStringLiteral("Editor"), true, false };
}

// Differs from editor() in pid, bundle and launch date, and has no name, so it can never pass for
// the target.
PasteApplicationObservation other()
{
    return { kOtherPid, QStringLiteral("org.example.Other"), ProcessLaunchDate { 950 }, std::nullopt, true, false };
}

// Takes the observation by value, so the change lands on a copy and the caller's original stays
// usable as the expected side of a row.
template <typename Change> PasteApplicationObservation changed(PasteApplicationObservation observation, Change change)
{
    change(observation);
    return observation;
}

struct ReadinessCase {
    const char *name;
    // The target as it was recorded; the two observations below are compared with it.
    PasteApplicationObservation expected;
    // What is found running for the target now; nothing means that no such process exists.
    std::optional<PasteApplicationObservation> live;
    // What is in front now; nothing means that no application is.
    std::optional<PasteApplicationObservation> frontmost;
    bool trusted;
    bool cancelled;
    // Decides what a missing launch date means: with true the process counts as changed, with
    // false the pid and bundle are enough.
    bool requiresProcessIdentity;
    PasteActivationReadiness readiness;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name on a
// failure instead of the raw bytes of the struct.
void PrintTo(const ReadinessCase &testCase, std::ostream *out)
{
    *out << testCase.name;
}

// After the ready row, the rows follow the order in which causes win: cancellation, lost
// permission, a missing or terminated target, a changed live process, and last the application in
// front. Rows with two causes pin that order. cancelledOutranksLostTrust has trusted false and
// cancelled true and gives cancelled; lostTrustOutranksAQuitTarget has a terminated target as well
// and still gives permissionChanged.
std::vector<ReadinessCase> readinessCases()
{
    using R = PasteActivationReadiness;
    const R processChanged = R::unavailable(PasteActivationFailure::processChanged);
    const R targetUnavailable = R::unavailable(PasteActivationFailure::targetUnavailable);
    // The result depends on where this is seen: as the live process it gives targetUnavailable,
    // but in front of a live process that still runs it gives processChanged.
    const auto quit = changed(editor(), [](auto &o) { o.isTerminated = true; });
    // Same pid and bundle, but launched at 990 instead of 900. Only the launch date shows that the
    // pid now belongs to another run.
    const auto relaunched = changed(editor(), [](auto &o) { o.launchDate = ProcessLaunchDate { 990 }; });
    // Used for all three observations of a row, so nothing disagrees and only
    // requiresProcessIdentity decides: ready without it, processChanged with it.
    const auto noLaunchDate = changed(editor(), [](auto &o) { o.launchDate.reset(); });
    // The check works in one direction only: a regular target must still be regular, but a target
    // recorded as not regular also accepts a regular process.
    const auto notRegular = changed(editor(), [](auto &o) { o.isRegular = false; });
    // The name is no part of the identity, so this stays ready even when process identity is
    // required.
    const auto renamed = changed(editor(), [](auto &o) { o.name = QStringLiteral("Renamed"); });
    const auto otherBundle = changed(editor(), [](auto &o) { o.bundleIdentifier = QStringLiteral("org.example.X"); });
    // A missing bundle identifier is a mismatch, not a wildcard.
    const auto noBundle = changed(editor(), [](auto &o) { o.bundleIdentifier.reset(); });
    return {
        { "ready", editor(), editor(), editor(), true, false, false, R::ready() },
        { "cancelledOutranksLostTrust", editor(), editor(), editor(), false, true, true,
            R::unavailable(PasteActivationFailure::cancelled) },
        { "lostTrustOutranksAQuitTarget", editor(), quit, std::nullopt, false, false, false,
            R::unavailable(PasteActivationFailure::permissionChanged) },
        { "noLiveProcess", editor(), std::nullopt, other(), true, false, false, targetUnavailable },
        { "liveProcessTerminated", editor(), quit, quit, true, false, false, targetUnavailable },
        { "livePidDiffers", editor(), other(), other(), true, false, false, processChanged },
        { "liveBundleDiffers", editor(), otherBundle, otherBundle, true, false, false, processChanged },
        { "liveBundleAbsent", editor(), noBundle, noBundle, true, false, false, processChanged },
        { "relaunchedUnderTheSamePid", editor(), relaunched, relaunched, true, false, false, processChanged },
        { "noLaunchDatePassesWithoutIdentityRequired", noLaunchDate, noLaunchDate, noLaunchDate, true, false, false,
            R::ready() },
        { "noLaunchDateFailsWithIdentityRequired", noLaunchDate, noLaunchDate, noLaunchDate, true, false, true,
            processChanged },
        { "regularExpectedButLiveIsNot", editor(), notRegular, notRegular, true, false, false, processChanged },
        { "nonRegularExpectedMatchesARegularOne", notRegular, editor(), editor(), true, false, false, R::ready() },
        { "nothingInFront", editor(), editor(), std::nullopt, true, false, false, R::waitingForFocus() },
        { "anotherApplicationInFront", editor(), editor(), other(), true, false, true, R::waitingForFocus() },
        { "frontmostSamePidOtherBundle", editor(), editor(), otherBundle, true, false, false, processChanged },
        { "frontmostSamePidOtherLaunch", editor(), editor(), relaunched, true, false, false, processChanged },
        { "frontmostTerminated", editor(), editor(), quit, true, false, false, processChanged },
        { "frontmostNotRegular", editor(), editor(), notRegular, true, false, false, processChanged },
        { "aChangedNameAloneChangesNothing", editor(), renamed, renamed, true, false, true, R::ready() },
    };
}

class PasteActivationReadinessTable : public testing::TestWithParam<ReadinessCase> { };

TEST_P(PasteActivationReadinessTable, FirstMatchingRowDecides)
{
    const ReadinessCase &c = GetParam();
    EXPECT_EQ(PasteActivation::decideReadiness(
                  c.expected, c.live, c.frontmost, c.trusted, c.cancelled, c.requiresProcessIdentity),
        c.readiness);
}

// The row name becomes part of the test name, so GoogleTest needs it to be unique and made of
// letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(PasteActivation, PasteActivationReadinessTable, testing::ValuesIn(readinessCases()),
    [](const auto &info) { return std::string(info.param.name); });

struct LogLineCase {
    const char *name;
    PasteActivationReport report;
    const char *line;
};

void PrintTo(const LogLineCase &testCase, std::ostream *out)
{
    *out << testCase.name;
}

// The time is given in seconds and cut to whole milliseconds: 0.0867 gives 86 and 0.0999 gives 99,
// where rounding would give 87 and 100. A negative time and a NaN are both written as 0. A report
// without a failure is written as readiness=ready.
const LogLineCase kLogLineCases[] = {
    { "acceptedAndReady", { PasteActivationAttempt::accepted, std::nullopt, DeliveryTime(0.0867) },
        "paste activation request=accepted readiness=ready elapsed_ms=86" },
    { "failureNamed",
        { PasteActivationAttempt::notAttempted, PasteActivationFailure::processChanged, DeliveryTime(0.0021) },
        "paste activation request=notAttempted readiness=processChanged elapsed_ms=2" },
    { "truncatedNotRounded", { PasteActivationAttempt::alreadyFrontmost, std::nullopt, DeliveryTime(0.0999) },
        "paste activation request=alreadyFrontmost readiness=ready elapsed_ms=99" },
    { "negativeIsZero",
        { PasteActivationAttempt::rejected, PasteActivationFailure::activationRejected, DeliveryTime(-0.5) },
        "paste activation request=rejected readiness=activationRejected elapsed_ms=0" },
    { "notANumberIsZero",
        { PasteActivationAttempt::accepted, PasteActivationFailure::timedOut,
            DeliveryTime(std::numeric_limits<double>::quiet_NaN()) },
        "paste activation request=accepted readiness=timedOut elapsed_ms=0" },
};

class PasteActivationLogLine : public testing::TestWithParam<LogLineCase> { };

TEST_P(PasteActivationLogLine, ShowsWholeTruncatedMilliseconds)
{
    EXPECT_EQ(GetParam().report.logLine(), QString::fromLatin1(GetParam().line));
}

INSTANTIATE_TEST_SUITE_P(PasteActivation, PasteActivationLogLine, testing::ValuesIn(kLogLineCases),
    [](const auto &info) { return std::string(info.param.name); });

// Each name must survive the trip to a string and back. "ready" is refused although the log line
// uses it, because there it stands for the absence of a failure. "Accepted" is refused because the
// comparison is case-sensitive.
TEST(PasteActivationVocabulary, RawValuesAreTheCaseNamesAndNothingElse)
{
    for (const auto failure : { PasteActivationFailure::cancelled, PasteActivationFailure::permissionChanged,
             PasteActivationFailure::targetUnavailable, PasteActivationFailure::processChanged,
             PasteActivationFailure::activationRejected, PasteActivationFailure::timedOut })
        EXPECT_EQ(pasteActivationFailureFromString(toString(failure)), failure);
    for (const auto attempt : { PasteActivationAttempt::notAttempted, PasteActivationAttempt::alreadyFrontmost,
             PasteActivationAttempt::accepted, PasteActivationAttempt::rejected })
        EXPECT_EQ(pasteActivationAttemptFromString(toString(attempt)), attempt);
    EXPECT_EQ(toString(PasteActivationFailure::permissionChanged), u"permissionChanged");
    EXPECT_EQ(pasteActivationFailureFromString(QStringLiteral("ready")), std::nullopt);
    EXPECT_EQ(pasteActivationAttemptFromString(QStringLiteral("Accepted")), std::nullopt);
}

// The origin must be the same whenever it is asked for, or times taken at different moments could
// not be compared. Equal readings are allowed, since two calls may fall within one tick of the
// clock.
TEST(PasteActivationClock, TimesFromOneOriginNeverRunBackwards)
{
    const std::chrono::nanoseconds origin = PasteActivation::clockOrigin();
    const DeliveryTime first = PasteActivation::sinceClockOrigin();
    const DeliveryTime second = PasteActivation::sinceClockOrigin();
    EXPECT_EQ(PasteActivation::clockOrigin(), origin);
    EXPECT_GE(first.count(), 0.0);
    EXPECT_GE(second, first);
}

class PasteTargetActivationTest : public testing::Test {
protected:
    // The other application starts in front, so readiness is waitingForFocus until a test
    // activates the editor.
    void SetUp() override
    {
        workspace.applications = { running(editor()), running(other()) };
        workspace.frontmostPid = kOtherPid;
    }

    // Copies each field of the observation, so the workspace runs exactly the process that
    // activation() expects, launch date included.
    static RunningApplication running(const PasteApplicationObservation &o)
    {
        return { o.pid, o.bundleIdentifier, o.launchDate, o.name, o.isRegular, o.isTerminated };
    }

    // The lambdas capture this and read the flags when they are called, so a test can change them
    // after the handle is built. The handle must therefore not outlive the fixture. Process
    // identity is required here, so the launch dates set up above take part in the comparison.
    PasteActivation activation()
    {
        return makePasteTargetActivation(workspace,
            { .expected = editor(),
                .accessibilityTrusted = [this] { return trusted; },
                .cancelled = [this] { return cancelled; },
                .requiresProcessIdentity = true,
                .log = [this](const QString &line) { lines.append(line); } });
    }

    FakeApplicationWorkspace workspace;
    bool trusted = true;
    bool cancelled = false;
    QStringList lines;
};

// A refused request is still recorded by the workspace, so the editor's pid is expected twice.
TEST_F(PasteTargetActivationTest, RequestAsksTheWorkspaceForTheTargetAndReportsItsAnswer)
{
    const PasteActivation handle = activation();
    EXPECT_TRUE(handle.request());
    workspace.acceptsActivation = false;
    EXPECT_FALSE(handle.request());
    EXPECT_EQ(workspace.activationRequests, (QList<qint32> { kEditorPid, kEditorPid }));
}

TEST_F(PasteTargetActivationTest, ReadinessObservesTheWorkspaceAndTheEngineAfreshOnEachCall)
{
    const PasteActivation handle = activation();
    EXPECT_EQ(handle.readiness(), PasteActivationReadiness::waitingForFocus());
    workspace.activate(kEditorPid);
    EXPECT_EQ(handle.readiness(), PasteActivationReadiness::ready());
    trusted = false;
    EXPECT_EQ(handle.readiness(), PasteActivationReadiness::unavailable(PasteActivationFailure::permissionChanged));
    // trusted is still false here, so the cancelled result also shows that cancellation wins over
    // lost permission.
    cancelled = true;
    EXPECT_EQ(handle.readiness(), PasteActivationReadiness::unavailable(PasteActivationFailure::cancelled));
    // Both flags are put back before the target is terminated; either one would win over
    // targetUnavailable and hide it.
    cancelled = false;
    trusted = true;
    workspace.terminate(kEditorPid);
    EXPECT_EQ(handle.readiness(), PasteActivationReadiness::unavailable(PasteActivationFailure::targetUnavailable));
}

TEST_F(PasteTargetActivationTest, ReportWritesItsLineToTheLog)
{
    activation().report({ PasteActivationAttempt::accepted, std::nullopt, DeliveryTime(0.2) });
    EXPECT_EQ(
        lines, QStringList { QStringLiteral("paste activation request=accepted readiness=ready elapsed_ms=200") });
}

}
