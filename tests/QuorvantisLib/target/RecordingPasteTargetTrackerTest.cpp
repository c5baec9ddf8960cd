// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisLib/target/RecordingPasteTargetTracker.h>

#include <tests/support/FakeApplicationWorkspace.h>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// Checks how the tracker picks and keeps the external application that a recording will paste
// into. A fake workspace lists this process, two instances of one editor and a tray program; each
// test builds a tracker on it, moves the front with activate() or by setting frontmostPid, and
// looks at what snapshot() returns. The helper below takes the display name from the last dotted
// part of the bundle identifier, so "org.example.Editor" becomes "Editor", which editorTarget()
// has to repeat.
RunningApplication runningApplication(qint32 pid, const QString &bundleIdentifier, quint64 launchTicks, bool isRegular = true)
{
    return {pid, bundleIdentifier, ProcessLaunchDate{launchTicks}, bundleIdentifier.section(QLatin1Char('.'), -1),
            isRegular, false};
}

class RecordingPasteTargetTrackerTest : public testing::Test {
protected:
    RecordingPasteTargetTrackerTest()
    {
        // The order matters: tests reach the first editor as applications[1]. This process is
        // listed under its real pid, since that is how a test puts this application itself in
        // front.
        m_workspace.applications = {
            runningApplication(getpid(), QStringLiteral("org.quorvantis.App"), 10),
            runningApplication(kEditor, QStringLiteral("org.example.Editor"), 100),
            runningApplication(kSecondEditor, QStringLiteral("org.example.Editor"), 200),
            runningApplication(kTray, QStringLiteral("org.example.Tray"), 300, false),
        };
    }

    static RecordingPasteTarget editorTarget()
    {
        // Must agree with the kEditor entry of the workspace in pid, bundle identifier, launch
        // ticks (100) and derived name, or the comparisons with a snapshot fail.
        return {kEditor, QStringLiteral("org.example.Editor"), ProcessLaunchDate{100}, QStringLiteral("Editor")};
    }

    // kEditor and kSecondEditor share a bundle identifier, so only the pid and the launch date
    // tell the two instances apart.
    static constexpr qint32 kEditor = 100001;
    static constexpr qint32 kSecondEditor = 100002;
    static constexpr qint32 kTray = 100003;
    FakeApplicationWorkspace m_workspace;
};

TEST_F(RecordingPasteTargetTrackerTest, StartedWhileThisApplicationIsInFrontKnowsNoTargetUntilAnExternalOneIsActivated)
{
    m_workspace.frontmostPid = getpid();
    RecordingPasteTargetTracker tracker(m_workspace);
    EXPECT_FALSE(tracker.snapshot());

    // The tray program is external but not regular, so its activation must not make it a target.
    m_workspace.activate(kTray);
    EXPECT_FALSE(tracker.snapshot());

    m_workspace.activate(kEditor);
    EXPECT_EQ(tracker.snapshot(), editorTarget());
}

TEST_F(RecordingPasteTargetTrackerTest, NothingInFrontOfAWaylandSessionLeavesNoTarget)
{
    RecordingPasteTargetTracker tracker(m_workspace);
    m_workspace.activate(kEditor);
    // An X11 desktop with no active window (the desktop itself is in front) keeps the last one.
    m_workspace.frontmostPid.reset();
    EXPECT_EQ(tracker.snapshot(), editorTarget());

    // A native Wayland window in front is no X window at all.
    m_workspace.seesAllWindows = false;
    EXPECT_FALSE(tracker.snapshot());
    // seesAllWindows is still false here: an announced activation is enough to set a target again.
    m_workspace.activate(kEditor);
    EXPECT_EQ(tracker.snapshot(), editorTarget());
}

TEST_F(RecordingPasteTargetTrackerTest, KeepsTheExternalApplicationWhenThisApplicationComesToTheFront)
{
    RecordingPasteTargetTracker tracker(m_workspace);
    m_workspace.activate(kEditor);
    m_workspace.activate(getpid());

    // Asked twice because reading the target must not use it up.
    EXPECT_EQ(tracker.snapshot(), editorTarget());
    EXPECT_EQ(tracker.snapshot(), editorTarget());
}

TEST_F(RecordingPasteTargetTrackerTest, TakesTheStartupFrontAndAFrontThatWasNeverAnnounced)
{
    // Set without activate(), so no notice is sent. The tracker has to read the front while it is
    // constructed, because by the time of the snapshot this application is in front.
    m_workspace.frontmostPid = kEditor;
    RecordingPasteTargetTracker tracker(m_workspace);
    m_workspace.frontmostPid = getpid();
    EXPECT_EQ(tracker.snapshot(), editorTarget());

    // Again no notice: snapshot() itself has to look at the current front and prefer it to the
    // remembered editor.
    m_workspace.frontmostPid = kSecondEditor;
    EXPECT_EQ(tracker.snapshot()->processIdentifier, kSecondEditor);
}

TEST_F(RecordingPasteTargetTrackerTest, ForgetsTheTargetOnlyWhenThatProcessInstanceEnds)
{
    RecordingPasteTargetTracker tracker(m_workspace);
    m_workspace.activate(kEditor);
    m_workspace.activate(getpid());

    // Same bundle identifier as the target but another pid, so the target has to survive.
    m_workspace.terminate(kSecondEditor);
    EXPECT_EQ(tracker.snapshot(), editorTarget());

    m_workspace.terminate(kEditor);
    // Even when the same runningApplication is started again under the old pid, it is another instance.
    m_workspace.applications.append(runningApplication(kEditor, QStringLiteral("org.example.Editor"), 999));
    EXPECT_FALSE(tracker.snapshot());
}

TEST_F(RecordingPasteTargetTrackerTest, DropsATargetWhoseProcessWasReplacedOrIsNoLongerRegular)
{
    RecordingPasteTargetTracker tracker(m_workspace);
    m_workspace.activate(kEditor);
    m_workspace.activate(getpid());
    // Relaunched under the same pid without a termination notice reaching the tracker.
    m_workspace.applications[1].launchDate = ProcessLaunchDate{101};
    EXPECT_FALSE(tracker.snapshot());

    // With launch ticks 100 the entry matches the old target again. The snapshot still being empty
    // shows that the failed check above cleared the target and did not merely hide it.
    m_workspace.applications[1].launchDate = ProcessLaunchDate{100};
    EXPECT_FALSE(tracker.snapshot()) << "a cleared target stays cleared until the next activation";

    m_workspace.activate(kEditor);
    m_workspace.activate(getpid());
    // Pid and launch date still match this time, so the lost regular status alone has to drop the
    // target.
    m_workspace.applications[1].isRegular = false;
    EXPECT_FALSE(tracker.snapshot());
}

TEST_F(RecordingPasteTargetTrackerTest, AnApplicationWithoutIdentityDoesNotReplaceTheTarget)
{
    // The first entry has no bundle identifier, the second no launch date. Both are regular, so
    // only the missing part of their identity can keep them from replacing the editor.
    m_workspace.applications.append({100004, std::nullopt, ProcessLaunchDate{400}, QStringLiteral("Anonymous"), true, false});
    m_workspace.applications.append({100005, QStringLiteral("org.example.Fresh"), std::nullopt, std::nullopt, true, false});
    RecordingPasteTargetTracker tracker(m_workspace);
    m_workspace.activate(kEditor);
    m_workspace.activate(100004);
    m_workspace.activate(100005);

    EXPECT_EQ(tracker.snapshot(), editorTarget());
}

} // namespace
