// SPDX-License-Identifier: GPL-3.0-or-later
#include "DriverTestFixture.h"

#include <QuorvantisFoundation/Uuid.h>
#include <QuorvantisProduct/driver/EnginePasteReceipt.h>

#include <tests/support/EventLoop.h>

namespace {

// Sets fields on a fake engine, has the driver publish the engine's state, and checks the
// snapshots, failures and paste history that come out as events. The driver remembers things
// between publishes, such as the level window, the failures it has reported and the pastes it has
// seen, so the order of publishes within a test matters. History writes run on another thread, and
// the tests that depend on their result run the event loop until it shows. Two tests need no
// driver and call requestedPasteDetail() and enginePasteReceipt() directly.
const QString kCapture = QStringLiteral("3B2A1C0D-5E6F-4A7B-8C9D-0E1F2A3B4C5D");
const QString kRequested = QStringLiteral("Paste requested — confirmation unavailable.");

// Each call makes a new id, so two results for one capture still count as different
// transcriptions. The capture ID is what ties a result to a paste.
TranscriptionResult transcription(const QString &captureID)
{
    return TranscriptionResult{.id = QUuid::createUuid(),
                               .rawText = QStringLiteral("words"),
                               .processedText = std::nullopt,
                               .timestamp = QDateTime(QDate(2025, 1, 31), QTime(8, 0), Qt::UTC),
                               .captureID = captureID,
                               .audioURL = std::nullopt};
}

// The verified flag and the delivery status are set independently: passing true alone leaves the
// status unconfirmed, so a fully confirmed paste needs both arguments.
RecentPaste paste(const QString &captureID, bool verified = false,
                  RecentPasteDeliveryStatus status = RecentPasteDeliveryStatus::unconfirmed)
{
    RecentPaste made;
    made.id = QUuid::createUuid();
    made.text = QStringLiteral("words");
    made.appName = QStringLiteral("Editor");
    made.captureID = captureID;
    made.verified = verified;
    made.deliveryStatus = status;
    made.timestamp = QDateTime(QDate(2025, 1, 31), QTime(8, 0), Qt::UTC);
    return made;
}

class EngineStatePublishingTest : public PublicEngineDriverTest {
protected:
    std::vector<SessionSnapshot> snapshots() const
    {
        std::vector<SessionSnapshot> list;
        for (const DriverEvent &event : events) {
            if (const auto *snapshot = std::get_if<DriverEvent::Snapshot>(&event.payload))
                list.push_back(snapshot->snapshot);
        }
        return list;
    }
    // Covers the events since the last clear. As publish() clears first, an empty list after it
    // means that this publish reported nothing new.
    QStringList failures() const
    {
        QStringList list;
        for (const DriverEvent &event : events) {
            if (const auto *failure = std::get_if<DriverEvent::Failure>(&event.payload))
                list << failure->message;
        }
        return list;
    }
    // Needs a driver that will send a snapshot, as back() on an empty list is undefined. Tests
    // that expect silence, or that must keep earlier events, call publishEngineState() themselves.
    SessionSnapshot publish(PublicEngineDriver &driver)
    {
        events.clear();
        driver.publishEngineState();
        return snapshots().back();
    }
};

TEST_F(EngineStatePublishingTest, NothingIsSentWithoutAnEngineOrWhileInactive)
{
    const auto driver = makeDriver();
    driver->publishEngineState();
    EXPECT_TRUE(events.empty());

    installFakeEngine(*driver);
    // The engine stays installed, so it is the inactive state that silences this publish. The
    // events were not cleared in between, which also shows that installing and cancelling send
    // nothing here.
    driver->cancelBackgroundWork();
    driver->publishEngineState();
    EXPECT_TRUE(events.empty());
}

TEST_F(EngineStatePublishingTest, TheSnapshotFollowsTheEngine)
{
    const auto driver = makeDriver();
    FakeRecordingEngine &engine = installFakeEngine(*driver);
    engine.canStart = false;
    engine.status = QStringLiteral("Waiting for the microphone");

    engine.warmingUp = true;
    EXPECT_EQ(publish(*driver).phase, RecordingPhase::starting);
    engine.warmingUp = false;
    // No longer warming up but still unable to start, and no recording seen yet: the phase stays
    // at starting, now with the engine's own status as its detail.
    const SessionSnapshot waiting = publish(*driver);
    EXPECT_EQ(waiting.phase, RecordingPhase::starting);
    EXPECT_EQ(waiting.statusDetail, engine.status);

    engine.recording = true;
    engine.level = 0.5;
    engine.duration = 3;
    engine.liveText = QStringLiteral("live");
    const SessionSnapshot recording = publish(*driver);
    EXPECT_EQ(recording.phase, RecordingPhase::recording);
    EXPECT_EQ(recording.elapsed, 3);
    EXPECT_EQ(recording.liveText, QStringLiteral("live"));
    // The recording flag stays set during a pause. The engine's level is still 0.5, yet the newest
    // level in the snapshot must be 0.
    engine.paused = true;
    const SessionSnapshot paused = publish(*driver);
    EXPECT_EQ(paused.phase, RecordingPhase::paused);
    EXPECT_EQ(paused.levels.back(), 0);

    // The flags are now the same as in the waiting step above, but the driver has seen a recording
    // since, so the phase is finalizing instead of starting.
    engine.recording = engine.paused = false;
    const SessionSnapshot finishing = publish(*driver);
    EXPECT_EQ(finishing.phase, RecordingPhase::finalizing);
    EXPECT_EQ(finishing.statusDetail, engine.status);
    EXPECT_FALSE(finishing.deliveryConfirmed);

    engine.canStart = true;
    EXPECT_EQ(publish(*driver).phase, RecordingPhase::ready);
}

TEST_F(EngineStatePublishingTest, TheLevelWindowKeepsTheLatestThirtySix)
{
    const auto driver = makeDriver();
    FakeRecordingEngine &engine = installFakeEngine(*driver);
    SessionSnapshot last;
    for (int call = 1; call <= 37; ++call) {
        // Levels run from 0.01 to 0.37. The 37th publish pushes out the first, leaving 0.02 at the
        // front and 0.37 at the back. The division rounds to the same doubles as the literals, so
        // comparing them exactly works.
        engine.level = call / 100.0;
        last = publish(*driver);
    }
    ASSERT_EQ(last.levels.size(), 36);
    EXPECT_EQ(last.levels.front(), 0.02);
    EXPECT_EQ(last.levels.back(), 0.37);
}

TEST_F(EngineStatePublishingTest, EachFailureTextIsReportedOnce)
{
    const auto driver = makeDriver();
    FakeRecordingEngine &engine = installFakeEngine(*driver);
    engine.phase = RecordingFlowPhase::failed(QStringLiteral("The microphone stopped."));

    const SessionSnapshot failed = publish(*driver);
    EXPECT_EQ(failed.phase, RecordingPhase::failed);
    EXPECT_EQ(failed.statusDetail, QStringLiteral("The microphone stopped."));
    EXPECT_EQ(failures(), QStringList{QStringLiteral("The microphone stopped.")});
    // The failure goes out before the snapshot that shows the failed phase.
    EXPECT_EQ(eventKinds(), (QStringList{QStringLiteral("failure"), QStringLiteral("snapshot")}));

    // The engine still reports the same failure, but its text has been sent once and is not
    // repeated.
    publish(*driver);
    EXPECT_TRUE(failures().isEmpty());

    // The failed phase stays as it was, so the blocked paste is the one new text and the one sent.
    engine.blocked = QStringLiteral("Paste is blocked.");
    publish(*driver);
    EXPECT_EQ(failures(), QStringList{QStringLiteral("Paste is blocked.")});
}

TEST_F(EngineStatePublishingTest, AFailureAfterTheTranscriptWasPastedStillShowsItReady)
{
    const auto driver = makeDriver();
    FakeRecordingEngine &engine = installFakeEngine(*driver);
    // The flow has failed, but a transcript and a paste of the same capture exist. The snapshot is
    // therefore ready, with the failure text joined to its detail, and no failure event is sent.
    engine.phase = RecordingFlowPhase::failed(QStringLiteral("Submit failed."));
    engine.transcriptions = {transcription(kCapture)};
    engine.pastes = {paste(kCapture)};

    const SessionSnapshot ready = publish(*driver);

    EXPECT_EQ(ready.phase, RecordingPhase::ready);
    EXPECT_EQ(ready.statusDetail, QStringLiteral("Transcript ready. Submit failed."));
    EXPECT_TRUE(failures().isEmpty());
}

TEST_F(EngineStatePublishingTest, DeliveryIsConfirmedOnlyForAVerifiedPasteOfTheNewTranscription)
{
    struct Case {
        const char *name;
        bool verified;
        // The capture the paste names; the transcription is for kCapture in each case.
        QString pasteCapture;
        bool started;
        bool confirmed;
    };
    const std::vector<Case> cases{
        {"verified", true, kCapture, true, true},
        {"not verified", false, kCapture, true, false},
        {"another capture", true, QStringLiteral("OTHER"), true, false},
        {"capture never started", true, kCapture, false, false},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        // A new driver for each case, so that a recording seen in one case cannot count as started
        // in the next.
        const auto driver = makeDriver();
        FakeRecordingEngine &engine = installFakeEngine(*driver);
        engine.canStart = false;
        // Publishing once while recording lets the driver see the capture begin. Without this step
        // the same transcription and verified paste confirm nothing, as the last case shows.
        if (test.started) {
            engine.recording = true;
            publish(*driver);
            engine.recording = false;
        }
        engine.transcribing = true;
        engine.transcriptions = {transcription(kCapture)};
        // The delivery status stays unconfirmed in all four cases, so the confirmation follows the
        // verified flag and not the status.
        engine.pastes = {paste(test.pasteCapture, test.verified)};
        EXPECT_EQ(publish(*driver).deliveryConfirmed, test.confirmed);
    }
}

TEST_F(EngineStatePublishingTest, ARequestedPasteIsDetailedOnlyWhileItsConfirmationIsMissing)
{
    const TranscriptionResult fresh = transcription(kCapture);
    const RecentPaste unconfirmed = paste(kCapture);
    const RecentPaste verified = paste(kCapture, true, RecentPasteDeliveryStatus::confirmed);
    const RecentPaste lost = paste(kCapture, false, RecentPasteDeliveryStatus::notDelivered);
    using Request = PublicEngineDriver::PasteDetailRequest;
    // This request meets every condition for the detail. Each later case changes one thing in it,
    // so a missing detail can be put down to that change.
    const Request requested{.phase = RecordingPhase::finalizing,
                            .captureID = kCapture,
                            .transcripts = {fresh},
                            .pastes = {unconfirmed},
                            .transcriptsAtStart = {},
                            .pastesAtStart = {}};
    struct Case {
        const char *name;
        std::function<void(Request &)> change;
        std::optional<QString> detail;
    };
    // A missing capture ID and an empty one both give no detail. Items listed at the start are
    // matched by id and do not count as new. Pastes are ordered newest first: in the list with the
    // verified paste in front, the unconfirmed one behind it must not bring the detail back.
    const std::vector<Case> cases{
        {"unconfirmed", [](Request &) {}, kRequested},
        {"not finalizing", [](Request &request) { request.phase = RecordingPhase::recording; }, std::nullopt},
        {"no capture", [](Request &request) { request.captureID.reset(); }, std::nullopt},
        {"empty capture", [](Request &request) { request.captureID = QString(); }, std::nullopt},
        {"no transcription", [](Request &request) { request.transcripts.clear(); }, std::nullopt},
        {"transcription listed at start", [&](Request &request) { request.transcriptsAtStart = {fresh.id}; }, std::nullopt},
        {"paste listed at start", [&](Request &request) { request.pastesAtStart = {unconfirmed.id}; }, std::nullopt},
        {"newest verified", [&](Request &request) { request.pastes = {verified, unconfirmed}; }, std::nullopt},
        {"newest not delivered", [&](Request &request) { request.pastes = {lost}; }, std::nullopt},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        // Works on a copy, so one case's change does not reach the next.
        Request request = requested;
        test.change(request);
        EXPECT_EQ(PublicEngineDriver::requestedPasteDetail(request), test.detail);
    }
}

TEST_F(EngineStatePublishingTest, EnginePastesBecomeReceipts)
{
    RecentPaste submitted = paste(kCapture, true, RecentPasteDeliveryStatus::confirmed);
    submitted.location = QStringLiteral("Focused field");
    submitted.bundleIdentifier = QStringLiteral("org.example.editor");
    // The paste is confirmed although the submit key was skipped: delivery and submission are
    // separate results, and the receipt carries the submission over unchanged.
    submitted.submission = RecordingSubmission{RecordingSubmitKey::enter, RecordingSubmissionOutcome::skippedUnverified};
    struct Case {
        const char *name;
        RecentPaste paste;
        PasteDelivery delivery;
    };
    const std::vector<Case> cases{
        {"verified", submitted, PasteDelivery::confirmed},
        {"not delivered", paste(kCapture, false, RecentPasteDeliveryStatus::notDelivered), PasteDelivery::failed},
        {"unconfirmed", paste(kCapture), PasteDelivery::attempted},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        const PasteReceipt receipt = enginePasteReceipt(test.paste, true, {QStringLiteral("studio"), QUuid::createUuid()});
        EXPECT_EQ(receipt.id, uuidText(test.paste.id));
        EXPECT_EQ(receipt.recordingID, kCapture);
        EXPECT_EQ(receipt.destination, QStringLiteral("Editor"));
        EXPECT_EQ(receipt.delivery, test.delivery);
        EXPECT_EQ(receipt.submission, test.paste.submission);
        // An empty location becomes no context at all instead of an empty string. Of the three
        // pastes, the first has a location.
        EXPECT_EQ(receipt.context, test.paste.location.isEmpty() ? std::nullopt : std::optional(test.paste.location));
        EXPECT_EQ(receipt.createdAt, ReferenceDate::fromDateTime(test.paste.timestamp));
        EXPECT_EQ(receipt.originStation, QStringLiteral("studio"));
    }
    // With false as the second argument the receipt leaves out the pasted text.
    EXPECT_TRUE(enginePasteReceipt(submitted, false, {}).text.isEmpty());
}

TEST_F(EngineStatePublishingTest, NewPastesAreWrittenOnceAndListedPastesHaveNoOrigin)
{
    const auto driver = makeDriver();
    const RecentPaste earlier = paste(kCapture);
    // This paste is in the engine before the driver takes it over, so its receipt gets no station
    // or device. The one prepended below arrives afterwards.
    FakeRecordingEngine &engine = installFakeEngine(*driver, [&](FakeRecordingEngine &fake) { fake.pastes = {earlier}; });
    const RecentPaste fresh = paste(kCapture);
    engine.pastes.prepend(fresh);

    driver->publishEngineState();
    ASSERT_TRUE(runUntil([&] { return LibraryArchive::read(folder())->receipts.size() == 2; }));
    // Taken once both receipts are in the file. An unchanged inode and modification time after the
    // second publish show that the file was not written again.
    const auto written = stamp();
    driver->publishEngineState();

    ASSERT_EQ(driver->receipts().size(), 2);
    EXPECT_EQ(driver->receipts()[0].id, uuidText(fresh.id));
    EXPECT_EQ(driver->receipts()[1].id, uuidText(earlier.id));
    EXPECT_EQ(driver->receipts()[1].originStation, std::nullopt);
    EXPECT_EQ(driver->receipts()[1].originDeviceID, std::nullopt);
    EXPECT_EQ(LibraryArchive::read(folder())->receipts, driver->receipts());
    EXPECT_EQ(stamp(), written);
    // Events are not cleared in this test, so this is one history event for both publishes
    // together.
    EXPECT_EQ(eventKinds().count(QStringLiteral("pasteHistory")), 1);
}

TEST_F(EngineStatePublishingTest, AFailedHistoryWriteIsReportedAndThePastesAreNotOfferedAgain)
{
    const auto driver = makeDriver();
    FakeRecordingEngine &engine = installFakeEngine(*driver);
    engine.pastes = {paste(kCapture)};
    blockWrites();

    publish(*driver);
    // Listed at once; the write runs on the writer's thread.
    EXPECT_EQ(driver->receipts().size(), 1);
    ASSERT_TRUE(runUntil([&] { return !failures().isEmpty(); }));
    EXPECT_EQ(failures(), QStringList{QStringLiteral("Paste delivery completed, but its history could not be saved.")});
    EXPECT_TRUE(driver->receipts().isEmpty());
    // One event for listing the receipt and one for taking it back after the write failed.
    EXPECT_EQ(eventKinds().count(QStringLiteral("pasteHistory")), 2);

    // The engine still lists the same paste, but it counts as seen and must not raise the failure
    // again.
    publish(*driver);
    EXPECT_TRUE(failures().isEmpty());
}

TEST_F(EngineStatePublishingTest, AFailedHistoryWriteKeepsTheReceiptsALaterWriteSaved)
{
    store({entry(QStringLiteral("A"), RecordingTranscriptionState::complete)});
    const auto driver = makeDriver();
    FakeRecordingEngine &engine = installFakeEngine(*driver);
    engine.pastes = {paste(kCapture)};
    blockWrites();
    publish(*driver);
    // Deleting a receipt hands its write after the history's: the third write, which holds both,
    // saves them.
    QCoro::Task<void> deleting = driver->deletePasteReceipt(QStringLiteral("none"));
    // Removes the folder that stands where the Library file goes, so later writes can succeed.
    QDir(file()).removeRecursively();
    engine.pastes.prepend(paste(kCapture));
    // Called directly instead of through publish(), which would clear the events and hide a
    // failure reported for the first write.
    driver->publishEngineState();

    EXPECT_EQ(outcome(std::move(deleting)), std::nullopt);
    ASSERT_TRUE(runUntil([&] {
        const std::optional<LibraryArchive> archive = LibraryArchive::read(folder());
        return archive && archive->receipts.size() == 2;
    }));
    // The first write's confirmation waits for the second one's end.
    EXPECT_FALSE(runUntil([&] { return !failures().isEmpty() || driver->receipts().size() != 2; },
                          std::chrono::milliseconds(200)));
}

TEST_F(EngineStatePublishingTest, EachFailedHistoryWriteTakesBackItsOwnReceipts)
{
    const auto driver = makeDriver();
    FakeRecordingEngine &engine = installFakeEngine(*driver);
    engine.pastes = {paste(kCapture)};
    blockWrites();
    publish(*driver);
    engine.pastes.prepend(paste(kCapture));
    // Keeps the first publish's events, so the failures of both writes add up to two below.
    driver->publishEngineState();
    // The event loop has not run since the publishes, so both receipts are still listed whatever
    // the writes have come to.
    EXPECT_EQ(driver->receipts().size(), 2);

    ASSERT_TRUE(runUntil([&] { return failures().size() == 2; }));
    EXPECT_TRUE(driver->receipts().isEmpty());
}

TEST_F(EngineStatePublishingTest, PasteHistoryKeepsAtLeastTheLastDay)
{
    // With 0 days, the paste made a minute ago must still stay, as the last day is kept
    // regardless. With 30 days, the receipt aged 31 days must go. Either way one receipt is left.
    for (const qint64 days : {qint64(0), qint64(30)}) {
        SCOPED_TRACE(days);
        store({}, {receiptAged(31 * kDay, QStringLiteral("old"))});
        const auto driver = makeDriver();
        ProductPreferences preferences;
        preferences.pasteRetentionDays = days;
        driver->updatePreferences(preferences);
        FakeRecordingEngine &engine = installFakeEngine(*driver);
        RecentPaste fresh = paste(kCapture);
        // Dated by the fake clock, which the receipts' ages are also measured from, in place of
        // the fixed date paste() gives.
        fresh.timestamp = now().toDateTime().addSecs(-60);
        engine.pastes = {fresh};

        driver->publishEngineState();

        ASSERT_EQ(driver->receipts().size(), 1);
        EXPECT_EQ(driver->receipts().front().id, uuidText(fresh.id));
    }
}

TEST_F(EngineStatePublishingTest, TheEngineChangesArePublishedForTheCurrentLifecycleOnly)
{
    const auto driver = makeDriver();
    FakeRecordingEngine &engine = installFakeEngine(*driver);

    engine.announceChange();
    // The announcement is not followed by a direct publish here; the snapshot comes from the
    // driver's own response once the event loop runs.
    ASSERT_TRUE(runUntil([&] { return !snapshots().empty(); }));

    events.clear();
    driver->cancelBackgroundWork();
    engine.announceChange();
    // Gives anything the announcement queued its chance to run, so that the missing snapshot means
    // something.
    QCoreApplication::processEvents();
    EXPECT_TRUE(snapshots().empty());
    // Cancelling the background work reached the engine as one cancel, and the driver made no
    // other recorded call on it.
    EXPECT_EQ(engine.calls, QStringList{QStringLiteral("cancel")});
}

} // namespace
