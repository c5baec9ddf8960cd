// SPDX-License-Identifier: GPL-3.0-or-later
#include "CaptureTestFixture.h"

#include <QDir>

#include <atomic>
#include <cerrno>

namespace {

// Checks how the driver settles a capture that could not be saved while it was recorded, and how
// it looks up saved capture audio. CaptureResolutionTest first records through the wrapper with
// journal hooks that throw, until the driver reports an unresolved capture. A test then calls
// retryCaptureSaving or discardCaptureRecovery and compares four things: the journal folders, the
// entry held in memory, the entry stored in the file, and the events sent. Hooks, barriers and
// gates choose the step that fails or waits, so a test has to install them before the call they
// should affect.
const QString kID = QStringLiteral("6F1C3F3E-8E43-4C55-9D0B-0C8D9B7A1E01");
const QString kOtherJournal = QStringLiteral("20000000-0000-4000-8000-000000000000");
const QString kBusy = QStringLiteral("Finish recording and wait for current work to complete before updating or quitting.");

TEST_F(PublicEngineDriverTest, SavedCaptureAudioIsCheckedWithoutFollowingLinks)
{
    QDir().mkpath(audioFolder());
    const QString saved = audioFolder() + QStringLiteral("/saved.wav");
    writeFile(saved, "RIFF");
    const QString outside = folder() + QStringLiteral("/outside.wav");
    writeFile(outside, "RIFF");
    const auto driver = makeDriver();

    // A missing file within the audio folder is an ordinary answer, false, while a path outside
    // that folder or an id that is not a UUID makes the call throw. Callers thus get false only
    // for audio that was looked for and not found.
    EXPECT_TRUE(waitForTask(driver->savedCaptureAudioExists(QUrl::fromLocalFile(saved), kID)));
    EXPECT_FALSE(waitForTask(driver->savedCaptureAudioExists(QUrl::fromLocalFile(audioFolder() + QStringLiteral("/gone.wav")), kID)));
    EXPECT_EQ(thrownDescription([&] { waitForTask(driver->savedCaptureAudioExists(QUrl::fromLocalFile(outside), kID)); }),
              QStringLiteral("The pending audio deletion is outside this library's capture directory."));
    EXPECT_EQ(thrownDescription([&] { waitForTask(driver->savedCaptureAudioExists(QUrl::fromLocalFile(saved), QStringLiteral("x"))); }),
              QStringLiteral("The pending deletion identifier is invalid."));

    // None of these errno values says that the file is missing, so answering false would wrongly
    // report the audio as gone. The call has to throw instead, and its message says that the
    // recovery copy was kept.
    for (const int failure : {EACCES, EIO, ELOOP}) {
        SCOPED_TRACE(failure);
        QStringList examined;
        // The hook refers to this pass's list, so a new hook is installed before the driver is
        // asked again in the next pass.
        driver->setPathStatus([&](const QString &path) {
            examined << path;
            return failure;
        });
        EXPECT_EQ(thrownDescription([&] { waitForTask(driver->savedCaptureAudioExists(QUrl::fromLocalFile(saved), kID)); }),
                  QStringLiteral("The saved audio could not be checked. Its recovery copy was kept."));
        // The list holds exactly one path, the saved file as it was given. A second look, or one
        // at a link's target, would add another entry and fail the comparison.
        EXPECT_EQ(examined, QStringList{saved});
    }
}

TEST_F(PublicEngineDriverTest, CaptureResolutionWaitsForAnIdleActiveDriver)
{
    const auto driver = makeDriver();
    EXPECT_NO_THROW(driver->requireCaptureResolutionReady());

    // An open ticket of termination work alone makes the driver refuse. It is ended before the
    // next step, because the refusals share one sentence and a ticket left open would hide whether
    // canStart has an effect of its own.
    const QUuid ticket = driver->terminationWork().begin();
    EXPECT_EQ(thrownDescription([&] { driver->requireCaptureResolutionReady(); }), kBusy);
    driver->terminationWork().end(ticket);

    FakeRecordingEngine &engine = installFakeEngine(*driver);
    engine.canStart = false;
    EXPECT_EQ(thrownDescription([&] { driver->requireCaptureResolutionReady(); }), kBusy);
    engine.canStart = true;

    // With the ticket ended and canStart true again, the deactivation is the one remaining cause
    // for the refusal.
    driver->cancelBackgroundWork();
    EXPECT_EQ(thrownDescription([&] { driver->requireCaptureResolutionReady(); }), kBusy);
}

TEST_F(PublicEngineDriverTest, WithoutAnUnresolvedCaptureResolutionDoesNothing)
{
    // The library file exists before the calls, so the stamps taken before and after show whether
    // either call rewrote it.
    store({entry(kID, RecordingTranscriptionState::complete)});
    const auto driver = makeDriver();
    const auto before = stamp();

    EXPECT_EQ(outcome(driver->retryCaptureSaving()), std::nullopt);
    EXPECT_EQ(outcome(driver->discardCaptureRecovery()), std::nullopt);

    EXPECT_FALSE(driver->hasUnresolvedCapture());
    EXPECT_EQ(stamp(), before);
    EXPECT_TRUE(events.empty());
}

// Leaves a capture unresolved on the driver of CaptureDriverTest, and can stop the interruption of
// its journal at a gate so that a test can act in the middle of a retry.
class CaptureResolutionTest : public CaptureDriverTest {
protected:
    // A capture whose journal stops storing audio after `storedWrites` writes, then ends. Without
    // `commits`, no checkpoint of the journal succeeds either.
    void leaveUnresolvedCapture(int storedWrites, bool commits = true)
    {
        CaptureJournal::Hooks hooks;
        // The counter sits behind a shared pointer so that copies of the hook count together, and
        // it is atomic so that writes may come from another thread. With storedWrites at 3, writes
        // one to three raise it to 3 and pass; the fourth makes it 4 and throws.
        hooks.beforeWrite = [writes = std::make_shared<std::atomic<int>>(), storedWrites] {
            if (++*writes > storedWrites)
                throw ProductError::storage();
        };
        if (!commits)
            hooks.beforeCheckpoint = [] { throw ProductError::storage(); };
        // The flag is read when the hook runs, not when it is installed. A test can therefore set
        // holdInterruption after this method has returned and still hold the interruption that its
        // retry causes.
        hooks.beforeInterruption = [this] {
            if (holdInterruption)
                gate.pass();
        };
        // The hooks go in before the recording starts, so the count covers this capture's writes
        // from the first one.
        driver->setJournalHooks(hooks);
        startRecording();
        script.record(*wrapped);
        // Waits for the announced failure as well as the unresolved state. Otherwise the failure
        // event could arrive after events.clear() and be counted among those of the test.
        ASSERT_TRUE(runUntil([&] { return driver->hasUnresolvedCapture() && !failures().empty(); }));
        // The refusal in kBusy asks for the recording to be finished, so the fake engine is set to
        // not recording before a test tries to resolve the capture.
        engine->recording = false;
        events.clear();
    }

    EngineCaptureScript script{folder()};
    std::atomic<bool> holdInterruption = false;
};

TEST_F(CaptureResolutionTest, ACaptureWithoutRecoverableAudioCanOnlyBeDiscarded)
{
    // One write is let through but no checkpoint succeeds, so a journal folder exists from which
    // no audio can be recovered. Retrying must then fail and leave both the journal and the
    // unresolved state as they were.
    leaveUnresolvedCapture(1, false);
    const QStringList journal = journals();
    ASSERT_EQ(journal.size(), 1);

    EXPECT_EQ(thrownDescription([&] { driver->replaceArchive({}, {}); }),
              QStringLiteral("An unsaved transcript is still held on this computer. Resolve it before replacing the Library."));
    EXPECT_EQ(outcomeOf(driver->retryTranscription(kID, ProductPreferences())),
              QStringLiteral("Wait for recording, Library work or the account operation to finish."));
    EXPECT_EQ(outcomeOf(driver->retryCaptureSaving()),
              QStringLiteral("No recoverable audio was found. You can discard this capture; saved Library audio will remain."));
    EXPECT_TRUE(driver->hasUnresolvedCapture());
    EXPECT_EQ(journals(), journal);
    EXPECT_TRUE(driver->recordings().isEmpty());
    // The retry interrupted the journal; its settling is announced on its own.
    EXPECT_TRUE(runUntil([&] { return count(QStringLiteral("library")) == 1; }));
    events.clear();

    // Discarding is refused just like retrying while the engine cannot start, so the journal is
    // not deleted under other work. The same discard succeeds below once canStart is true.
    engine->canStart = false;
    EXPECT_EQ(outcomeOf(driver->retryCaptureSaving()), kBusy);
    EXPECT_EQ(outcomeOf(driver->discardCaptureRecovery()), kBusy);
    engine->canStart = true;

    EXPECT_EQ(outcomeOf(driver->discardCaptureRecovery()), QString());
    EXPECT_EQ(count(QStringLiteral("library")), 1);
    EXPECT_FALSE(driver->hasUnresolvedCapture());
    EXPECT_TRUE(journals().isEmpty());
    EXPECT_TRUE(driver->isReadyForApplicationTermination());
}

TEST_F(CaptureResolutionTest, RetryingRecoversTheJournalsAudioIntoTheLibrary)
{
    // Three writes reach the journal before storage fails, and they come back as an entry of 0.3
    // seconds. Its state is interrupted, since the capture never finished.
    leaveUnresolvedCapture(3);

    EXPECT_EQ(outcomeOf(driver->retryCaptureSaving()), QString());

    const std::optional<RecordingItem> recovered = held(script.captureID);
    ASSERT_TRUE(recovered);
    EXPECT_EQ(recovered->transcriptionState, RecordingTranscriptionState::interrupted);
    EXPECT_EQ(recovered->duration, 0.3);
    EXPECT_EQ(stored(script.captureID), recovered);
    EXPECT_EQ(eventKinds().back(), QStringLiteral("library"));
    EXPECT_FALSE(driver->hasUnresolvedCapture());
    EXPECT_TRUE(journals().isEmpty());
}

// The disk filled while recording, so the engine could not write its audio either. Once the audio
// is saved again, that failure is over: the recorder is ready, and its sentence is withdrawn.
TEST_F(CaptureResolutionTest, ACaptureSavedAgainEndsTheFailureOfItsEngine)
{
    const QString noSpace = QStringLiteral("Could not write /library/recording.wav: No space left on device.");
    leaveUnresolvedCapture(3);
    engine->phase = RecordingFlowPhase::failed(noSpace);
    driver->publishEngineState();
    ASSERT_EQ(failures(), std::vector{noSpace});
    events.clear();

    EXPECT_EQ(outcomeOf(driver->retryCaptureSaving()), QString());
    // The test does not set the engine's phase back after the retry, so the ready snapshot
    // expected below has to come from the retry having answered the failure.
    driver->publishEngineState();

    ASSERT_EQ(count(QStringLiteral("resolved")), 1);
    const auto resolved = std::find_if(events.cbegin(), events.cend(), [](const DriverEvent &event) {
        return std::holds_alternative<DriverEvent::Resolved>(event.payload);
    });
    // The event names the sentence it withdraws, so a listener can tell which shown failure is
    // over.
    EXPECT_EQ(std::get<DriverEvent::Resolved>(resolved->payload).message, noSpace);
    const auto *shown = std::get_if<DriverEvent::Snapshot>(&events.back().payload);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->snapshot.phase, RecordingPhase::ready);
    EXPECT_EQ(shown->snapshot.statusDetail, std::nullopt);
    EXPECT_TRUE(failures().empty());
    EXPECT_EQ(held(script.captureID)->transcriptionState, RecordingTranscriptionState::interrupted);
}

TEST_F(CaptureResolutionTest, ACaptureAlreadySavedWithItsAudioOnlyLosesItsJournal)
{
    leaveUnresolvedCapture(3);
    script.end();
    // The finish reports an error because the journal had failed, yet the capture's entry is held
    // along with its WAV. Only the journal is left to settle.
    EXPECT_NE(outcomeOf(script.finish()), QString());
    ASSERT_TRUE(held(script.captureID));
    ASSERT_TRUE(driver->hasUnresolvedCapture());
    // Waits until the library events have arrived and the file matches the driver, so the list and
    // bytes kept for comparison are not overtaken by a write still under way.
    ASSERT_TRUE(runUntil([&] { return count(QStringLiteral("library")) >= 2; }));
    const QList<RecordingItem> library = driver->recordings();
    ASSERT_TRUE(fileHoldsLibraryOf(*driver));
    const QByteArray stored = fileBytes(file());
    events.clear();

    EXPECT_EQ(outcomeOf(driver->retryCaptureSaving()), QString());

    EXPECT_EQ(driver->recordings(), library);
    EXPECT_EQ(fileBytes(file()), stored);
    EXPECT_TRUE(pathExists(script.audioPath()));
    EXPECT_TRUE(journals().isEmpty());
    EXPECT_FALSE(driver->hasUnresolvedCapture());
    EXPECT_EQ(eventKinds().back(), QStringLiteral("library"));
}

TEST_F(CaptureResolutionTest, ASavedCaptureWhoseAudioCannotBeCheckedKeepsItsJournal)
{
    leaveUnresolvedCapture(3);
    script.end();
    EXPECT_NE(outcomeOf(script.finish()), QString());
    ASSERT_TRUE(held(script.captureID));
    // With an error for whichever path is asked, the driver cannot tell whether the entry's audio
    // exists. The journal may be the last copy, so it stays until a check succeeds.
    driver->setPathStatus([](const QString &) { return EACCES; });

    EXPECT_EQ(outcomeOf(driver->retryCaptureSaving()),
              QStringLiteral("The saved audio could not be checked. Its recovery copy was kept."));
    EXPECT_EQ(journals().size(), 1);
    EXPECT_TRUE(driver->hasUnresolvedCapture());

    driver->setPathStatus({});
    EXPECT_EQ(outcomeOf(driver->retryCaptureSaving()), QString());
    EXPECT_TRUE(journals().isEmpty());
}

TEST_F(CaptureResolutionTest, ASavedCaptureWhoseEntryChangesWhileItIsFlushedKeepsItsJournal)
{
    leaveUnresolvedCapture(3);
    script.end();
    EXPECT_NE(outcomeOf(script.finish()), QString());
    ASSERT_TRUE(held(script.captureID));
    const QStringList journal = journals();
    RetentionBarrier barrier;
    barrier.install(*driver);
    // The retry runs as a shared task so the test can go on while the barrier holds it, after it
    // has looked at the entry and before it removes the journal.
    const SharedTask<void> retry(driver->retryCaptureSaving());
    ASSERT_TRUE(barrier.wasReached());

    // Meanwhile a refresh recovers another journal of the same capture and points the entry at
    // newly promoted audio, the saved file being cut down to its header.
    writeFile(script.audioPath(), fileBytes(script.audioPath()).left(44));
    leaveJournal(script.captureID, 9600, std::nullopt, std::nullopt, kOtherJournal);
    EXPECT_EQ(outcomeOf(driver->refresh()), QString());
    const std::optional<QUrl> promoted = held(script.captureID)->audioURL;
    ASSERT_NE(promoted, QUrl::fromLocalFile(script.audioPath()));
    barrier.open();

    // The entry now points at other audio than when the retry began, so the journal it was about
    // to drop is kept. The next retry starts from the promoted audio and can finish.
    EXPECT_EQ(outcomeOf(retry), QStringLiteral("The saved recording changed. Retry saving again."));
    EXPECT_EQ(journals(), journal);
    EXPECT_TRUE(driver->hasUnresolvedCapture());
    EXPECT_EQ(held(script.captureID)->audioURL, promoted);

    EXPECT_EQ(outcomeOf(driver->retryCaptureSaving()), QString());
    EXPECT_TRUE(journals().isEmpty());
    EXPECT_FALSE(driver->hasUnresolvedCapture());
    EXPECT_EQ(stored(script.captureID)->audioURL, promoted);
}

TEST_F(CaptureResolutionTest, AJournalItsRecoveryCouldNotSaveIsKeptForAnotherRetry)
{
    leaveUnresolvedCapture(3);
    const QStringList journal = journals();
    ASSERT_EQ(journal.size(), 1);
    const QString audio = folder() + QStringLiteral("/capture-journals/") + journal.front() + QStringLiteral("/audio.pcm");
    const QByteArray captured = fileBytes(audio);
    CaptureJournal::Hooks failingPromotion;
    // Replaces the hooks that limited the writes with one that fails as recovered audio is
    // promoted. The journal's bytes must survive this unchanged, because the second retry reads
    // them again and still yields 0.3 seconds.
    failingPromotion.beforePromotionSync = [] { throw ProductError::storage(); };
    driver->setJournalHooks(failingPromotion);

    EXPECT_EQ(outcomeOf(driver->retryCaptureSaving()),
              QStringLiteral("The capture could not be saved. Its audio was kept for another retry."));
    EXPECT_TRUE(runUntil([&] {
        return failures() == std::vector{QStringLiteral("Some interrupted audio could not be recovered. Its files were "
                                                        "kept on this computer. You can still start a new recording.")};
    }));
    EXPECT_FALSE(held(script.captureID));
    EXPECT_EQ(journals(), journal);
    EXPECT_EQ(fileBytes(audio), captured);
    EXPECT_TRUE(driver->hasUnresolvedCapture());

    driver->setJournalHooks({});
    EXPECT_EQ(outcomeOf(driver->retryCaptureSaving()), QString());
    ASSERT_TRUE(held(script.captureID));
    EXPECT_EQ(held(script.captureID)->duration, 0.3);
    EXPECT_TRUE(journals().isEmpty());
    EXPECT_FALSE(driver->hasUnresolvedCapture());
}

TEST_F(CaptureResolutionTest, WhileACaptureIsResolvedOtherWorkWaits)
{
    leaveUnresolvedCapture(3);
    holdInterruption = true;
    const SharedTask<void> retry(driver->retryCaptureSaving());
    ASSERT_TRUE(gate.wasReached());

    // The first retry is halted at the gate, so these five calls must be refused instead of
    // queued. The gate has to be opened afterwards, or the retry would not end.
    EXPECT_EQ(outcomeOf(driver->retryCaptureSaving()), kBusy);
    EXPECT_EQ(outcomeOf(driver->discardCaptureRecovery()), kBusy);
    EXPECT_EQ(outcomeOf(driver->deleteRecording(script.captureID)), kBusy);
    EXPECT_EQ(outcomeOf(driver->discard()), kBusy);
    EXPECT_EQ(outcomeOf(driver->completeHostedDeletion(script.captureID, std::nullopt)), kBusy);
    EXPECT_TRUE(driver->hasUnresolvedCapture());
    EXPECT_FALSE(driver->isReadyForApplicationTermination());

    gate.open();
    EXPECT_EQ(outcomeOf(retry), QString());
    EXPECT_TRUE(held(script.captureID));
    EXPECT_FALSE(driver->hasUnresolvedCapture());
}

TEST_F(CaptureResolutionTest, ACapturePendingDeletionIsNotSavedAgain)
{
    leaveUnresolvedCapture(3);
    // Marks the capture as pending deletion. Recovering its audio now would bring back a recording
    // that is being deleted, so the retry refuses and leaves the journal alone.
    driver->suppressHostedEnhancement(script.captureID);

    EXPECT_EQ(outcomeOf(driver->retryCaptureSaving()),
              QStringLiteral("This recording is pending deletion. Reopen Library to finish deleting it."));
    EXPECT_FALSE(held(script.captureID));
    EXPECT_EQ(journals().size(), 1);
    EXPECT_TRUE(driver->hasUnresolvedCapture());
}

} // namespace
