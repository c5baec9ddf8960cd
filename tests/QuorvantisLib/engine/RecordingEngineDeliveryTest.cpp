// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordingEngineFixture.h"

#include <tests/QuorvantisLib/DeliveryPrinters.h>

namespace {

using namespace std::chrono_literals;


// Recordings made with the editor in front: its empty focused field takes whatever the clipboard
// holds when Ctrl+V arrives, and trust holds.
class RecordingEngineDelivery : public RecordingEngineTest {
protected:
    // The application table and the frontmost snapshot use the same pid, so the app a recording
    // picks as its target is also the one the paste finds.
    RecordingEngineDelivery()
    {
        applications[kEditorPid] = editor();
        frontmost = FrontmostAppSnapshot{kEditorPid, kEditor, ProcessLaunchDate{100}};
        showEditorInFront();
        trusted = true;
    }

    // The text is put into a session when the session is prepared, so call this before the
    // recording starts. It stays in force for later sessions until prepareSession is replaced.
    void transcribeAs(const QString &text)
    {
        provider->prepareSession = [text](FakeTranscriptionSession &session) { session.result = {text, std::nullopt}; };
    }

    void recordInFront() { startRecording(RecordingPasteTargetSelection::frontmostApplication()); }
};

TEST_F(RecordingEngineDelivery, StopPastesIntoTheFrontmostAppAndHoldsOffANewRecordingMeanwhile)
{
    // The accent is a separate combining character: six UTF-16 units, but five characters as a
    // reader counts them. The status below must say 5, while the field receives the text
    // unchanged.
    transcribeAs(QStringLiteral("he\u0301llo"));
    recordInFront();
    stopAndWait();

    EXPECT_EQ(engine().statusMessage(), QStringLiteral("Pasting..."));
    EXPECT_EQ(engine().flowPhase(), RecordingFlowPhase::processing(QStringLiteral("Pasting...")));
    EXPECT_FALSE(engine().canStartRecording());
    // A general status refresh must not overwrite the message of a delivery still under way.
    engine().updateStatus();
    EXPECT_EQ(engine().statusMessage(), QStringLiteral("Pasting..."));
    engine().startRecording(RecordingTrigger::manual, RecordingPasteTargetSelection::frontmostApplication());
    EXPECT_EQ(engine().statusMessage(), QStringLiteral("Still delivering the last recording"));
    // The refused start must not open a new generation, which would make the running delivery look
    // superseded.
    EXPECT_EQ(engine().recordingGeneration(), 1u);

    // Moves the test's scheduler forward instead of waiting, so that the delayed steps of the
    // paste run now.
    scheduler.advance(3s);
    EXPECT_EQ(engine().statusMessage(), QStringLiteral("Pasted (5 chars)"));
    EXPECT_EQ(engine().flowPhase(), RecordingFlowPhase::ready(QStringLiteral("Pasted (5 chars)")));
    EXPECT_EQ(accessibility.fields[kField].text, QStringLiteral("he\u0301llo"));
    EXPECT_TRUE(engine().canStartRecording());
    EXPECT_EQ(engine().lastPasteSecureInputProbe(), SecureInputState::inactive());
    ASSERT_EQ(engine().recentPastes().size(), 1);
    EXPECT_EQ(engine().recentPastes().first().captureID, provider->lastConfiguration->captureID);
    EXPECT_EQ(engine().recentPastes().first().deliveryStatus, RecentPasteDeliveryStatus::confirmed);
    EXPECT_TRUE(log().contains(QStringLiteral("stage=paste_delivery_confirmed")));
}

// Switching auto-paste off ends the delivery at once: no keystroke, no recent paste, and a new
// recording is possible without advancing the scheduler.
TEST_F(RecordingEngineDelivery, AutoPasteOffAnnouncesTheTranscriptAndRecordsNothing)
{
    engine().setAutoPasteEnabled(false);
    recordInFront();
    stopAndWait();
    EXPECT_EQ(engine().statusMessage(), QStringLiteral("Transcript ready \u2014 auto-paste is off"));
    EXPECT_TRUE(engine().recentPastes().isEmpty());
    EXPECT_EQ(keystrokes.pastes, 0);
    EXPECT_TRUE(engine().canStartRecording());
}

TEST_F(RecordingEngineDelivery, SubmitKeySetBeforeStopFollowsTheConfirmedPaste)
{
    engine().setAutomaticSubmitKey(RecordingSubmitKey::commandEnter);
    recordInFront();
    // Starting a recording discards a key chosen before it. Only the key set during the recording,
    // below, counts.
    EXPECT_EQ(engine().automaticSubmitKey(), std::nullopt);

    engine().setAutomaticSubmitKey(RecordingSubmitKey::enter);
    stopAndWait();
    EXPECT_EQ(engine().automaticSubmitKey(), std::nullopt);
    // Stopping hands the key over to the delivery, so neither the setting nor the per-generation
    // map may still hold it and pass it to a later recording.
    EXPECT_TRUE(engine().automaticSubmitKeysByGeneration().empty());
    scheduler.advance(3s);

    // One key press, for the plain enter chosen during the recording and not the commandEnter from
    // before it.
    EXPECT_EQ(keystrokes.returns, QList<bool>{false});
    ASSERT_EQ(engine().recentPastes().size(), 1);
    EXPECT_EQ(engine().recentPastes().first().submission,
              (RecordingSubmission{RecordingSubmitKey::enter, RecordingSubmissionOutcome::keyPosted}));
}

// Cancelling after the stop comes too late for the paste, which still lands, but in time for the
// submit key. The recent paste names the key and records it as cancelled.
TEST_F(RecordingEngineDelivery, CancelDuringThePasteRevokesTheSubmitKey)
{
    recordInFront();
    engine().setAutomaticSubmitKey(RecordingSubmitKey::enter);
    stopAndWait();
    engine().cancelRecording();
    scheduler.advance(3s);

    EXPECT_EQ(engine().statusMessage(), QStringLiteral("Pasted (11 chars)"));
    EXPECT_TRUE(keystrokes.returns.isEmpty());
    ASSERT_EQ(engine().recentPastes().size(), 1);
    EXPECT_EQ(engine().recentPastes().first().submission,
              (RecordingSubmission{RecordingSubmitKey::enter, RecordingSubmissionOutcome::cancelled}));
}

TEST_F(RecordingEngineDelivery, KeyOfAFailedPipelineIsDroppedByTheNextStart)
{
    provider->prepareSession = [](FakeTranscriptionSession &session) { session.error = QStringLiteral("No luck."); };
    recordInFront();
    engine().setAutomaticSubmitKey(RecordingSubmitKey::enter);
    stopAndWait();
    // No delivery took the key, so it stays under generation 1 until the next start clears it.
    EXPECT_EQ(engine().automaticSubmitKeysByGeneration(),
              (std::map<quint64, RecordingSubmitKey>{{1, RecordingSubmitKey::enter}}));

    provider->prepareSession = nullptr;
    recorder.reset();
    recordInFront();
    EXPECT_TRUE(engine().automaticSubmitKeysByGeneration().empty());
}

TEST_F(RecordingEngineDelivery, ClearingRecentPastesLeavesOnlyLaterDeliveries)
{
    recordInFront();
    stopAndWait();
    scheduler.advance(3s);
    ASSERT_EQ(engine().recentPastes().size(), 1);

    engine().clearRecentPastes();
    EXPECT_TRUE(engine().recentPastes().isEmpty());
    // Pastes without a recording, which shows that clearing the list does not stop later
    // deliveries from being added.
    engine().pasteIntoFrontApp(QStringLiteral("again"), kEditor, kEditorPid, true, std::nullopt);
    scheduler.advance(3s);
    ASSERT_EQ(engine().recentPastes().size(), 1);
    EXPECT_EQ(engine().recentPastes().first().text, QStringLiteral("again"));
    EXPECT_EQ(engine().statusMessage(), QStringLiteral("Pasted (5 chars)"));
}

TEST_F(RecordingEngineDelivery, CopyToClipboardPutsTheTextThereWithoutPasting)
{
    EXPECT_TRUE(waitForTask(engine().copyToClipboard(QStringLiteral("just copy"))));
    EXPECT_EQ(clipboard.text(), QStringLiteral("just copy"));
    EXPECT_EQ(keystrokes.pastes, 0);
    clipboard.refuseWrites = true;
    EXPECT_FALSE(waitForTask(engine().copyToClipboard(QStringLiteral("refused"))));
    // A refused write reports false and must leave the earlier clipboard text in place.
    EXPECT_EQ(clipboard.text(), QStringLiteral("just copy"));
}

}
