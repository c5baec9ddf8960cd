// SPDX-License-Identifier: GPL-3.0-or-later
// The hosted driver's own operations: the capture controls with their upload consent, the
// preference update of the outbox, playback, retirement and termination, and what it forwards.
#include "HostedRecordingDriverFixture.h"

#include <QuorvantisCloudIntegration/audio/CanonicalCloudWAV.h>
#include <QuorvantisProduct/model/ProductWorkTicket.h>

#include <tests/support/HeldBackgroundWrites.h>

#include <QFileInfo>

namespace hosted_driver_operations_test {

// Exercises the driver through its own calls and checks their endings, its state and the files
// they leave in the Library folder. Tests mostly write an outbox or audio queue first and make the
// driver afterwards, so that it starts from those files. endingOf gives an empty string for an
// operation that ended well and the error text for one that did not. Uploads and writes go on
// after a call returns, so their results are awaited with runUntil, and limits in time are reached
// by advancing the scheduler. Ages of receipts are given in seconds, as multiples of this
// constant.
constexpr double kDay = 86400;
// This text and the next are compared in full with the driver's errors, so they have to change
// together with its wording.
const QString kBusyRetry = QStringLiteral("Wait for recording, Library work or the account operation to finish.");
const QString kBusyQuit = QStringLiteral("Finish recording and wait for current work to complete before updating or quitting.");

class HostedDriverOperationsTest : public HostedRecordingDriverFixture {
protected:
    PasteReceipt receiptAged(double seconds, const QString &id) const
    {
        // Ages count back from the scheduler's clock, the one that tests can advance. With 1.5 *
        // kDay the receipt is dated 129600 seconds before its present time.
        const double now = ReferenceDate::fromDateTime(scheduler.clock().currentDateTime()).secondsSinceReferenceDate;
        return PasteReceipt{.id = id, .destination = QStringLiteral("Editor"), .text = QStringLiteral("pasted"), .createdAt = {now - seconds}};
    }

    // Sixty-four characters, the length of a SHA-256 digest in hexadecimal. The tests look at
    // which ids have an admission, not at the digest.
    static ReceiptAdmission admission() { return ReceiptAdmission{.bodySHA256 = QString(64, u'a')}; }

    // The receipts of the outbox as "id:text".
    static QStringList described(const Outbox &outbox)
    {
        QStringList ids;
        for (const PasteReceipt &queued : outbox.receipts)
            ids << queued.id + u':' + queued.text;
        return ids;
    }
};

TEST_F(HostedDriverOperationsTest, StartTakesUploadConsentFromThePreferencesAndIsRefusedDuringARetry)
{
    struct Case {
        const char *name;
        TranscriptionMode mode;
        bool saveAudio;
        bool consent;
    };
    // Consent needs both the hosted mode and saved audio; the second and third rows each lack one
    // of them.
    const std::vector<Case> cases{
        {"hosted with audio across devices", TranscriptionMode::hosted, true, true},
        {"hosted without it", TranscriptionMode::hosted, false, false},
        {"local mode", TranscriptionMode::local, true, false},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        const auto driver = makeDriver();
        const ProductPreferences preferences = preferencesWith(test.mode, test.saveAudio);
        driver->updatePreferences(preferences);
        ASSERT_EQ(endingOf(driver->start(preferences)), QString());
        EXPECT_EQ(HostedRecordingDriverAccess::captureAudioConsent(*driver), test.consent);
        EXPECT_TRUE(driver->audio().isCaptureBusy());
        // Consent is also checked by its effect: the same saved recording gives one job with it
        // and none without.
        coreSends(DriverEvent::saved(savedRecording(QLatin1String(upperId))));
        EXPECT_EQ(audioQueueOf(*driver).size(), test.consent ? 1 : 0);
        ASSERT_EQ(endingOf(driver->discard()), QString());
        // The job of this row must not reach the next driver. If the file stayed, the second row
        // would find one job where it expects none.
        QFile::remove(folder + QStringLiteral("/audio-outbox.json"));
        // Gives the next row a `core` in which no capture has been started.
        core = makeCore();
    }

    const auto driver = makeDriver();
    // Retired first, so that the check of active() shows that a refused start does not bring the
    // driver back into use.
    driver->cancelBackgroundWork();
    HostedRecordingDriverAccess::setTranscriptionRetryInProgress(*driver, true);
    EXPECT_EQ(endingOf(driver->start(preferencesWith(TranscriptionMode::hosted, true))), kBusyRetry);
    EXPECT_FALSE(driver->active());
    EXPECT_FALSE(driver->audio().isCaptureBusy());
}

TEST_F(HostedDriverOperationsTest, AFailedStartWithdrawsConsentAndLetsTheWaitingUploadGo)
{
    // Queued before the driver is made, so the driver has an upload waiting from the beginning.
    queuedUpload();
    const auto driver = makeDriver();
    SessionSnapshot busy;
    busy.phase = RecordingPhase::recording;
    // The recording phase closes the gate, which is why no upload has been made after the
    // preferences allow it.
    coreSends(DriverEvent::snapshot(busy));
    ProductPreferences preferences = preferencesWith(TranscriptionMode::hosted, true);
    driver->updatePreferences(preferences);
    EXPECT_EQ(uploads(), 0);

    // A start that asks for this microphone fails, and that is the failure under test.
    preferences.microphoneID = QStringLiteral("usb-headset");
    EXPECT_FALSE(endingOf(driver->start(preferences)).isEmpty());
    EXPECT_FALSE(HostedRecordingDriverAccess::captureAudioConsent(*driver));
    EXPECT_FALSE(driver->audio().isCaptureBusy());
    // The failed start takes back consent for its own capture only. The recording queued earlier
    // is still uploaded once the gate opens.
    EXPECT_TRUE(runUntil([&] { return uploads() == 1; }));
    EXPECT_TRUE(runUntil([&] { return driver->audio().terminationWork()->isIdle(); }));
}

TEST_F(HostedDriverOperationsTest, ADiscardWithdrawsConsentAndOpensTheGate)
{
    const auto driver = makeDriver();
    const ProductPreferences preferences = preferencesWith(TranscriptionMode::hosted, true);
    driver->updatePreferences(preferences);
    ASSERT_EQ(endingOf(driver->start(preferences)), QString());
    // Checked before the discard, so that the open gate below is known to be the discard's doing
    // and not a gate that never closed.
    ASSERT_TRUE(driver->audio().isCaptureBusy());

    ASSERT_EQ(endingOf(driver->discard()), QString());
    EXPECT_FALSE(HostedRecordingDriverAccess::captureAudioConsent(*driver));
    EXPECT_FALSE(driver->audio().isCaptureBusy());
}

TEST_F(HostedDriverOperationsTest, PreferencesPruneTheQueuedReceiptsAndKeepTheTextOfThoseAlreadySubmitted)
{
    // The ages lie on both sides of the limits used below. One day keeps 0.5 and 0.75 and drops
    // 1.5 and 40; thirty days keep 1.5 too and drop only 40.
    const PasteReceipt recent = receiptAged(0.5 * kDay, QLatin1String(upperId));
    const PasteReceipt admitted = receiptAged(0.75 * kDay, QLatin1String(otherId));
    const PasteReceipt older = receiptAged(1.5 * kDay, QStringLiteral("older"));
    const PasteReceipt ancient = receiptAged(40 * kDay, QStringLiteral("ancient"));
    struct Case {
        const char *name;
        qint64 days;
        bool retainText;
        QStringList receipts;
    };
    const QString upper = QLatin1String(upperId);
    const QString other = QLatin1String(otherId);
    // Zero and negative days are both taken as one day, so the setting never empties the whole
    // queue. In the last row the texts of upperId and older are cleared, while otherId has an
    // admission and keeps its text.
    const std::vector<Case> cases{
        {"no days keep the last day", 0, true, {upper + ":pasted", other + ":pasted"}},
        {"fewer than none too", -3, true, {upper + ":pasted", other + ":pasted"}},
        {"thirty days", 30, true, {upper + ":pasted", other + ":pasted", "older:pasted"}},
        {"without text the admitted receipt keeps its own", 30, false, {upper + ":", other + ":pasted", "older:"}},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        // Written anew for each row, because the update of the row before has pruned the file.
        writeOutbox(Outbox{.receipts = {recent, admitted, older, ancient},
                           .receiptAdmissions = {{other, admission()}, {QStringLiteral("ancient"), admission()}},
                           .titles = {{QLatin1String(lowerId), QStringLiteral("Title")}},
                           .deletions = {},
                           .refusedReceipts = {}});
        const auto driver = makeDriver();
        ProductPreferences preferences = preferencesWith(TranscriptionMode::hosted, false);
        preferences.pasteRetentionDays = test.days;
        preferences.retainPasteText = test.retainText;
        driver->updatePreferences(preferences);

        EXPECT_EQ(described(driver->outbox()), test.receipts);
        // The admission of the pruned receipt goes with it.
        EXPECT_EQ(driver->outbox().receiptAdmissions.keys(), QStringList{other});
        // Pruning concerns receipts and their admissions only; the queued title stays.
        EXPECT_EQ(driver->outbox().titles.size(), 1);
        EXPECT_EQ(outboxWritten(), driver->outbox());
    }
}

TEST_F(HostedDriverOperationsTest, AFailedPreferenceUpdateLeavesTheOutboxAsItWas)
{
    Outbox queued;
    // Forty days old against a retention of one day, so the update has something to prune and
    // therefore something to write.
    queued.receipts = {receiptAged(40 * kDay, QStringLiteral("ancient"))};
    writeOutbox(queued);
    // This job is for the second half of the test, where withdrawn consent has to empty a queue
    // that is not empty yet.
    queuedUpload();
    const auto driver = makeDriver();
    ProductPreferences preferences = preferencesWith(TranscriptionMode::hosted, true);
    preferences.pasteRetentionDays = 1;

    // The outbox's temporary name is taken: its write fails before the rename.
    driver->outboxDocument().writer().uniqueSuffix = [] { return QStringLiteral("TAKEN"); };
    writeBytes(folder + QStringLiteral("/.hosted-outbox-TAKEN"), "occupied");
    // The update stands, its pruning is reported as it fails and undone.
    EXPECT_NO_THROW(driver->updatePreferences(preferences));
    // The failure comes as an event after the call has returned, which is why the call itself must
    // not throw.
    ASSERT_TRUE(runUntil([&] { return !sent<DriverEvent::Failure>().empty(); }));
    EXPECT_TRUE(sent<DriverEvent::Failure>().front().first.message.startsWith(QStringLiteral("Could not")));
    // Memory and disk must agree again. Were only the write to fail, the driver would go on
    // without a receipt that the file still holds.
    EXPECT_EQ(driver->outbox(), queued);
    EXPECT_EQ(outboxOnDisk(), queued);

    // The audio queue's own write, made behind the update, fails: withdrawn consent empties it,
    // the failure is logged, and the update stands.
    QFile::remove(folder + QStringLiteral("/.hosted-outbox-TAKEN"));
    QFile::remove(folder + QStringLiteral("/audio-outbox.json"));
    // A directory with something in it now stands where the queue file belongs. A file can neither
    // be opened for writing there nor renamed over it.
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/audio-outbox.json/occupied")));
    EXPECT_NO_THROW(driver->updatePreferences(preferencesWith(TranscriptionMode::local, false)));
    // True although the write failed: the wait is for writes to end, not for them to succeed.
    EXPECT_TRUE(waitForTask(driver->audio().waitForWrites(std::chrono::hours(1))));
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/audio-outbox.json")).isDir());
    EXPECT_EQ(outboxOnDisk(), driver->outbox());
}

TEST_F(HostedDriverOperationsTest, PlaybackGivesTheLocalFileOrTheDownloadedCopyAndRefusesPendingDeletions)
{
    const RecordingItem local = savedRecording(QLatin1String(otherId));
    RecordingItem remote = savedRecording(QLatin1String(upperId));
    // Without its local file this recording can be played only from a downloaded copy.
    QFile::remove(remote.audioURL->toLocalFile());
    // Stored under the lower case id while the recording carries the upper case one, so the
    // download must find it by UUID. The header is made for 4800 bytes of audio, and as many
    // follow.
    hosted.audio.store(QLatin1String(lowerId), CanonicalCloudWAV::header(4800) + QByteArray(4800, '\x11'));
    // A third UUID, so that the queued deletion touches neither of the other two recordings.
    const QString doomedId = QStringLiteral("0d6e5a52-8c1f-4f3e-9d43-58a1a7d3c9e3");
    RecordingItem doomed = savedRecording(doomedId);
    writeOutbox(deleting(doomedId, doomed.audioURL));
    const auto driver = makeDriver();

    EXPECT_EQ(endingOf(driver->playbackURL(doomed)), QStringLiteral("This recording is pending deletion."));
    const SharedTask<QUrl> played(driver->playbackURL(local));
    ASSERT_TRUE(runUntil([&] { return played.isFinished(); }));
    EXPECT_EQ(waitFor(played.future()), *local.audioURL);
    const SharedTask<QUrl> downloaded(driver->playbackURL(remote));
    ASSERT_TRUE(runUntil([&] { return downloaded.isFinished(); }, std::chrono::seconds(10)));
    EXPECT_EQ(waitFor(downloaded.future()).toLocalFile(), cachedCopy(QLatin1String(upperId)));

    // With the cached copy gone, the retired driver would have to download again, and it ends as
    // cancelled instead.
    QFile::remove(cachedCopy(QLatin1String(upperId)));
    driver->cancelBackgroundWork();
    EXPECT_EQ(endingOf(driver->playbackURL(remote)), QStringLiteral("cancelled"));
    // Counted under both spellings, since the request may use either. The total of one is the
    // first download; the retired driver made no request.
    EXPECT_EQ(hosted.server().count("GET", audioPath(QLatin1String(upperId)) + "/metadata")
                  + hosted.server().count("GET", audioPath(QLatin1String(lowerId)) + "/metadata"),
              1);
}

TEST_F(HostedDriverOperationsTest, RetirementStopsTheDriverItsUploadsAndCoreAndPreferencesRevivesIt)
{
    queuedUpload();
    const auto driver = makeDriver();
    driver->updatePreferences(preferencesWith(TranscriptionMode::hosted, true));
    // Makes sure that there is work to stop; otherwise the idle coordinator after the retirement
    // would prove nothing.
    ASSERT_FALSE(driver->audio().terminationWork()->isIdle());

    driver->cancelBackgroundWork();
    EXPECT_FALSE(driver->active());
    EXPECT_EQ(driver->lifecycle(), 1u);
    EXPECT_FALSE(core->isActive());
    EXPECT_TRUE(runUntil([&] { return driver->audio().terminationWork()->isIdle(); }));
    EXPECT_EQ(uploads(), 0);

    driver->updatePreferences(preferencesWith(TranscriptionMode::hosted, false));
    EXPECT_TRUE(driver->active());
    // Still 1: coming back into use neither raises the number nor sets it back.
    EXPECT_EQ(driver->lifecycle(), 1u);
}

TEST_F(HostedDriverOperationsTest, QuittingWaitsForTheDriverTheAudioCoordinatorAndCore)
{
    const auto driver = makeDriver();
    struct Case {
        const char *name;
        // Returns a ticket that keeps one tracker busy for as long as it lives. The type is erased
        // because the test only has to hold it.
        std::function<std::shared_ptr<void>()> hold;
    };
    const std::vector<Case> cases{
        {"the driver's own work", [&] { return std::make_shared<ProductWorkTicket>(driver->terminationWork()); }},
        {"the audio coordinator's work", [&] { return std::make_shared<ProductWorkTicket>(driver->audio().terminationWork()); }},
        {"core's work", [&] { return std::make_shared<ProductWorkTicket>(std::shared_ptr<ProductWorkTracker>(core, &core->terminationWork())); }},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        // Released at the end of each round, so each row holds up the quit by one tracker alone
        // and the checks after the loop find none held.
        const std::shared_ptr<void> held = test.hold();
        EXPECT_FALSE(driver->isReadyForApplicationTermination());
        EXPECT_EQ(endingOf(driver->prepareForApplicationTermination()), kBusyQuit);
    }
    EXPECT_TRUE(driver->isReadyForApplicationTermination());
    EXPECT_EQ(endingOf(driver->prepareForApplicationTermination()), QString());
}

// An upload under way holds no quit once the quit is asked: it stops, and its recording stays
// queued for the next launch.
TEST_F(HostedDriverOperationsTest, AQuitAskedStopsTheUploadUnderWayAndKeepsItQueued)
{
    const RecordingItem recording = queuedUpload();
    const auto gate = std::make_shared<HttpGate>();
    // The server holds the request until the gate opens, so the upload cannot end by itself during
    // the checks.
    hosted.server().fault("PUT", audioPath(QLatin1String(lowerId)), HttpFaults::stall(gate));
    const auto driver = makeDriver();
    driver->updatePreferences(preferencesWith(TranscriptionMode::hosted, true));
    // Waits until the request has reached the server; before that there might be no upload under
    // way to stop.
    ASSERT_TRUE(runUntil([this] { return hosted.server().stalled() == 1; }));
    EXPECT_FALSE(driver->isReadyForApplicationTermination());

    // Up to this call the upload holds the quit. Afterwards the driver must be ready within a
    // second, with the server still not answering.
    driver->limitWaitsForApplicationTermination();
    EXPECT_TRUE(runUntil([&] { return driver->isReadyForApplicationTermination(); }, std::chrono::seconds(1)));
    EXPECT_EQ(endingOf(driver->prepareForApplicationTermination()), QString());
    EXPECT_EQ(audioQueueOf(*driver), (QList<HostedAudioJob>{{QLatin1String(lowerId), *recording.audioURL}}));
    // An upload stopped for a quit is not reported to the user as a failure.
    EXPECT_TRUE(sent<DriverEvent::Failure>().empty());
    gate->open();
}

TEST_F(HostedDriverOperationsTest, QuittingWaitsForTheAudioQueuesAndTheOutboxsWritesUntilTheirOneLimitOnly)
{
    const QString queuePath = folder + QStringLiteral("/audio-outbox.json");
    const PasteReceipt pasted = receiptAged(60, QLatin1String(otherId));
    for (const bool answers : {true, false}) {
        SCOPED_TRACE(answers ? "a disk that answers" : "a disk that does not answer");
        // Each round starts with one audio job and an empty outbox on disk, so a finished write
        // shows as zero jobs and one receipt, and a missing one as the reverse.
        HostedAudioOutbox::write(queuePath, {{QLatin1String(upperId), *savedRecording(QLatin1String(upperId)).audioURL}});
        writeOutbox(Outbox());
        const auto driver = makeDriver();
        // Made after the files and the driver are in place, so that what it holds back is the two
        // writes caused below.
        HeldBackgroundWrites held;
        driver->audio().remove(QLatin1String(upperId));
        coreSends(DriverEvent::pasteHistory({pasted}));
        const SharedTask<void> quitting(driver->prepareForApplicationTermination());
        // Lets the quit go as far as it can, so that finding it unfinished means it is waiting and
        // not that it has yet to begin.
        deliverPostedEvents();
        EXPECT_FALSE(quitting.isFinished());
        if (answers)
            held.release();
        else
            scheduler.advance(HostedRecordingDriver::kWritesLimitAtQuit);
        // The quit ends without an error in both rounds; a disk that does not answer delays it but
        // does not refuse it.
        EXPECT_EQ(endingOf(quitting), QString());
        EXPECT_EQ(HostedAudioOutbox::read(queuePath).isEmpty(), answers);
        EXPECT_EQ(outboxOnDisk().receipts.size(), answers ? 1 : 0);
        // In the second round the writes are still held after the quit has given up on them. They
        // are let through and awaited here, before the driver goes.
        held.release();
        waitForBackgroundWrites();
    }
}

TEST_F(HostedDriverOperationsTest, AQuitStaysOpenWhileQueuedReceiptsCannotBeWrittenAndWritesThemOnceTheDiskTakesThem)
{
    const auto driver = makeDriver();
    // The outbox's temporary name is taken: its writes fail before the rename.
    driver->outboxDocument().writer().uniqueSuffix = [] { return QStringLiteral("TAKEN"); };
    const QString taken = folder + QStringLiteral("/.hosted-outbox-TAKEN");
    writeBytes(taken, "occupied");
    // A failed write whose caller was told holds no quit.
    driver->updatePreferences(preferencesWith(TranscriptionMode::local, false));
    ASSERT_TRUE(runUntil([&] { return !sent<DriverEvent::Failure>().empty(); }));
    EXPECT_EQ(endingOf(driver->prepareForApplicationTermination()), QString());

    const PasteReceipt pasted = receiptAged(60, QLatin1String(otherId));
    coreSends(DriverEvent::pasteHistory({pasted}));
    // The second failure is for the receipt; the first was for the preference update.
    ASSERT_TRUE(runUntil([&] { return sent<DriverEvent::Failure>().size() == 2; }));
    // Kept in memory: the sync may still send it, and a refresh keeps it in the history.
    EXPECT_EQ(driver->outbox().receipts, QList<PasteReceipt>{pasted});
    EXPECT_TRUE(outboxOnDisk().receipts.isEmpty());

    // The quit tries the write again and ends with its error, since these receipts exist only in
    // memory and would be lost with the process.
    EXPECT_TRUE(endingOf(driver->prepareForApplicationTermination()).startsWith(QStringLiteral("Could not create")));
    EXPECT_TRUE(outboxOnDisk().receipts.isEmpty());

    QFile::remove(taken);
    // The refusal is not final: the same driver can be asked again, and this time the receipt
    // reaches the disk before the quit goes on.
    EXPECT_EQ(endingOf(driver->prepareForApplicationTermination()), QString());
    EXPECT_EQ(outboxOnDisk().receipts, QList<PasteReceipt>{pasted});
}

TEST_F(HostedDriverOperationsTest, ForwardedMembersReachCoreWithTheirScopeAndToken)
{
    const auto driver = makeDriver();
    EXPECT_TRUE(driver->supportsRemotePlayback());
    EXPECT_TRUE(driver->supportsTranscriptionRetry());

    CancellationSource cancelled;
    cancelled.cancel();
    // Cancelled before any call is made. A member that passes the token on ends as cancelled,
    // while one that dropped it would run and end otherwise.
    const CancellationToken token = cancelled.token();
    struct Case {
        const char *name;
        std::function<QCoro::Task<void>()> call;
    };
    const std::vector<Case> cases{
        {"pause", [&] { return driver->pause({}, token); }},
        {"resume", [&] { return driver->resume({}, token); }},
        {"stop", [&] { return driver->stop({}, token); }},
        {"retryCaptureSaving", [&] { return driver->retryCaptureSaving({}, token); }},
        {"discardCaptureRecovery", [&] { return driver->discardCaptureRecovery({}, token); }},
        {"refresh", [&] { return driver->refresh({}, token); }},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(endingOf(test.call()), QStringLiteral("cancelled"));
    }

    const OperationScope scope = refreshScope();
    ASSERT_EQ(endingOf(driver->refresh(scope)), QString());
    // The local read and the merged Library's store each report it, both under the caller's scope.
    const auto libraries = sent<DriverEvent::Library>();
    ASSERT_EQ(libraries.size(), 2u);
    for (const auto &[library, sentScope] : libraries)
        EXPECT_EQ(sentScope, scope);

    EXPECT_FALSE(driver->hasUnsavedRecordings());
    EXPECT_FALSE(driver->hasUnresolvedCapture());
    RecordingItem unsaved = savedRecording(QLatin1String(otherId));
    unsaved.isSaved = false;
    storeLibrary({unsaved});
    // The driver above was made before this Library was stored, so a new one is made to find the
    // unsaved recording.
    EXPECT_TRUE(makeDriver()->hasUnsavedRecordings());
}

} // namespace hosted_driver_operations_test
