// SPDX-License-Identifier: GPL-3.0-or-later
// The whole road of one recording on the real desktop: the sound server's test tone as the
// microphone, a provider that answers at once, the paste into the application in front, its
// read-back through the accessibility bus and the clipboard given back.
#include <QuorvantisFoundation/SystemScheduler.h>
#include <QuorvantisFoundation/Uuid.h>
#include <QuorvantisLib/engine/RecordingEngine.h>
#include <QuorvantisLib/verification/FocusedTextProbe.h>
#include <QuorvantisPlatform/linux/AtspiAccessibility.h>
#include <QuorvantisPlatform/linux/DBusScreenLock.h>
#include <QuorvantisPlatform/linux/X11ApplicationWorkspace.h>
#include <QuorvantisPlatform/linux/X11Clipboard.h>
#include <QuorvantisPlatform/linux/X11KeystrokePoster.h>
#include <QuorvantisPlatform/linux/X11ModifierState.h>
#include <QuorvantisPlatform/linux/XcbWindowTitles.h>

#include <tests/support/EventLoop.h>
#include <tests/support/FakeTranscriptionProvider.h>
#include <tests/support/ProbeWindowProcess.h>
#include <tests/support/TemporaryHome.h>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// Runs a real RecordingEngine with only the transcription provider faked. The fixture first gets
// the probe window focused and in front, because the engine picks the frontmost application as its
// paste target when recording starts. The test then waits on the engine's own duration and status
// to move from recording to pasting, and checks the field and the clipboard from outside the
// engine.
const QString kRoadUsersClipboard = QStringLiteral("what the user had copied");

class RecordingRoadIntegration : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(workspace && clipboard && modifiers && poster && accessibility && titles)
            << "needs the display, session bus, accessibility bus and sound server of scripts/ci-services";
        ASSERT_TRUE(target.isReady());
        ASSERT_TRUE(target.command(QStringLiteral("text 0")));
        ASSERT_TRUE(runUntil([this] {
            return waitFor(accessibility->focusedElement(target.pid(), Deadline(systemClock(), systemClock().now() + 1s)))
                .has_value();
        }));
        // A focused element on the accessibility bus does not prove that the window is in front.
        // The engine takes its target from the frontmost application, so starting earlier could
        // aim the paste at another window.
        ASSERT_TRUE(runUntil([this] {
            const std::optional<RunningApplication> front = workspace->frontmostApplication();
            return front && front->pid == target.pid();
        }));
    }

    std::unique_ptr<X11ApplicationWorkspace> workspace = X11ApplicationWorkspace::create();
    std::unique_ptr<X11Clipboard> clipboard = X11Clipboard::create();
    std::unique_ptr<X11ModifierState> modifiers = X11ModifierState::create();
    // Depends on modifiers, so it must stay declared after it; a missing modifier state leaves it
    // null for SetUp() to report.
    std::unique_ptr<X11KeystrokePoster> poster = modifiers ? X11KeystrokePoster::create(*modifiers) : nullptr;
    std::unique_ptr<AtspiAccessibility> accessibility = AtspiAccessibility::create();
    std::unique_ptr<XcbWindowTitles> titles = XcbWindowTitles::create();
    DBusScreenLock screenLock;
    ProbeWindowProcess target{QStringLiteral(QUORVANTIS_PROBE_WINDOW)};
};

TEST_F(RecordingRoadIntegration, RecordsTheMicrophoneAndPastesTheTranscriptIntoTheFrontApplication)
{
    ASSERT_TRUE(clipboard->setText(kRoadUsersClipboard));
    TemporaryHome home;
    QObject context;
    SystemScheduler scheduler(&context);
    auto provider = std::make_shared<FakeTranscriptionProvider>();
    // Holds plain pointers into the fixture and owns nothing. The engine is local to the test body
    // and so is gone before the fixture's members are destroyed.
    const PasteDeliveryDesktop desktop{workspace.get(), clipboard.get(), accessibility.get(),
                                       &screenLock,     modifiers.get(), poster.get()};
    // A fresh UUID gives each run its own preferences suite, so settings left by another run
    // cannot change this one.
    const QString suiteName = QStringLiteral("road.") + newUuidText();
    RecordingEngine engine(home.path(), PreferencesSuite::open(suiteName, home.filePath(QStringLiteral("preferences"))),
                           suiteName, false, provider, systemRecordingEngineOperations(desktop, *titles), scheduler);

    engine.startRecording(RecordingTrigger::manual, RecordingPasteTargetSelection::frontmostApplication());
    // Checked right after the start, so a wrong target shows up here with the engine's status and
    // not later as a paste that never arrives.
    ASSERT_EQ(engine.targetAppPid(), target.pid()) << engine.statusMessage().toStdString();
    // The test tone arrives in blocks of about two seconds.
    ASSERT_TRUE(runUntil([&] { return engine.recordingDuration() >= 1.0; }, 15s)) << engine.statusMessage().toStdString();
    engine.stopAndTranscribe();

    // Waits for the prefix only, so a paste with the wrong length ends the wait and fails the
    // exact comparison below instead of running into the time limit.
    ASSERT_TRUE(runUntil([&] { return engine.statusMessage().startsWith(u"Pasted"); }, 15s))
        << engine.statusMessage().toStdString();
    // The provider's transcript is "hello world": 5 letters, a space and 5 letters make 11.
    EXPECT_EQ(engine.statusMessage(), QStringLiteral("Pasted (11 chars)"));
    EXPECT_GE(provider->lastSession->appended().size(), 48000);
    // A new probe's baseline is the field's text at capture, so capturing after the paste reads
    // what the target holds now.
    EXPECT_EQ(waitForTask(FocusedTextProbe::capture(*accessibility, target.pid()))->baseline(),
              FocusedTextRead(FocusedTextSnapshot{QStringLiteral("hello world"), std::nullopt}));
    // The clipboard is given back once the transaction settles.
    EXPECT_TRUE(runUntil([&] { return clipboard->text() == kRoadUsersClipboard; }, 5s));
    ASSERT_EQ(engine.recentPastes().size(), 1);
}

}
