// SPDX-License-Identifier: GPL-3.0-or-later
// One refresh per hosted driver: callers joining it, cancelling it and being refused, the pending
// deletions and the audio retry it makes, a merge dropped for a local change, and the scope its
// events carry.
#include "HostedRefreshFixture.h"

namespace hosted_refresh_test {

// The ending when a transcription retry blocks the refresh. It starts with "error: " where a
// failed stage's ending starts with the stage's name.
const QString kBusyRetry = QStringLiteral("error: Wait for recording, Library work or the account operation to finish.");

class HostedRefreshTest : public HostedRefreshFixture {};

// The second call must join the first one's refresh and end as it does, in failure as in success.
TEST_F(HostedRefreshTest, TwoCallsInARowShareOneRefreshAndItsOutcome)
{
    struct Case {
        const char *name;
        int status; // of the recordings page; 200 as the double answers
        QString ending;
    };
    const std::vector<Case> cases{
        // Failing first: the succeeding row's Library stays in the folder the rows share.
        {"failing", 503, QStringLiteral("recordings_fetch http 503")},
        {"succeeding", 200, QString()},
    };
    hosted.recordings.store(remoteRecording());
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        // The double serves both rows, so the 503 of the failing row is cleared before the
        // succeeding one.
        hosted.server().clearFaults();
        if (test.status != 200)
            hosted.server().fault("GET", recordingsPath, HttpFaults::errorStatus(test.status, "", HttpFault::ErrorShape::flat));
        // The double's request count runs on across the rows, so each row compares with its own
        // starting count.
        const qsizetype before = requested("GET", recordingsPath);
        const auto driver = makeDriver();

        // Neither call is awaited before the other is made, so the second one meets a refresh that
        // is still running.
        const SharedTask<void> first = refreshing(*driver);
        const SharedTask<void> second = refreshing(*driver);
        EXPECT_EQ(ending(first), test.ending);
        EXPECT_EQ(ending(second), test.ending);
        // One page read for two callers is what shows that they shared the refresh; two refreshes
        // would have read it twice.
        EXPECT_EQ(requested("GET", recordingsPath) - before, 1);
        EXPECT_EQ(stored(QLatin1String(remoteId)), test.ending.isEmpty());
        expectNoRefreshLeft(*driver);
    }
}

// A cancelled refresh must not be joined, and its late ending must not disturb the refresh that
// took its place.
TEST_F(HostedRefreshTest, ACallAfterTheStoredRefreshWasCancelledStartsOneThatOutlivesTheFirstCreator)
{
    hosted.recordings.store(remoteRecording());
    // The gate holds every page request, so the second refresh is held at the same point as the
    // first.
    const std::shared_ptr<HttpGate> gate = holdRecordingsPages();
    const auto driver = makeDriver();
    const SharedTask<void> first = refreshing(*driver);
    ASSERT_TRUE(recordingsPageRequested());

    // This cancels the stored refresh itself and no caller's token. The event loop is not run
    // before the next call, so that call comes right after the cancellation, ahead of any awaited
    // ending.
    HostedRecordingDriverAccess::cancelStoredRefresh(*driver);
    const SharedTask<void> second = refreshing(*driver);
    EXPECT_EQ(ending(first), QStringLiteral("cancelled"));
    // The first creator has finished by now. Had it cleared the stored refresh without checking
    // whose it was, the second one would be gone from the driver here.
    EXPECT_TRUE(HostedRecordingDriverAccess::refreshStored(*driver));
    EXPECT_FALSE(second.isFinished());

    // Two requests in all: one by the cancelled refresh and one by its successor. Had the second
    // call joined the first refresh, the count would stay at one.
    ASSERT_TRUE(recordingsPageRequested(2));
    gate->open();
    EXPECT_EQ(ending(second), QString());
    EXPECT_TRUE(stored(QLatin1String(remoteId)));
    expectNoRefreshLeft(*driver);
}

// A waiter's cancellation during the run reaches the shared refresh, so the other caller ends as
// cancelled too, although its own token was not touched.
TEST_F(HostedRefreshTest, CancellingOneWaiterCancelsTheRefreshForBoth)
{
    hosted.recordings.store(remoteRecording());
    const std::shared_ptr<HttpGate> gate = holdRecordingsPages();
    const auto driver = makeDriver();
    CancellationSource creator;
    const SharedTask<void> first = refreshing(*driver, {}, creator.token());
    const SharedTask<void> second = refreshing(*driver);
    // Cancelling before the page was requested would test a refusal at the start and not a refresh
    // stopped while it reads.
    ASSERT_TRUE(recordingsPageRequested());
    EXPECT_EQ(HostedRecordingDriverAccess::refreshWaiterCount(*driver), 2);

    creator.cancel();
    EXPECT_EQ(ending(first), QStringLiteral("cancelled"));
    EXPECT_EQ(ending(second), QStringLiteral("cancelled"));
    // Opened after both endings were read, so it was the cancellation and no answer that ended the
    // refresh.
    gate->open();
    // The history is read after the recordings, so a count of zero shows that the refresh went no
    // further than its first list.
    EXPECT_EQ(requested("GET", pasteHistoryPath), 0);
    EXPECT_FALSE(stored(QLatin1String(remoteId)));
    expectNoRefreshLeft(*driver);
}

// Once the refresh has done its work, a cancellation touches just the caller whose token it is:
// that caller ends as cancelled, the other succeeds, and the merge stays stored. Both roles are
// tried, the creator's and the joining caller's.
TEST_F(HostedRefreshTest, AWaiterCancelledAsTheRefreshSucceedsFailsAlone)
{
    hosted.recordings.store(remoteRecording());
    for (const bool creatorCancelled : {true, false}) {
        SCOPED_TRACE(creatorCancelled ? "the creator" : "the joining caller");
        const auto driver = makeDriver();
        // Cancelled from inside the event handler below, which is how the cancellation lands at
        // the very end of the refresh.
        CancellationSource late;
        // The last step of the refresh is storing the merge, which ends with the paste history.
        driver->setOnEvent([&late, raw = driver.get()](const DriverEvent &event) {
            // A refresh sends a paste history for its local read as well as for its merge. The
            // applying flag picks out the merge's; cancelling at the earlier one would stop the
            // refresh for both callers.
            if (std::holds_alternative<DriverEvent::PasteHistory>(event.payload) && HostedRecordingDriverAccess::applyingRemote(*raw))
                late.cancel();
        });
        // The token goes to one of the two calls, and the other gets an empty one. With
        // `creatorCancelled` true the first ends "cancelled" and the second empty; with false it
        // is the reverse.
        const SharedTask<void> first = refreshing(*driver, {}, creatorCancelled ? late.token() : CancellationToken());
        const SharedTask<void> second = refreshing(*driver, {}, creatorCancelled ? CancellationToken() : late.token());

        EXPECT_EQ(ending(first), creatorCancelled ? QStringLiteral("cancelled") : QString());
        EXPECT_EQ(ending(second), creatorCancelled ? QString() : QStringLiteral("cancelled"));
        EXPECT_TRUE(stored(QLatin1String(remoteId)));
        expectNoRefreshLeft(*driver);
    }
}

// A refused call must leave no trace: no event, no request, no stored refresh and no waiter
// counted.
TEST_F(HostedRefreshTest, ARefreshIsRefusedDuringARetryOnARetiredDriverAndForACancelledCaller)
{
    struct Case {
        const char *name;
        // Brings the finished driver into the state that refuses, so it runs after `makeDriver`.
        std::function<void(HostedRecordingDriver &)> prepare;
        QString ending;
    };
    const std::vector<Case> cases{
        {"a transcription retry runs",
         [](HostedRecordingDriver &driver) { HostedRecordingDriverAccess::setTranscriptionRetryInProgress(driver, true); },
         kBusyRetry},
        {"the driver is retired", [](HostedRecordingDriver &driver) { driver.cancelBackgroundWork(); },
         QStringLiteral("cancelled")},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        const auto driver = makeDriver();
        test.prepare(*driver);
        // Drops what making and preparing the driver may have sent, so that the check below speaks
        // of the refused call alone.
        events.clear();
        EXPECT_EQ(ending(refreshing(*driver)), test.ending);
        EXPECT_TRUE(events.empty());
        expectNoRefreshLeft(*driver);
        // The driver of this row was built over the old `core`; the next driver gets a fresh one,
        // and so does the one after the loop.
        core = makeCore();
    }

    // This refusal stands outside the table because it depends on the caller's token and not on
    // the state of the driver.
    const auto driver = makeDriver();
    CancellationSource cancelled;
    cancelled.cancel();
    EXPECT_EQ(ending(refreshing(*driver, {}, cancelled.token())), QStringLiteral("cancelled"));
    // The double is new for each test and this looks at its whole record, so it also shows that
    // the two refusals above sent nothing.
    EXPECT_TRUE(hosted.server().requests().isEmpty());
    expectNoRefreshLeft(*driver);
}

// Retiring the driver must stop the refresh wherever it waits, without reading further pages,
// storing a merge or losing a pending deletion.
TEST_F(HostedRefreshTest, RetiringTheDriverEndsTheRunningRefresh)
{
    struct Case {
        const char *name;
        bool deletionPending; // of the one local recording
        QByteArray method;    // of the request held when the driver is retired
        QByteArray path;
    };
    // Each row holds one request open, so the driver is retired at a known point: while a deletion
    // is being sent, or while the recordings are being read.
    const std::vector<Case> cases{
        {"in the deletions", true, "DELETE", recordingPath(QLatin1String(lowerId))},
        {"in the recordings pages", false, "GET", recordingsPath},
    };
    hosted.recordings.store(remoteRecording());
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        hosted.server().clearFaults();
        const RecordingItem local = savedRecording(QLatin1String(lowerId));
        storeLibrary({local});
        const Outbox outbox = test.deletionPending ? deleting(QLatin1String(lowerId), local.audioURL) : Outbox();
        // Written in both rows: the empty outbox of the second replaces the deletion that the
        // first leaves in the file. It must be there before the driver is made.
        writeOutbox(outbox);
        const std::shared_ptr<HttpGate> gate = hold(test.method, test.path);
        // Counts run on across the rows, so the wait below looks for one request more than before
        // and not for a fixed number.
        const qsizetype heldBefore = requested(test.method, test.path);
        const auto driver = makeDriver();
        const SharedTask<void> refresh = refreshing(*driver);
        ASSERT_TRUE(runUntil([&] { return requested(test.method, test.path) > heldBefore; }));
        // Taken while the request is held, since in the second row that request is itself a
        // recordings page. Any page asked for after the retirement would raise the count.
        const qsizetype pages = requested("GET", recordingsPath);

        driver->cancelBackgroundWork();
        // Checked before the event loop runs again: `cancelBackgroundWork` drops the stored
        // refresh at once and does not wait for it to unwind.
        EXPECT_FALSE(HostedRecordingDriverAccess::refreshStored(*driver));
        EXPECT_EQ(ending(refresh), QStringLiteral("cancelled"));
        gate->open();
        EXPECT_EQ(requested("GET", recordingsPath), pages);
        EXPECT_FALSE(stored(QLatin1String(remoteId)));
        // The interrupted deletion stays in the file for a later driver to resume; in the second
        // row the outbox is still empty.
        EXPECT_EQ(outboxOnDisk(), outbox);
        expectNoRefreshLeft(*driver);
    }
}

// An upload the service refused is tried again by the next refresh, and its failure is no failure
// of the refresh.
TEST_F(HostedRefreshTest, EveryRefreshRetriesTheAudioUploads)
{
    // Writes the audio and the queue file, which must both exist before the driver is made; the
    // returned recording is not needed here.
    queuedUpload();
    hosted.server().fault("PUT", audioPath(QLatin1String(lowerId)), HttpFaults::errorStatus(500, "", HttpFault::ErrorShape::flat));
    const auto driver = makeDriver();
    // Hosted transcription has to be chosen for the waiting upload to start.
    driver->updatePreferences(preferencesWith(TranscriptionMode::hosted, true));
    // Waits for the first attempt to be over and the uploader to be idle, so that a second PUT can
    // be put down to the refresh.
    ASSERT_TRUE(runUntil([&] { return uploads() == 1 && driver->audio().terminationWork()->isIdle(); }));

    EXPECT_EQ(ending(refreshing(*driver)), QString());
    // Awaited apart from the refresh, which may end before the upload it set off has reached the
    // service.
    EXPECT_TRUE(runUntil([&] { return uploads() == 2; }));
    const QList<HttpStandIn::Request> &requests = hosted.server().requests();
    // The refused upload must not lead to anything being deleted on the service.
    EXPECT_TRUE(std::none_of(requests.cbegin(), requests.cend(), [](const HttpStandIn::Request &request) {
        return request.method == "DELETE";
    }));
    EXPECT_TRUE(runUntil([&] { return driver->audio().terminationWork()->isIdle(); }));
}

// One refused deletion stops neither the other deletions nor the merge; its error is kept and
// thrown at the end.
TEST_F(HostedRefreshTest, PendingDeletionsRunInKeyOrderAndAFailedOneIsThrownOnceTheMergeIsStored)
{
    // Keys in ascending order; the local Library lists them as b, a, c.
    const QString a = QStringLiteral("1a0e8f4c-5b2d-4c7e-9f31-6d8a2b4c0e1a");
    const QString b = QStringLiteral("2b1f9a5d-6c3e-4d8f-8a42-7e9b3c5d1f2b");
    const QString c = QStringLiteral("3c2a0b6e-7d4f-4e9a-9b53-8f0c4d6e2a3c");
    struct Refusal {
        int status;
        QByteArray code;
    };
    struct Case {
        const char *name;
        // A `QMap` lists its keys in ascending order, so they can be compared directly with the
        // deletions left in the outbox.
        QMap<QString, Refusal> refused; // the answer to each refused DELETE, by key
        QString ending;                 // the last refusal's status and code
    };
    // In the last row `a` is refused with 500, `b` is accepted and `c` is refused with 429. All
    // three are sent, and the caller sees the error of `c`, the later one.
    const std::vector<Case> cases{
        {"all accepted", {}, QString()},
        {"a refused", {{a, {500, ""}}}, QStringLiteral("deletion_sync http 500")},
        {"a and c refused", {{a, {500, ""}}, {c, {429, "RATE_LIMITED"}}},
         QStringLiteral("deletion_sync http 429 RATE_LIMITED")},
    };
    hosted.recordings.store(remoteRecording());
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        hosted.server().clearFaults();
        QList<RecordingItem> local;
        Outbox outbox;
        // The order b, a, c differs from the key order, so requests that followed the Library's
        // order would show up below. Each recording is stored on the service as well, so a refused
        // deletion leaves one that the listing still offers.
        for (const QString &key : {b, a, c}) {
            local << savedRecording(key);
            outbox.deletions.insert(key, DeletionIntent{local.last().audioURL});
            hosted.recordings.store(remoteRecording(key));
        }
        for (auto refusal = test.refused.cbegin(); refusal != test.refused.cend(); ++refusal)
            hosted.server().fault("DELETE", recordingPath(refusal.key()),
                                  HttpFaults::errorStatus(refusal->status, refusal->code, HttpFault::ErrorShape::flat));
        storeLibrary(local);
        writeOutbox(outbox);
        // Marks where this row's requests begin in a record that keeps those of the earlier rows.
        const qsizetype before = hosted.server().requests().size();
        const auto driver = makeDriver();

        EXPECT_EQ(ending(refreshing(*driver)), test.ending);

        QList<QByteArray> deletes;
        for (const HttpStandIn::Request &request : hosted.server().requests().mid(before)) {
            if (request.method == "DELETE")
                deletes << request.path;
        }
        // Each deletion is sent once: a refused one is not tried again within the same refresh.
        EXPECT_EQ(deletes, (QList<QByteArray>{recordingPath(a), recordingPath(b), recordingPath(c)}));
        // An accepted deletion leaves the outbox and a refused one stays for a later refresh: with
        // `a` and `c` refused, just those two keys remain.
        EXPECT_EQ(outboxOnDisk().deletions.keys(), test.refused.keys());
        // The lists were read and the merge stored, without any recording whose deletion waits.
        EXPECT_TRUE(stored(QLatin1String(remoteId)));
        // Holds for the refused ones too. The service still lists them, but a waiting deletion
        // keeps them out of the merge.
        for (const QString &key : {a, b, c})
            EXPECT_FALSE(stored(key)) << key.toStdString();
        expectNoRefreshLeft(*driver);
    }
}

// A merge built on lists that changed here meanwhile would undo the change, so the refresh gives
// it up and ends as cancelled, not as a failed stage.
TEST_F(HostedRefreshTest, ALocalChangeDuringTheReadsDropsTheMerge)
{
    const PasteReceipt pasted{.id = QLatin1String(otherId), .destination = QStringLiteral("Editor"), .text = QStringLiteral("pasted"),
                              .createdAt = {}};
    struct Case {
        const char *name;
        // Sent through the handler the hosted driver set on `core`, the same way a real change of
        // the Library arrives.
        DriverEvent change;
    };
    const std::vector<Case> cases{
        {"a recording saved", DriverEvent::saved(savedRecording(QLatin1String(upperId)))},
        {"another Library", DriverEvent::library({savedRecording(QLatin1String(upperId))})},
        {"another paste history", DriverEvent::pasteHistory({pasted})},
    };
    hosted.recordings.store(remoteRecording());
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        hosted.server().clearFaults();
        const std::shared_ptr<HttpGate> gate = holdRecordingsPages();
        // Earlier rows have read pages too, so the wait below is for one more than this.
        const qsizetype pagesBefore = requested("GET", recordingsPath);
        // The last row's driver was tied to the old `core`, and the change must reach this row's
        // driver.
        core = makeCore();
        const auto driver = makeDriver();
        const SharedTask<void> refresh = refreshing(*driver);
        ASSERT_TRUE(recordingsPageRequested(pagesBefore + 1));

        // Comes while the page is held: the refresh has begun its reads and has not merged yet.
        coreSends(test.change);
        gate->open();
        EXPECT_EQ(ending(refresh), QStringLiteral("cancelled"));
        EXPECT_FALSE(stored(QLatin1String(remoteId)));
        // `events` is not cleared between the rows, so this covers the rows before as well.
        EXPECT_FALSE(published(QLatin1String(remoteId)));
        expectNoRefreshLeft(*driver);
        // Ends what the change may have set going before another driver is made over the same
        // folder and service.
        driver->cancelBackgroundWork();
    }
}

// The refresh sends Library and history events of its own; taken for local changes, they would
// make it drop its own merge.
TEST_F(HostedRefreshTest, ItsOwnStoreIsNoLocalChangeAndItsEventsCarryTheFirstCallersScope)
{
    hosted.recordings.store(remoteRecording());
    const auto driver = makeDriver();
    // The revision is compared again after the refresh: the driver's own store must leave it as it
    // was.
    const quint64 revision = HostedRecordingDriverAccess::archiveRevision(*driver);
    const OperationScope first = refreshScope();
    const SharedTask<void> creating = refreshing(*driver, first);
    // `refreshScope` makes a new operation id on each call, so this scope differs from `first` and
    // would be noticed on any event.
    const SharedTask<void> joining = refreshing(*driver, refreshScope());
    EXPECT_EQ(ending(creating), QString());
    EXPECT_EQ(ending(joining), QString());

    EXPECT_TRUE(stored(QLatin1String(remoteId)));
    EXPECT_TRUE(published(QLatin1String(remoteId)));
    EXPECT_EQ(HostedRecordingDriverAccess::archiveRevision(*driver), revision);
    const auto libraries = sent<DriverEvent::Library>();
    const auto histories = sent<DriverEvent::PasteHistory>();
    EXPECT_EQ(libraries.size(), 2u); // the local read, then the merge
    // The same two steps as for the Library: the local read, then the merge.
    EXPECT_EQ(histories.size(), 2u);
    // Every event carries the scope of the call that created the refresh; the joining caller's
    // appears on none.
    for (const auto &[library, scope] : libraries)
        EXPECT_EQ(scope, first);
    for (const auto &[history, scope] : histories)
        EXPECT_EQ(scope, first);
}

// The merge's write fails: the refresh ends as a failure of its local store, and the Library and
// the history it replaced come back as the refresh's own events: the receipt the merge dropped is
// not queued for the service again.
TEST_F(HostedRefreshTest, AMergeThatCannotBeStoredBringsTheLocalListsBackAsItsOwn)
{
    const RecordingItem local = savedRecording(QLatin1String(lowerId));
    // Pasted here, and no longer listed by the service: the merge drops it.
    const PasteReceipt pasted{.id = QLatin1String(otherId),
                              .destination = QStringLiteral("Editor"),
                              .text = QStringLiteral("pasted"),
                              .createdAt = ReferenceDate::fromDateTime(scheduler.clock().currentDateTime())};
    // Written directly because `storeLibrary` stores no receipts; `core` must then be made anew to
    // read it.
    LibraryArchive{{local}, {pasted}}.write(folder);
    core = makeCore();
    hosted.recordings.store(remoteRecording());
    const auto driver = makeDriver();
    // Done after the driver is made, so the lists were read while the file was still good. The
    // file goes first, as a folder cannot be made over it, and the entry inside keeps the folder
    // from being empty.
    ASSERT_TRUE(QFile::remove(LibraryArchive::filePath(folder)));
    ASSERT_TRUE(QDir().mkpath(LibraryArchive::filePath(folder) + QStringLiteral("/occupied")));

    EXPECT_EQ(ending(refreshing(*driver)), QStringLiteral("local_persistence local_io"));

    // Published at once, then taken back.
    EXPECT_TRUE(published(QLatin1String(remoteId)));
    const auto libraries = sent<DriverEvent::Library>();
    ASSERT_FALSE(libraries.empty());
    // The last Library sent equals the one before the refresh, so the session shows again what it
    // held before.
    EXPECT_EQ(libraries.back().first.recordings, QList<RecordingItem>{local});
    const auto histories = sent<DriverEvent::PasteHistory>();
    ASSERT_GE(histories.size(), 2u);
    // The last two histories are the merge's, without the receipt, and the restored one, with it.
    // Earlier ones may come from the local read.
    EXPECT_TRUE(histories[histories.size() - 2].first.receipts.isEmpty());
    EXPECT_EQ(histories.back().first.receipts, QList<PasteReceipt>{pasted});
    // A receipt that comes back could pass for a new paste and be queued. Nothing may wait here,
    // nor may the service hold it in the end.
    EXPECT_TRUE(HostedRecordingDriverAccess::outbox(*driver).receipts.isEmpty());
    expectNoRefreshLeft(*driver);
    EXPECT_FALSE(hosted.pasteHistory.stored(QLatin1String(otherId)));
}

TEST_F(HostedRefreshTest, APageThatTimesOutIsATransportFailure)
{
    const std::shared_ptr<HttpGate> gate = holdRecordingsPages();
    const auto driver = makeDriver();
    const SharedTask<void> refresh = refreshing(*driver);
    ASSERT_TRUE(recordingsPageRequested());

    // The transport runs on the fake scheduler, so the time passes at once while the gate is still
    // shut.
    scheduler.advance(std::chrono::seconds(61));
    // No answer arrived, so the ending names the kind `transport` and has no status.
    EXPECT_EQ(ending(refresh), QStringLiteral("recordings_fetch transport"));
    gate->open();
    expectNoRefreshLeft(*driver);
}

TEST_F(HostedRefreshTest, AnOfflineDeletionIsResumedAndWhatAnotherComputerMadeIsMergedAndStoredThroughCore)
{
    // Deleted here while the service was out of reach: the intent waits in the outbox, for the
    // driver of the next start to resume.
    const RecordingItem deletedHere = savedRecording(QLatin1String(lowerId));
    storeLibrary({deletedHere});
    hosted.recordings.store(remoteRecording(QLatin1String(lowerId)));
    {
        // The block ends this driver's life before the next one is made, as a restart would.
        const auto offline = makeDriver();
        // Gives the driver the recording in its own list before it is asked to delete it.
        coreSends(DriverEvent::library({deletedHere}));
        hosted.server().stopListening();
        // The call ends with an error although the deletion is kept: the message tells the user
        // that it is still pending.
        const QString offlineEnding = endingOf(offline->deleteRecording(QLatin1String(lowerId)));
        EXPECT_TRUE(offlineEnding.startsWith(QStringLiteral("Recording deletion is pending.")))
            << offlineEnding.toStdString();
        // The service is back before the driver is retired, so the next driver finds it in reach.
        ASSERT_TRUE(hosted.server().resumeListening());
        offline->cancelBackgroundWork();
    }
    // The intent must be in the file and not just in memory, as the next driver knows nothing else
    // of it.
    ASSERT_TRUE(outboxOnDisk().deletions.contains(QLatin1String(lowerId)));
    core = makeCore();

    const QString device = QStringLiteral("5f0c6a9e-2b7d-4c1e-8a3f-9d4b2e6c1a70");
    HostedRecordings::Recording elsewhere = remoteRecording();
    elsewhere.title = QStringLiteral("Notes from the desk");
    elsewhere.provenance = QJsonObject{{QStringLiteral("originStation"), QStringLiteral("other-desk")},
                                       {QStringLiteral("originDeviceId"), device}};
    hosted.recordings.store(elsewhere);
    HostedPasteHistory::Receipt pasted;
    pasted.id = QLatin1String(otherId);
    pasted.recordingId = QLatin1String(remoteId);
    pasted.destinationAppName = QStringLiteral("Editor");
    pasted.originStation = QStringLiteral("other-desk");
    // A day before the fake clock's now: within the paste retention.
    pasted.occurredAt = QStringLiteral("2025-01-30T08:00:00Z");
    pasted.createdAt = pasted.occurredAt;
    hosted.pasteHistory.store(pasted);
    const auto driver = makeDriver();

    EXPECT_EQ(ending(refreshing(*driver)), QString());
    const std::optional<LibraryArchive> archive = LibraryArchive::read(folder);
    ASSERT_TRUE(archive);
    // One recording: the one made elsewhere. The deleted one is gone, although the service still
    // held it when the refresh began.
    ASSERT_EQ(archive->recordings.size(), 1);
    const RecordingItem &recording = archive->recordings.first();
    EXPECT_EQ(HostedIdentifier::key(recording.id), QLatin1String(remoteId));
    EXPECT_EQ(recording.title, elsewhere.title);
    EXPECT_EQ(recording.text(), elsewhere.transcript);
    EXPECT_EQ(recording.originStation, QStringLiteral("other-desk"));
    EXPECT_EQ(recording.originDeviceID, QUuid::fromString(device));
    ASSERT_EQ(archive->receipts.size(), 1);
    EXPECT_EQ(HostedIdentifier::key(archive->receipts.first().id), QLatin1String(otherId));
    // The receipt points at its recording by the id the local Library uses, so the two stay linked
    // here.
    EXPECT_EQ(archive->receipts.first().recordingID, recording.id);
    EXPECT_EQ(archive->receipts.first().originStation, QStringLiteral("other-desk"));

    const auto libraries = sent<DriverEvent::Library>();
    ASSERT_FALSE(libraries.empty());
    EXPECT_EQ(libraries.back().first.recordings, archive->recordings);

    // The attempt made offline never reached the double, so the one request counted is that of the
    // resumed deletion.
    EXPECT_EQ(requested("DELETE", recordingPath(QLatin1String(lowerId))), 1);
    EXPECT_FALSE(hosted.recordings.stored(QLatin1String(lowerId)));
    // A finished deletion leaves an empty outbox, no recording on the service and no audio file
    // here.
    EXPECT_EQ(outboxOnDisk(), Outbox());
    EXPECT_FALSE(QFile::exists(deletedHere.audioURL->toLocalFile()));
    expectNoRefreshLeft(*driver);
}

// A listing may leave out a recording for a while. If its audio is on this computer alone,
// dropping it would lose the audio, so it stays; if the service has the audio, it may go and come
// back.
TEST_F(HostedRefreshTest, ARecordingOneListingOmitsLosesNothingAndPlaysOnceListedAgain)
{
    struct Case {
        const char *name;
        bool uploaded;
    };
    for (const Case test : {Case{"its audio on this computer alone", false}, Case{"its audio on the service too", true}}) {
        SCOPED_TRACE(test.name);
        // The rows use the same id, so each starts from an empty folder. The capture folder must
        // be made again because the audio is written into it.
        QDir(folder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(captureFolder));
        events.clear();
        const RecordingItem recording = test.uploaded ? queuedUpload() : savedRecording(QLatin1String(lowerId));
        storeLibrary({recording});
        HostedRecordings::Recording listed = remoteRecording(QLatin1String(lowerId));
        // The service's transcript equals the local text, so the comparison at the end holds for
        // whichever copy the Library kept.
        listed.transcript = recording.text();
        hosted.recordings.store(listed);
        const auto driver = makeDriver();
        if (test.uploaded) {
            driver->updatePreferences(preferencesWith(TranscriptionMode::hosted, true));
            // The service must hold the audio and the uploader must be idle before the listing
            // leaves the recording out, as that decides whether it is dropped.
            ASSERT_TRUE(runUntil([&] {
                return hosted.audio.stored(QLatin1String(lowerId)) && driver->audio().terminationWork()->isIdle();
            }));
        }

        // Answers one listing with no recordings. The second refresh below reads the double's own
        // list again.
        HttpFault omitting;
        omitting.replacement = HttpAnswer::json(200, R"({"recordings":[]})");
        hosted.server().fault("GET", recordingsPath, omitting);
        EXPECT_EQ(ending(refreshing(*driver)), QString());
        // Only a recording whose audio the service holds leaves with the listing, and its file
        // goes with it, behind the refresh.
        EXPECT_EQ(stored(QLatin1String(lowerId)), !test.uploaded);
        // The file is removed in the background after the refresh has ended, so the check waits
        // for it.
        EXPECT_TRUE(runUntil([&] { return QFile::exists(recording.audioURL->toLocalFile()) == !test.uploaded; }));

        EXPECT_EQ(ending(refreshing(*driver)), QString());
        const std::optional<LibraryArchive> archive = LibraryArchive::read(folder);
        ASSERT_TRUE(archive);
        ASSERT_EQ(archive->recordings.size(), 1);
        const RecordingItem &again = archive->recordings.first();
        EXPECT_EQ(again.text(), recording.text());
        const SharedTask<QUrl> playing(driver->playbackURL(again));
        ASSERT_TRUE(runUntil([&] { return playing.isFinished(); }, std::chrono::seconds(10)));
        const QUrl played = waitFor(playing.future());
        // With the audio uploaded, the original file is gone and playback uses a copy fetched into
        // the cache, named after the id in lower case. Otherwise the original file is played.
        EXPECT_EQ(played, test.uploaded ? QUrl::fromLocalFile(cachedCopy(QLatin1String(lowerId))) : *recording.audioURL);
        EXPECT_TRUE(QFile::exists(played.toLocalFile()));
        driver->cancelBackgroundWork();
    }
}

// The service may spell an id in another letter case. It is still the same recording, and the
// Library goes on using its first spelling.
TEST_F(HostedRefreshTest, ARecordingListedAgainInAnotherLetterCaseKeepsTheIdTheLibraryFirstGaveIt)
{
    // Compares the exact spelling, which `stored` cannot do: it compares keys and would accept
    // either case.
    const auto storedIds = [this] {
        QStringList ids;
        if (const std::optional<LibraryArchive> archive = LibraryArchive::read(folder)) {
            for (const RecordingItem &item : archive->recordings)
                ids.append(item.id);
        }
        return ids;
    };
    HostedRecordings::Recording listed = remoteRecording(QLatin1String(upperId));
    listed.transcript = QStringLiteral("Hello there.");
    hosted.recordings.store(listed);
    const auto driver = makeDriver();
    EXPECT_EQ(ending(refreshing(*driver)), QString());
    EXPECT_EQ(storedIds(), QStringList{QLatin1String(upperId)});

    // A listing that omits it drops it, its audio being on the service...
    HttpFault omitting;
    omitting.replacement = HttpAnswer::json(200, R"({"recordings":[]})");
    hosted.server().fault("GET", recordingsPath, omitting);
    EXPECT_EQ(ending(refreshing(*driver)), QString());
    EXPECT_EQ(storedIds(), QStringList());

    // ...and the next one lists it again, spelled in the other case.
    hosted.server().clearFaults();
    // Differs from the first listing in letter case alone, so both spellings have the same key.
    listed.id = QLatin1String(lowerId);
    hosted.recordings.store(listed);
    EXPECT_EQ(ending(refreshing(*driver)), QString());
    // The Library was empty in between, so the upper-case spelling cannot have come from its list
    // of recordings.
    EXPECT_EQ(storedIds(), QStringList{QLatin1String(upperId)});
    driver->cancelBackgroundWork();
}

} // namespace hosted_refresh_test
