// SPDX-License-Identifier: GPL-3.0-or-later
// One recording through the product session alone, without any view: the session's driver is the
// engine driver over a real engine (the sound server's test tone as the microphone, the fake
// desktop's editor in front), transcribing with the local provider and the recognizer stand-in
// under the real sandbox.
#include <QuorvantisFoundation/SystemScheduler.h>
#include <QuorvantisLocalIntegration/provider/LocalWhisperProvider.h>
#include <QuorvantisPlatform/linux/PosixSpawnSandboxLauncher.h>
#include <QuorvantisProduct/driver/PublicEngineDriver.h>
#include <QuorvantisProduct/model/UnavailableSessionDriver.h>
#include <QuorvantisProduct/session/ProductSession.h>

#include <tests/support/EventLoop.h>
#include <tests/support/FakeDesktop.h>
#include <tests/support/FakeWindowTitles.h>
#include <tests/support/TemporaryHome.h>
#include <tests/support/WhisperStandIn.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// Takes one recording from start to a saved transcript, using the product session's own calls and
// signals. Preferences and a recording account are put in place first, and then the placeholder
// driver is replaced by the engine driver, whose provider is built from those preferences. After
// that the test polls session state while the event loop runs: recording, finalizing, the
// transcript page and at last idle. The text scripted into the model is what the saved recording
// must hold.
TEST(SessionRecordingRoad, StartStopAndTheSavedTranscriptOnItsPage)
{
    TemporaryHome home;
    stand_in::writeModel(home.filePath(u"model.bin"_s), {.text = u"hello from the session"_s});
    // Declared ahead of the scheduler that is built on it, so it is destroyed after it. The
    // scheduler, desktop and titles in turn precede the session, because the driver made below
    // uses them by reference or pointer.
    QObject context;
    SystemScheduler scheduler(&context);
    FakeDesktop desktop;
    desktop.showEditorInFront();
    FakeWindowTitles titles;
    const QString stateDirectory = home.filePath(u"state"_s);

    ProductSession session(ProductSession::Configuration {
        .driver = std::make_shared<UnavailableSessionDriver>(),
        .isPreview = true,
        .scheduler = &scheduler,
    });
    // Works on a copy; nothing changes in the session until applyPreferences() has finished, hence
    // the wait.
    ProductPreferences preferences = session.preferences();
    preferences.localExecutablePath = stand_in::executable();
    preferences.localModelPath = home.filePath(u"model.bin"_s);
    preferences.minimizeOnStart = false;
    waitForTask(session.applyPreferences(preferences));
    session.setAccount(ProductAccount {
        .id = u"account-1"_s, .name = u"Ada"_s, .isSignedIn = true, .isOfflineProfile = true});
    // Stops here if the account was not taken, since every later step depends on a session that
    // may record.
    ASSERT_TRUE(session.hasRecordingAccount());

    // Comes after the preferences and the account are set. The provider factory receives the
    // current preferences as its argument, and so picks up the executable and model paths chosen
    // above.
    session.replaceDriver([&] {
        return std::make_shared<PublicEngineDriver>(PublicEngineDriver::Configuration {
            .stateDirectory = home.filePath(u"state/Local Library"_s),
            .originDirectory = stateDirectory,
            .pasteTargetSnapshot = [] { return std::nullopt; },
            .stationSnapshot = [] { return u"studio"_s; },
            .providerFactory =
                [&](const ProductPreferences &current) {
                    return std::make_shared<LocalWhisperProvider>(LocalWhisperProvider::from(
                        current, {.launcher = std::make_shared<PosixSpawnSandboxLauncher>(stand_in::launcher()),
                                  .scheduler = scheduler,
                                  .runtime = {},
                                  .stateDirectory = stateDirectory,
                                  .timing = {}}));
                },
            .engineOperations = systemRecordingEngineOperations(desktop.services(), titles),
            .scheduler = &scheduler,
        });
    });
    // Connected before start(), so the list also holds phases that pass between two polls of the
    // snapshot.
    QList<RecordingPhase> phases;
    QObject::connect(&session, &ProductSession::snapshotChanged,
        [&phases](const SessionSnapshot &snapshot) { phases.append(snapshot.phase); });

    session.start();
    // Checked with no event loop turn in between: start() itself must move the phase, and stop()
    // below is held to the same rule.
    EXPECT_EQ(session.snapshot().phase, RecordingPhase::starting);
    // The test tone arrives in blocks of about two seconds.
    ASSERT_TRUE(runUntil([&] { return session.snapshot().phase == RecordingPhase::recording
                                      && session.snapshot().elapsed >= 1.0; }, 20s))
        << session.errorMessage().value_or(QString()).toStdString();
    // Reached with at least one second recorded, so there is audio to transcribe.
    session.stop();
    EXPECT_EQ(session.snapshot().phase, RecordingPhase::finalizing);

    // The capture is listed while it is transcribed; the saved event opens its transcript.
    ASSERT_TRUE(runUntil([&] { return session.page().value() == ProductPage::transcript; }, 30s))
        << session.errorMessage().value_or(QString()).toStdString();
    ASSERT_FALSE(session.recordings().isEmpty());
    const RecordingItem saved = session.recordings().first();
    EXPECT_EQ(saved.text(), u"hello from the session"_s);
    // Page, selection and list must agree on one recording; matching the page kind alone would let
    // another transcript pass.
    EXPECT_EQ(session.page(), ProductPage::transcriptOf(saved.id));
    EXPECT_EQ(session.selectedRecording(), saved);
    EXPECT_TRUE(phases.contains(RecordingPhase::recording));
    // The transcript page can open while background work is still running. Waiting for both
    // conditions lets that work end before the locals it uses are destroyed.
    EXPECT_TRUE(runUntil([&] { return session.backgroundWork()->isIdle() && session.isIdleForApplicationTermination(); },
        20s));
    // Read last, so that an error raised during the closing work is caught too.
    EXPECT_EQ(session.errorMessage(), std::nullopt);
}
