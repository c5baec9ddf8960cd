// SPDX-License-Identifier: GPL-3.0-or-later
// A recording's deletion in hosted mode against the service double: here alone for a recording the
// service cannot have yet, otherwise through an intent written before the DELETE and completed by
// the deletion task.
#include "HostedOutboxDrainFixture.h"

#include <tests/QuorvantisProduct/EngineCaptureScript.h>
#include <tests/support/HeldBackgroundWrites.h>
#include <tests/support/LoggedWarnings.h>

#include <QFileInfo>

namespace hosted_deletion_test {

using Access = HostedRecordingDriverAccess;

// Deletes recordings through the hosted driver and compares what each side is left with: core's
// recordings, the audio file, the outbox on disk, the requests the double received and the last
// Library sent to the session. The usual path is to store a Library, build a driver over it,
// delete and then check these. The outbox can also be read at the moment a DELETE arrives, which
// shows whether the intent was on disk by then. Held writes and stalled answers stop a deletion
// halfway, so that joining, cancelling and failing are tested at a known point.
const QString kPending = QStringLiteral("Recording deletion is pending. Reopen the library to retry. ");

// lowerId and upperId spell one recording's identifier in two letter cases; otherId is another
// recording. A deletion has to match either spelling, while the outbox and the request path use
// lower case.
class HostedDeletionTest : public HostedOutboxDrainFixture {
protected:
    // A driver over a Library of `stored`, known to the driver too.
    std::shared_ptr<HostedRecordingDriver> driverOver(const QList<RecordingItem> &stored)
    {
        // The Library has to be stored first, because making a driver checks pending deletions
        // against it.
        storeLibrary(stored);
        const auto driver = makeDrainingDriver();
        coreSends(DriverEvent::library(stored));
        return driver;
    }

    static QStringList ids(const QList<RecordingItem> &recordings)
    {
        QStringList found;
        for (const RecordingItem &recording : recordings)
            found << recording.id;
        return found;
    }

    // The identifiers of the last Library the session was sent.
    QStringList visible() const
    {
        const auto libraries = sent<DriverEvent::Library>();
        // Empty both when no Library was sent and when the last one held nothing.
        return libraries.empty() ? QStringList() : ids(libraries.back().first.recordings);
    }

    static bool exists(const RecordingItem &recording) { return QFile::exists(recording.audioURL->toLocalFile()); }
    // Give the key in lower case, the spelling the driver puts in the path whichever case the
    // caller deleted with.
    qsizetype deletes(const QString &key) { return hosted.server().count("DELETE", titlePath(key)); }
    qsizetype allDeletes()
    {
        // Counts DELETE requests to any path, so one sent under an unexpected identifier shows up
        // as well.
        qsizetype count = 0;
        for (const HttpStandIn::Request &request : hosted.server().requests())
            count += request.method == "DELETE" ? 1 : 0;
        return count;
    }

    // From now on the double's request observer keeps the outbox on disk as each DELETE arrives.
    void watchDeletes()
    {
        hosted.server().observe([this](const HttpStandIn::Request &request) {
            if (request.method == "DELETE")
                seenAtDelete.append(outboxOnDisk());
        });
    }

    QList<Outbox> seenAtDelete;
};

TEST_F(HostedDeletionTest, ALocalOnlyRecordingIsDeletedHereAloneOfflineAndItsQueuedTitleLeavesTheOutbox)
{
    RecordingItem pending = savedRecording(QLatin1String(upperId));
    // The failed transcription is what makes this recording local only; without it the deletion
    // would go through an intent and, with the server down, end as pending.
    pending.transcriptionState = RecordingTranscriptionState::failed;
    const RecordingItem kept = savedRecording(QLatin1String(otherId));
    Outbox queued = titled(QLatin1String(lowerId), QStringLiteral("Mine"));
    queued.titles.insert(QLatin1String(otherId), QStringLiteral("Other"));
    writeOutbox(queued);
    const auto driver = driverOver({pending, kept});
    hosted.server().stopListening();

    // endingOf gives an empty string for success, and otherwise a text saying how the task ended.
    EXPECT_EQ(endingOf(driver->deleteRecording(QLatin1String(lowerId))), QString());

    EXPECT_TRUE(hosted.server().requests().isEmpty());
    EXPECT_EQ(outboxOnDisk(), titled(QLatin1String(otherId), QStringLiteral("Other")));
    EXPECT_EQ(ids(core->recordings()), QStringList{QLatin1String(otherId)});
    EXPECT_FALSE(exists(pending));
    EXPECT_EQ(visible(), QStringList{QLatin1String(otherId)});
}

TEST_F(HostedDeletionTest, ALocalOnlyRecordingStillTranscribingIsRefusedByTheLocalLibrary)
{
    // Keeps the session's finish open until release, so the capture is still transcribing when the
    // deletion is asked for.
    provider->prepareSession = [](FakeTranscriptionSession &session) { session.hold(); };
    const auto driver = makeDrainingDriver();
    ASSERT_EQ(endingOf(driver->start(ProductPreferences())), QString());
    EngineCaptureScript script(folder);
    script.record(*capturing);
    lastEngine->recording = false;
    lastEngine->transcribing = true;
    lastEngine->canStart = false;
    script.end();
    const SharedTask<RecordingProviderResult> finished = script.finish();
    // Before the session exists and has been asked to finish, the deletion could come too early to
    // meet a transcription in progress.
    ASSERT_TRUE(runUntil([&] { return provider->lastSession && provider->lastSession->count(QStringLiteral("finish")) == 1; }));

    EXPECT_EQ(endingOf(driver->deleteRecording(script.captureID)),
              QStringLiteral("Finish or discard transcription before deleting this recording."));
    EXPECT_EQ(ids(core->recordings()), QStringList{script.captureID});
    EXPECT_EQ(allDeletes(), 0);
    provider->lastSession->release();
    waitFor(finished.future());
}

TEST_F(HostedDeletionTest, OfflineTheIntentIsRecordedAndHiddenAndALaterDeleteCompletesIt)
{
    const RecordingItem recording = savedRecording(QLatin1String(upperId));
    serviceHas(QLatin1String(lowerId));
    const auto driver = driverOver({recording});
    hosted.server().stopListening();

    const QString offline = endingOf(driver->deleteRecording(QLatin1String(upperId)));
    EXPECT_TRUE(offline.startsWith(kPending)) << offline.toStdString();
    // Longer than the prefix, so the cause of the failure must follow it.
    EXPECT_GT(offline.size(), kPending.size());
    EXPECT_EQ(outboxOnDisk(), deleting(QLatin1String(lowerId), recording.audioURL));
    EXPECT_TRUE(visible().isEmpty());
    // Only the view sent to the session hides the recording; core keeps it, and its file, until
    // the service has answered that it is gone.
    EXPECT_EQ(ids(core->recordings()), QStringList{QLatin1String(upperId)});
    EXPECT_TRUE(exists(recording));

    hosted.server().resumeListening();
    watchDeletes();
    // The recording is hidden by now, yet asking again finds the recorded intent under its
    // lower-case key and sends it. A single snapshot with the same intent shows that no second one
    // was added.
    EXPECT_EQ(endingOf(driver->deleteRecording(QLatin1String(lowerId))), QString());
    EXPECT_EQ(seenAtDelete, QList<Outbox>{deleting(QLatin1String(lowerId), recording.audioURL)});
    EXPECT_EQ(deletes(QLatin1String(lowerId)), 1);
    EXPECT_FALSE(hosted.recordings.stored(QLatin1String(lowerId)));
    EXPECT_EQ(outboxOnDisk(), Outbox());
    EXPECT_TRUE(core->recordings().isEmpty());
    EXPECT_FALSE(exists(recording));
    EXPECT_TRUE(visible().isEmpty());
    EXPECT_TRUE(driver->isReadyForApplicationTermination());
}

TEST_F(HostedDeletionTest, OnlineTheIntentIsOnDiskWhenTheDeleteArrivesAndItsQueuedTitleGoesWithIt)
{
    const RecordingItem recording = savedRecording(QLatin1String(lowerId));
    serviceHas(QLatin1String(lowerId));
    writeOutbox(titled(QLatin1String(lowerId), QStringLiteral("Chosen here")));
    const auto driver = driverOver({recording});
    watchDeletes();

    EXPECT_EQ(endingOf(driver->deleteRecording(QLatin1String(upperId))), QString());

    // The flush sent the title first; the intent then replaced nothing else.
    EXPECT_EQ(seenAtDelete, QList<Outbox>{deleting(QLatin1String(lowerId), recording.audioURL)});
    EXPECT_EQ(deletes(QLatin1String(lowerId)), 1);
    EXPECT_EQ(outboxOnDisk(), Outbox());
    EXPECT_TRUE(core->recordings().isEmpty());
    EXPECT_FALSE(exists(recording));
}

TEST_F(HostedDeletionTest, AnIntentWhoseWriteFailsIsNeverSentEvenByARefreshThatResumedItMeanwhile)
{
    const RecordingItem recording = savedRecording(QLatin1String(lowerId));
    serviceHas(QLatin1String(lowerId));
    const auto driver = driverOver({recording});
    // The outbox's temporary name is taken: its writes fail before the rename.
    driver->outboxDocument().writer().uniqueSuffix = [] { return QStringLiteral("TAKEN"); };
    writeBytes(folder + QStringLiteral("/.hosted-outbox-TAKEN"), "occupied");

    // Background writes wait here until release, which leaves the intent in memory but not yet on
    // disk.
    HeldBackgroundWrites held;
    const SharedTask<void> deleting(driver->deleteRecording(QLatin1String(upperId)));
    ASSERT_TRUE(runUntil([&] { return driver->outbox().deletions.contains(QLatin1String(lowerId)); }));
    // The intent is in memory while its write waits: a refresh resumes it.
    const SharedTask<void> refreshing(driver->refresh());
    ASSERT_TRUE(runUntil([&] { return Access::deletionTasks(*driver) == 1; }));
    // The task has begun, and waits for the intent's write.
    deliverPostedEvents();
    EXPECT_EQ(allDeletes(), 0);
    held.release();

    // The caller gets the write's own error, without the pending prefix: nothing was recorded, so
    // no retry is promised.
    EXPECT_TRUE(endingOf(deleting).startsWith(QStringLiteral("Could not create")));
    // Only that the refresh ended is checked; it may itself report an error.
    EXPECT_NE(endingOf(refreshing), QStringLiteral("unfinished"));
    EXPECT_EQ(allDeletes(), 0);
    // The failed write takes the intent out of memory again, which is why the recording is visible
    // in the last Library sent.
    EXPECT_TRUE(driver->outbox().deletions.isEmpty());
    EXPECT_EQ(outboxOnDisk(), Outbox());
    EXPECT_EQ(visible(), QStringList{QLatin1String(lowerId)});
    EXPECT_TRUE(exists(recording));
}

TEST_F(HostedDeletionTest, ARecordingWhoseAudioLiesOutsideTheLibraryIsDeletedHereAndAtTheServiceAndItsFileIsLeft)
{
    // The home folder moved: the Library still names the audio where it was.
    RecordingItem recording = savedRecording(QLatin1String(lowerId));
    const QString elsewhere = home.filePath(QStringLiteral("old-home/take.wav"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(elsewhere).path()));
    writeBytes(elsewhere, toneWav(24000, 1, 100));
    recording.audioURL = QUrl::fromLocalFile(elsewhere);
    serviceHas(QLatin1String(lowerId));
    const auto driver = driverOver({recording});
    watchDeletes();
    const LoggedWarnings warnings(QStringLiteral("Library:"));

    EXPECT_EQ(endingOf(driver->deleteRecording(QLatin1String(lowerId))), QString());

    // The intent the DELETE found on disk removes no file.
    EXPECT_EQ(seenAtDelete, QList<Outbox>{deleting(QLatin1String(lowerId))});
    EXPECT_FALSE(hosted.recordings.stored(QLatin1String(lowerId)));
    EXPECT_TRUE(core->recordings().isEmpty());
    EXPECT_TRUE(LibraryArchive::read(folder)->recordings.isEmpty());
    EXPECT_EQ(outboxOnDisk(), Outbox());
    EXPECT_TRUE(QFile::exists(elsewhere));
    ASSERT_EQ(warnings.lines().size(), 1);
    EXPECT_TRUE(warnings.lines()[0].contains(elsewhere)) << warnings.lines()[0].toStdString();
}

TEST_F(HostedDeletionTest, TheServiceAnswerDecidesWhetherTheDeletionCompletes)
{
    // An empty ending stands for a completed deletion, and the checks after the call follow from
    // it. For 500 the ending is the pending text, so completed is false: the intent stays on disk,
    // core keeps the recording and the file remains. 404 and 410 both count as deleted.
    struct Case {
        const char *name;
        bool serviceHasIt;
        std::optional<int> status; // a fault's status instead of the double's answer
        QString ending;
    };
    const std::vector<Case> cases{
        {"deleted", true, std::nullopt, QString()},
        {"already gone (404)", false, std::nullopt, QString()},
        {"gone for good (410)", true, 410, QString()},
        {"unavailable (500)", true, 500,
         kPending + QStringLiteral("The hosted service is temporarily unavailable. Try again shortly.")},
        {"another refusal (409)", true, 409, kPending + QStringLiteral("The hosted API request failed (HTTP 409).")},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        const RecordingItem recording = savedRecording(QLatin1String(lowerId));
        // The 404 case leans on its place in the list: the first case has removed the recording
        // from the service and nothing puts it back.
        if (test.serviceHasIt)
            serviceHas(QLatin1String(lowerId));
        // A case that ends as pending leaves its intent in the outbox; without this reset the 409
        // case would start with the one from 500.
        writeOutbox(Outbox());
        const auto driver = driverOver({recording});
        // The path is the same in each case, so a fault left from the one before could answer
        // again.
        hosted.server().clearFaults();
        if (test.status)
            hosted.server().fault("DELETE", titlePath(QLatin1String(lowerId)),
                                  HttpFaults::errorStatus(*test.status, "REFUSED", HttpFault::ErrorShape::flat));

        EXPECT_EQ(endingOf(driver->deleteRecording(QLatin1String(lowerId))), test.ending);

        const bool completed = test.ending.isEmpty();
        EXPECT_EQ(outboxOnDisk(), completed ? Outbox() : deleting(QLatin1String(lowerId), recording.audioURL));
        EXPECT_EQ(core->recordings().isEmpty(), completed);
        EXPECT_EQ(exists(recording), !completed);
        EXPECT_TRUE(visible().isEmpty());
        driver->cancelBackgroundWork();
    }
}

TEST_F(HostedDeletionTest, ANewIntentIsRefusedWhileAThousandWaitAndRecordedAtNineHundredNinetyNine)
{
    // The limit counts the intents already waiting. With 1000 the new one is refused; with 999 it
    // becomes number 1000 and goes through.
    for (const qsizetype waiting : {qsizetype(1000), qsizetype(999)}) {
        SCOPED_TRACE(waiting);
        const RecordingItem recording = savedRecording(QLatin1String(lowerId));
        serviceHas(QLatin1String(lowerId));
        writeOutbox(Outbox());
        const auto driver = driverOver({recording});
        // A reference into the driver's own outbox: the intents are put in memory without being
        // written, which is why the outbox on disk is still empty after the refusal.
        QMap<QString, DeletionIntent> &deletions = Access::outbox(*driver).deletions;
        for (qsizetype index = 0; index < waiting; ++index)
            deletions.insert(QUuid::createUuid().toString(QUuid::WithoutBraces), DeletionIntent{});
        watchDeletes();

        const QString ending = endingOf(driver->deleteRecording(QLatin1String(lowerId)));

        if (waiting == 1000) {
            EXPECT_EQ(ending, QStringLiteral("Finish pending deletions before deleting another recording."));
            EXPECT_EQ(outboxOnDisk(), Outbox());
            EXPECT_EQ(visible(), QStringList{QLatin1String(lowerId)});
            EXPECT_TRUE(seenAtDelete.isEmpty());
        } else {
            EXPECT_EQ(ending, QString());
            ASSERT_EQ(seenAtDelete.size(), 1);
            // Recording the new intent writes the whole outbox, so the 999 from memory reach the
            // disk along with it: 999 + 1 = 1000.
            EXPECT_EQ(seenAtDelete.first().deletions.size(), 1000);
            EXPECT_TRUE(seenAtDelete.first().deletions.contains(QLatin1String(lowerId)));
            // Only the completed intent leaves the outbox: 1000 - 1 = 999.
            EXPECT_EQ(outboxOnDisk().deletions.size(), 999);
        }
        driver->cancelBackgroundWork();
    }
}

TEST_F(HostedDeletionTest, RefusalsBeforeTheIntentRecordNothing)
{
    const RecordingItem named = savedRecording(QStringLiteral("Rec-1"));
    // The recording exists here and at the service, so the form of its identifier alone gets the
    // deletion refused.
    serviceHas(QStringLiteral("Rec-1"));
    const auto driver = driverOver({named});
    EXPECT_EQ(endingOf(driver->deleteRecording(QStringLiteral("Rec-1"))),
              QStringLiteral("The pending deletion identifier is invalid."));
    EXPECT_EQ(outboxOnDisk(), Outbox());
    EXPECT_EQ(visible(), QStringList{QStringLiteral("Rec-1")});

    const RecordingItem recording = savedRecording(QLatin1String(lowerId));
    const auto busy = driverOver({recording});
    // A saved recording starts a title refresh. The next line makes sure of it, so that the empty
    // task list after the deletion means something.
    coreSends(DriverEvent::saved(recording));
    ASSERT_TRUE(Access::titleRefresh(*busy).tasks().contains(QLatin1String(lowerId)));
    Access::setTranscriptionRetryInProgress(*busy, true);
    EXPECT_EQ(endingOf(busy->deleteRecording(QLatin1String(upperId))),
              QStringLiteral("Wait for recording, Library work or the account operation to finish."));
    // No title refresh is left, even though the deletion itself was refused.
    EXPECT_TRUE(Access::titleRefresh(*busy).tasks().isEmpty());
    EXPECT_EQ(outboxOnDisk(), Outbox());
    EXPECT_EQ(allDeletes(), 0);
}

TEST_F(HostedDeletionTest, TwoDeletesAtOnceShareOneTaskThatHoldsOffTermination)
{
    const RecordingItem recording = savedRecording(QLatin1String(lowerId));
    serviceHas(QLatin1String(lowerId));
    const auto driver = driverOver({recording});
    const auto gate = std::make_shared<HttpGate>();
    // The double takes the DELETE but holds back its answer until the gate opens, which keeps the
    // deletion task running through the checks below.
    hosted.server().fault("DELETE", titlePath(QLatin1String(lowerId)), HttpFaults::stall(gate));

    const SharedTask<void> first(driver->deleteRecording(QLatin1String(lowerId)));
    ASSERT_TRUE(runUntil([&] { return hosted.server().stalled() == 1; }));
    // Counted before the second delete, so that a later PasteHistory event marks the end of that
    // delete's refresh.
    const std::size_t histories = sent<DriverEvent::PasteHistory>().size();
    const SharedTask<void> second(driver->deleteRecording(QLatin1String(upperId)));
    // Its refresh done, the second delete joins the running task.
    ASSERT_TRUE(runUntil([&] { return sent<DriverEvent::PasteHistory>().size() > histories; }));
    // A third caller, who asks for the task directly instead of through deleteRecording. All three
    // wait for one task, so the service sees one DELETE.
    const SharedTask<void> resumed(Access::resumeDeletion(*driver, QLatin1String(upperId)));
    EXPECT_EQ(Access::deletionTasks(*driver), 1);
    EXPECT_FALSE(driver->isReadyForApplicationTermination());
    gate->open();

    EXPECT_EQ(endingOf(first), QString());
    EXPECT_EQ(endingOf(second), QString());
    EXPECT_EQ(endingOf(resumed), QString());
    EXPECT_EQ(deletes(QLatin1String(lowerId)), 1);
    EXPECT_EQ(Access::deletionTasks(*driver), 0);
    EXPECT_TRUE(driver->isReadyForApplicationTermination());
}

TEST_F(HostedDeletionTest, ATaskWithoutAnIntentEndsAtOnceAndAWaiterCancelledStopsOnlyItsOwnWait)
{
    const RecordingItem recording = savedRecording(QLatin1String(lowerId));
    serviceHas(QLatin1String(lowerId));
    const auto driver = driverOver({recording});
    // No intent has been recorded, so there is nothing to send and the recording stays visible.
    EXPECT_EQ(endingOf(Access::resumeDeletion(*driver, QLatin1String(lowerId))), QString());
    EXPECT_EQ(allDeletes(), 0);
    EXPECT_EQ(visible(), QStringList{QLatin1String(lowerId)});

    const auto gate = std::make_shared<HttpGate>();
    hosted.server().fault("DELETE", titlePath(QLatin1String(lowerId)), HttpFaults::stall(gate));
    const SharedTask<void> deletion(driver->deleteRecording(QLatin1String(lowerId)));
    ASSERT_TRUE(runUntil([&] { return hosted.server().stalled() == 1; }));
    CancellationSource impatient;
    // The token belongs to this wait alone. Cancelling it ends the waiter, while the task goes on
    // for the first caller.
    const SharedTask<void> waiter(Access::resumeDeletion(*driver, QLatin1String(lowerId), impatient.token()));
    impatient.cancel();
    EXPECT_EQ(endingOf(waiter), QStringLiteral("cancelled"));
    EXPECT_FALSE(deletion.isFinished());
    gate->open();
    EXPECT_EQ(endingOf(deletion), QString());
    EXPECT_EQ(outboxOnDisk(), Outbox());
}

TEST_F(HostedDeletionTest, CancellingTheBackgroundWorkDuringTheDeleteEndsTheTaskAndKeepsTheIntent)
{
    const RecordingItem recording = savedRecording(QLatin1String(lowerId));
    serviceHas(QLatin1String(lowerId));
    const auto driver = driverOver({recording});
    const auto gate = std::make_shared<HttpGate>();
    hosted.server().fault("DELETE", titlePath(QLatin1String(lowerId)), HttpFaults::stall(gate));
    const SharedTask<void> deletion(driver->deleteRecording(QLatin1String(lowerId)));
    ASSERT_TRUE(runUntil([&] { return hosted.server().stalled() == 1; }));

    // The DELETE has arrived but is unanswered, so the driver cannot know whether the service
    // carried it out; the intent, the recording and its file have to stay so that the deletion can
    // be resumed.
    driver->cancelBackgroundWork();

    EXPECT_EQ(endingOf(deletion), QStringLiteral("cancelled"));
    EXPECT_EQ(Access::deletionTasks(*driver), 0);
    EXPECT_EQ(outboxOnDisk(), deleting(QLatin1String(lowerId), recording.audioURL));
    EXPECT_EQ(ids(core->recordings()), QStringList{QLatin1String(lowerId)});
    EXPECT_TRUE(exists(recording));
    EXPECT_TRUE(runUntil([&] { return driver->terminationWork()->isIdle(); }));
    // Opened last, so that the checks above ran without any answer; it also lets the double's
    // stalled request end.
    gate->open();
}

}
