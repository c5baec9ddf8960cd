// SPDX-License-Identifier: GPL-3.0-or-later
#include "CaptureTestFixture.h"

#include <QuorvantisLib/capture/CaptureWav.h>

#include <unistd.h>

namespace {

// Runs refresh, rename and delete on a driver over a real folder and compares the list in memory,
// the archive read back from disk and the events sent. A test first stores a Library file or
// leaves journals, then makes the driver, which reads the file as it is constructed. Several tests
// stop a Library write or a recovery pass midway and look at the state in between before letting
// it go on. The capture tests at the centre do the same while a fake transcription session holds
// its result back.
const QString kEditedID = QStringLiteral("6F1C3F3E-8E43-4C55-9D0B-0C8D9B7A1E01");
const QString kLeft = QStringLiteral("10000000-0000-4000-8000-000000000000");
const QString kUpdateBusy =
    QStringLiteral("Finish recording and wait for current work to complete before updating or quitting.");

// Reduces recordings to their IDs in list order, so a comparison covers which entries there are,
// their order and any duplicates, but not the fields that recovery fills in by itself.
QStringList recordingIds(const QList<RecordingItem> &recordings)
{
    QStringList ids;
    for (const RecordingItem &item : recordings)
        ids << item.id;
    return ids;
}

// Starts a recovery pass of `driver` and returns once it has merged its journals into the Library
// and waits at `barrier`.
SharedTask<void> passHeldAfterItsMerge(PublicEngineDriver &driver, RetentionBarrier &barrier)
{
    // Must come before the pass starts, or the pass could run beyond its merge before anything
    // holds it.
    barrier.install(driver);
    // The pass is still open on return. The caller has to open the barrier and then wait for the
    // pass, keeping both `barrier` and `driver` alive until it has ended.
    const SharedTask<void> pass(driver.recoverCaptures(nullptr));
    // A pass that misses the barrier is recorded as a failure, but the task is returned all the
    // same, so the caller still has something to wait for.
    EXPECT_TRUE(barrier.wasReached());
    return pass;
}

// Recovery comes first and its result is part of what is sent: the journal's recording follows the
// stored entry in the list, the journal is gone from disk, and both closing events carry the lists
// as the driver holds them afterwards.
TEST_F(PublicEngineDriverTest, RefreshRecoversLeftJournalsThenSendsTheLibraryAndTheHistory)
{
    store({entry(kEditedID, RecordingTranscriptionState::complete)}, {receiptAged(1)});
    leaveJournal(kLeft, 4800, QStringLiteral("studio"), std::nullopt);
    const auto driver = makeDriver();
    const OperationScope scope{.refresh = OperationScope::Context{QUuid::createUuid(), 5}};

    EXPECT_EQ(outcome(driver->refresh(scope)), std::nullopt);

    EXPECT_EQ(recordingIds(driver->recordings()), (QStringList{kEditedID, kLeft}));
    EXPECT_FALSE(pathExists(folder() + QStringLiteral("/capture-journals/") + kLeft));
    const QStringList kinds = eventKinds();
    // Stops the test on fewer than two events, because events.size() - 2 is unsigned and would
    // wrap to a huge index below.
    ASSERT_GE(kinds.size(), 2);
    // Just the tail is fixed. Recovery may send events of its own before it, and the loop below
    // holds those to the same scope.
    EXPECT_EQ(kinds.mid(kinds.size() - 2), (QStringList{QStringLiteral("library"), QStringLiteral("pasteHistory")}));
    EXPECT_EQ(std::get<DriverEvent::Library>(events[events.size() - 2].payload).recordings, driver->recordings());
    EXPECT_EQ(std::get<DriverEvent::PasteHistory>(events.back().payload).receipts, driver->receipts());
    for (const DriverEvent &event : events)
        EXPECT_EQ(event.scope, scope);
}

// A retired driver gives up the refresh with CancellationError before it touches the journals, so
// the recording in them is still there for a later pass.
TEST_F(PublicEngineDriverTest, RefreshOfARetiredDriverIsCancelledAndSendsNothing)
{
    leaveJournal(kLeft, 4800, std::nullopt, std::nullopt);
    const auto driver = makeDriver();
    driver->cancelBackgroundWork();

    EXPECT_THROW(waitForTask(driver->refresh()), CancellationError);

    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(pathExists(folder() + QStringLiteral("/capture-journals/") + kLeft));
}

// Adds nothing to the capture fixture except a suite name, under which the tests of this group are
// listed and can be filtered.
class LibraryEditsCaptureTest : public CaptureDriverTest {};

TEST_F(LibraryEditsCaptureTest, RefreshWhileRecordingLeavesTheLiveJournalAndRecoversTheOthers)
{
    startRecording();
    EngineCaptureScript(folder()).record(*wrapped);
    // Taken before the second journal is left, so that comparing with it after the refresh shows
    // that the very same live journal survived and the other one went.
    const QStringList live = journals();
    ASSERT_EQ(live.size(), 1);
    leaveJournal(kLeft, 4800, std::nullopt, std::nullopt);

    // outcomeOf answers a success with an empty string, where outcome answers it with nullopt.
    EXPECT_EQ(outcomeOf(driver->refresh()), QString());

    EXPECT_EQ(journals(), live);
    EXPECT_EQ(recordingIds(driver->recordings()), QStringList{kLeft});
}

// The rename falls between the entry's appearance and its transcript. saveTranscript then has to
// add the text to the existing entry and leave alone a title that is no longer the "New recording"
// it started with.
TEST_F(LibraryEditsCaptureTest, ARenamedCaptureKeepsItsTitleWhenItsTranscriptArrives)
{
    // Set before recording starts, so the session that the capture opens is already held and its
    // finish stays open until release().
    fake->prepareSession = [](FakeTranscriptionSession &session) { session.hold(); };
    startRecording();
    EngineCaptureScript script(folder());
    script.record(*wrapped);
    script.end();
    const SharedTask<RecordingProviderResult> finished = script.finish();
    // The null check comes first because there is no last session until the capture has opened
    // one. Once finish has been counted, the provider has its request and the entry can be renamed
    // while the result is outstanding.
    ASSERT_TRUE(runUntil([&] { return fake->lastSession && fake->lastSession->count(QStringLiteral("finish")) == 1; }));
    ASSERT_EQ(held(script.captureID)->title, QStringLiteral("New recording"));

    EXPECT_EQ(outcomeOf(driver->rename(script.captureID, QStringLiteral("Standup"))), QString());
    fake->lastSession->release();
    // The provider's result has to be in before the test plays the engine's part and hands the
    // transcript to the driver itself.
    waitFor(finished.future());
    driver->saveTranscript(TranscriptionResult{.id = QUuid::createUuid(),
                                               .rawText = QStringLiteral("hello world"),
                                               .processedText = std::nullopt,
                                               .timestamp = QDateTime::currentDateTimeUtc(),
                                               .captureID = script.captureID,
                                               .audioURL = std::nullopt},
                           1);

    EXPECT_EQ(held(script.captureID)->title, QStringLiteral("Standup"));
    EXPECT_EQ(held(script.captureID)->text(), QStringLiteral("hello world"));
}

// While the engine is still transcribing a capture, deleting its entry is refused with a message
// and the entry stays, so the coming transcript still has a place to go.
TEST_F(LibraryEditsCaptureTest, TheCaptureTheEngineStillFinishesCannotBeDeleted)
{
    fake->prepareSession = [](FakeTranscriptionSession &session) { session.hold(); };
    startRecording();
    EngineCaptureScript script(folder());
    script.record(*wrapped);
    // These three flags describe the stretch between recording and result: no longer recording,
    // still transcribing, and not able to start anew. The refusal below is tested in that state.
    engine->recording = false;
    engine->transcribing = true;
    engine->canStart = false;
    script.end();
    const SharedTask<RecordingProviderResult> finished = script.finish();
    ASSERT_TRUE(runUntil([&] { return fake->lastSession && fake->lastSession->count(QStringLiteral("finish")) == 1; }));
    ASSERT_TRUE(held(script.captureID));

    EXPECT_EQ(outcomeOf(driver->deleteRecording(script.captureID)),
              QStringLiteral("Finish or discard transcription before deleting this recording."));
    EXPECT_TRUE(held(script.captureID));
    // Lets the open finish end before the test's locals and the fixture go away.
    fake->lastSession->release();
    waitFor(finished.future());
}

// The title is neither trimmed nor checked. Outer blanks, a no-break space, an ideographic space,
// an empty title, a line break and an emoji all have to come back unchanged from memory and from
// the file.
TEST_F(PublicEngineDriverTest, RenameStoresTheTitleAsGivenAndKeepsEveryOtherField)
{
    // The optional fields are filled so that a rename which rebuilt the entry, instead of changing
    // its title in place, would show up as a difference below.
    RecordingItem renamed = entry(QStringLiteral("A"), RecordingTranscriptionState::interrupted);
    renamed.rawText = QStringLiteral("raw");
    renamed.previousTranscripts = QStringList{QStringLiteral("older")};
    renamed.originStation = QStringLiteral("studio");
    renamed.hostedTranscriptLimit = 1800;
    const RecordingItem other = entry(QStringLiteral("B"), RecordingTranscriptionState::complete);
    for (const QString &title : {QStringLiteral("  Padded\u00A0title \u3000"), QString(), QStringLiteral("Line\nbreak \U0001F600")}) {
        SCOPED_TRACE(title.toStdString());
        store({other, renamed});
        const auto driver = makeDriver();

        EXPECT_EQ(outcome(driver->rename(QStringLiteral("A"), title)), std::nullopt);

        RecordingItem expected = renamed;
        expected.title = title;
        // Compares whole items and their order: B stays first, and A differs from what was stored
        // by its title alone.
        EXPECT_EQ(driver->recordings(), (QList<RecordingItem>{other, expected}));
        EXPECT_EQ(LibraryArchive::read(folder())->recordings, driver->recordings());
        // A rename is answered through its task and sends no Library event, so the caller has to
        // take the new list from the driver.
        EXPECT_TRUE(events.empty());
    }
}

// IDs are compared with regard to case: "a" does not find the stored "A", and the rename ends in
// an error instead of passing silently.
TEST_F(PublicEngineDriverTest, RenamingAnUnknownRecordingIsRefusedAndWritesNothing)
{
    store({entry(QStringLiteral("A"), RecordingTranscriptionState::complete)});
    const auto driver = makeDriver();
    // Taken once the driver exists, so an equal stamp afterwards speaks for the rename alone.
    const auto before = stamp();

    EXPECT_EQ(outcome(driver->rename(QStringLiteral("a"), QStringLiteral("New"))),
              QStringLiteral("This recording is no longer available."));
    EXPECT_EQ(stamp(), before);
}

TEST_F(PublicEngineDriverTest, ARenameThatCannotBeWrittenKeepsTheOldTitle)
{
    store({entry(QStringLiteral("A"), RecordingTranscriptionState::complete)});
    const auto driver = makeDriver();
    // Comes after makeDriver, which still needs to read the file.
    blockWrites();

    EXPECT_ANY_THROW(waitForTask(driver->rename(QStringLiteral("A"), QStringLiteral("New"))));
    // "Notes A" is the title the fixture's entry() gives to ID A. The failed write must leave it
    // in memory too, so that memory and file do not drift apart.
    EXPECT_EQ(driver->recordings().front().title, QStringLiteral("Notes A"));
}

// Unlike a rename, deleting an entry that is not there counts as done: the caller gets no error,
// and there is neither a write nor an event.
TEST_F(PublicEngineDriverTest, DeletingAnUnknownRecordingChangesNothing)
{
    store({entry(kEditedID, RecordingTranscriptionState::complete)});
    const auto driver = makeDriver();
    const auto before = stamp();

    EXPECT_EQ(outcome(driver->deleteRecording(kLeft)), std::nullopt);

    EXPECT_EQ(stamp(), before);
    EXPECT_EQ(driver->recordings().size(), 1);
    EXPECT_TRUE(events.empty());
}

// Where the audio really lies decides whether it is removed. link.wav has a path inside the audio
// folder but leads to outside.wav, which must keep its bytes. Audio that is already gone, or was
// never there, does not keep the entry from being deleted.
TEST_F(PublicEngineDriverTest, DeletingRemovesTheEntryAndOnlyAudioOfTheAudioFolder)
{
    QDir().mkpath(audioFolder());
    const QString inside = audioFolder() + QStringLiteral("/inside.wav");
    const QString outside = home.filePath(QStringLiteral("outside.wav"));
    const QString link = audioFolder() + QStringLiteral("/link.wav");
    struct Case {
        const char *name;
        std::optional<QUrl> audio;
        // A file that must still hold its bytes after the delete; empty where the row has no such
        // file.
        QString untouched;
    };
    const std::vector<Case> cases{
        {"audio inside", QUrl::fromLocalFile(inside), QString()},
        {"a link that leads outside", QUrl::fromLocalFile(link), outside},
        {"audio already gone", QUrl::fromLocalFile(audioFolder() + QStringLiteral("/gone.wav")), QString()},
        {"no audio", std::nullopt, QString()},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        events.clear();
        // Every row starts from the same files, as the first row deletes inside.wav. The link has
        // to be removed before it is made again, since symlink fails on a name that exists.
        writeFile(inside, "RIFF");
        writeFile(outside, "RIFF");
        QFile::remove(link);
        ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(link).constData()), 0);
        RecordingItem deleted = entry(kEditedID, RecordingTranscriptionState::interrupted);
        deleted.audioURL = test.audio;
        const RecordingItem kept = entry(kLeft, RecordingTranscriptionState::complete);
        store({deleted, kept});
        const auto driver = makeDriver();
        // The entry is interrupted, so this text is not applied but waits for it. The delete must
        // drop the waiting text as well, which is checked further down.
        driver->applyEnhancement(kEditedID, QStringLiteral("waiting"));
        const OperationScope scope{.mutation = OperationScope::Context{QUuid::createUuid(), 9}};

        EXPECT_EQ(outcome(driver->deleteRecording(kEditedID, scope)), std::nullopt);

        EXPECT_EQ(driver->recordings(), QList<RecordingItem>{kept});
        EXPECT_EQ(LibraryArchive::read(folder())->recordings, driver->recordings());
        // Exactly one event, with the scope of the delete. The enhancement that was set aside has
        // sent none.
        ASSERT_EQ(eventKinds(), QStringList{QStringLiteral("library")});
        EXPECT_EQ(events.front().scope, scope);
        if (test.audio == QUrl::fromLocalFile(inside)) {
            EXPECT_FALSE(pathExists(inside));
        }
        if (!test.untouched.isEmpty()) {
            EXPECT_EQ(fileBytes(test.untouched), QByteArray("RIFF"));
        }
        EXPECT_TRUE(driver->pendingEnhancements().isEmpty());

        events.clear();
        // Results may still arrive for a deleted capture. Neither the transcript nor the
        // enhancement may bring the entry back, although saveTranscript adds an entry for a
        // capture the driver has simply never seen.
        driver->saveTranscript(TranscriptionResult{.id = QUuid::createUuid(),
                                                   .rawText = QStringLiteral("late words"),
                                                   .processedText = std::nullopt,
                                                   .timestamp = QDateTime::currentDateTimeUtc(),
                                                   .captureID = kEditedID,
                                                   .audioURL = std::nullopt},
                               1);
        driver->applyEnhancement(kEditedID, QStringLiteral("late"));
        EXPECT_TRUE(events.empty());
        EXPECT_EQ(driver->recordings(), QList<RecordingItem>{kept});
    }
}

// The audio goes before the entry. If the Library write then fails, the entry stays as the handle
// for a second attempt, which finds no audio any more and has just the entry left to remove.
TEST_F(PublicEngineDriverTest, ADeleteThatCouldNotBeWrittenCanBeRepeated)
{
    QDir().mkpath(audioFolder());
    const QString audio = audioFolder() + QStringLiteral("/take.wav");
    writeFile(audio, "RIFF");
    RecordingItem deleted = entry(kEditedID, RecordingTranscriptionState::complete);
    deleted.audioURL = QUrl::fromLocalFile(audio);
    store({deleted});
    const auto driver = makeDriver();
    blockWrites();

    EXPECT_EQ(outcome(driver->deleteRecording(kEditedID)),
              QStringLiteral("Audio was deleted, but the library entry could not be removed. Retry Delete recording to finish."));
    EXPECT_FALSE(pathExists(audio));
    EXPECT_EQ(driver->recordings(), QList<RecordingItem>{deleted});
    EXPECT_TRUE(events.empty());

    // Clears what blocks the Library file's path, so that the second attempt can write.
    QDir(file()).removeRecursively();
    EXPECT_EQ(outcome(driver->deleteRecording(kEditedID)), std::nullopt);
    EXPECT_TRUE(driver->recordings().isEmpty());
    EXPECT_TRUE(LibraryArchive::read(folder())->recordings.isEmpty());
}

// Separates the two moments of a delete: the entry leaves the list in memory while the write is
// still held, but the answer to the caller and the Library event come after the write.
TEST_F(PublicEngineDriverTest, ADeleteLeavesTheLibraryAtOnceAndAnswersOnceWritten)
{
    QDir().mkpath(audioFolder());
    const QString audio = audioFolder() + QStringLiteral("/take.wav");
    writeFile(audio, "RIFF");
    RecordingItem deleted = entry(kEditedID, RecordingTranscriptionState::complete);
    deleted.audioURL = QUrl::fromLocalFile(audio);
    const RecordingItem kept = entry(kLeft, RecordingTranscriptionState::complete);
    store({deleted, kept});
    const auto driver = makeDriver();
    // In place before the delete starts, so that the delete's write queues up behind it.
    const std::unique_ptr<LibraryWritesHold> hold = holdLibraryWrites(*driver);

    const SharedTask<void> deleting(driver->deleteRecording(kEditedID));
    // The audio goes on a worker thread, then the entry from memory; the write waits.
    ASSERT_TRUE(runUntil([&] { return driver->recordings().size() == 1; }));

    EXPECT_FALSE(pathExists(audio));
    EXPECT_EQ(driver->recordings(), QList<RecordingItem>{kept});
    // A finished task at this point would tell the caller that the delete is on disk while the
    // file still lists the entry.
    EXPECT_FALSE(deleting.isFinished());
    EXPECT_TRUE(events.empty());

    hold->release();
    EXPECT_NO_THROW(waitFor(deleting.future()));
    EXPECT_EQ(LibraryArchive::read(folder())->recordings, QList<RecordingItem>{kept});
    EXPECT_EQ(eventKinds(), QStringList{QStringLiteral("library")});
}

// The deleted entry stands in the middle of three, so putting it back at either end would fail the
// comparison with the stored list.
TEST_F(PublicEngineDriverTest, AnEntryWhoseDeletionFailsReturnsToItsPlace)
{
    const QList<RecordingItem> stored{entry(QStringLiteral("A"), RecordingTranscriptionState::complete),
                                      entry(kEditedID, RecordingTranscriptionState::complete),
                                      entry(kLeft, RecordingTranscriptionState::complete)};
    store(stored);
    const auto driver = makeDriver();
    const std::unique_ptr<LibraryWritesHold> hold = holdLibraryWrites(*driver);
    const SharedTask<void> deleting(driver->deleteRecording(kEditedID));
    // Waits until the entry has left memory. Without this the write could fail before there was
    // anything to put back.
    ASSERT_TRUE(runUntil([&] { return driver->recordings().size() == 2; }));
    // Set while the write is still held, so that the write runs into it as soon as the hold is
    // released.
    blockWrites();

    hold->release();

    EXPECT_NE(thrownDescription([&] { waitFor(deleting.future()); }), std::nullopt);
    EXPECT_EQ(driver->recordings(), stored);
    // The removal had not been announced yet, so its return is not announced either.
    EXPECT_FALSE(eventKinds().contains(QStringLiteral("library")));
}

// At this point the entry is already in the Library but its journal is still on disk. The delete
// has to take the journal along, or a later pass would recover the recording again.
TEST_F(PublicEngineDriverTest, DeletingAfterTheMergeOfARunningPassRetiresItsJournal)
{
    leaveJournal(kLeft, 4800, std::nullopt, std::nullopt);
    const auto driver = makeDriver();
    RetentionBarrier barrier;
    const SharedTask<void> pass = passHeldAfterItsMerge(*driver, barrier);
    ASSERT_EQ(recordingIds(driver->recordings()), QStringList{kLeft});
    // Read now, because the entry that names the recovered audio goes with the delete.
    const QString recovered = driver->recordings().front().audioURL->toLocalFile();

    EXPECT_EQ(outcome(driver->deleteRecording(kLeft)), std::nullopt);

    EXPECT_FALSE(pathExists(folder() + QStringLiteral("/capture-journals/") + kLeft));
    EXPECT_FALSE(pathExists(recovered));
    // The pass goes on with a recording that no longer exists. It has to end without an error and
    // without putting the entry back into memory or the file.
    barrier.open();
    EXPECT_NO_THROW(waitFor(pass.future()));
    EXPECT_TRUE(driver->recordings().isEmpty());
    EXPECT_TRUE(LibraryArchive::read(folder())->recordings.isEmpty());
}

// The same moment with two journals: the deleted recording loses its journal and its saved audio
// at once, while the other journal stays until the pass has finished with it.
TEST_F(PublicEngineDriverTest, ARecordingDeletedAfterTheMergeStaysDeletedWhileThePassKeepsTheOthers)
{
    QDir().mkpath(audioFolder());
    const QString saved = audioFolder() + QStringLiteral("/take.wav");
    // The capture's own audio, of which the journal committed the first half.
    writeFile(saved, wavHeader(9600, 24000, 1, 16) + capturedAudio(9600));
    RecordingItem deleted = entry(kEditedID, RecordingTranscriptionState::failed);
    deleted.audioURL = QUrl::fromLocalFile(saved);
    store({deleted});
    leaveJournal(kEditedID, 4800, std::nullopt, std::nullopt);
    leaveJournal(kLeft, 4800, std::nullopt, std::nullopt);
    const auto driver = makeDriver();
    RetentionBarrier barrier;
    const SharedTask<void> pass = passHeldAfterItsMerge(*driver, barrier);
    ASSERT_EQ(recordingIds(driver->recordings()), (QStringList{kEditedID, kLeft}));
    // The last entry is kLeft's, as the order was just asserted. Its audio must outlive the delete
    // and the rest of the pass.
    const QString recovered = driver->recordings().back().audioURL->toLocalFile();

    // Events sent before this point may rightly list both recordings. From here on a Library event
    // that still names the deleted one would bring it back for whoever listens.
    const std::size_t sentBeforeDeleting = events.size();
    EXPECT_EQ(outcome(driver->deleteRecording(kEditedID)), std::nullopt);
    EXPECT_FALSE(pathExists(folder() + QStringLiteral("/capture-journals/") + kEditedID));
    EXPECT_FALSE(pathExists(saved));
    EXPECT_TRUE(pathExists(folder() + QStringLiteral("/capture-journals/") + kLeft));
    barrier.open();
    EXPECT_NO_THROW(waitFor(pass.future()));

    EXPECT_EQ(recordingIds(driver->recordings()), QStringList{kLeft});
    EXPECT_EQ(LibraryArchive::read(folder())->recordings, driver->recordings());
    EXPECT_FALSE(pathExists(folder() + QStringLiteral("/capture-journals/") + kLeft));
    EXPECT_TRUE(pathExists(recovered));
    for (std::size_t index = sentBeforeDeleting; index < events.size(); ++index) {
        // Events of other kinds are passed over, and it is fine if there is no Library event at
        // all.
        if (const auto *library = std::get_if<DriverEvent::Library>(&events[index].payload)) {
            EXPECT_EQ(recordingIds(library->recordings), QStringList{kLeft}) << "event " << index;
        }
    }
    // Runs recovery once more, to show that nothing left on disk revives the deleted recording.
    EXPECT_EQ(outcome(driver->refresh()), std::nullopt);
    EXPECT_EQ(recordingIds(driver->recordings()), QStringList{kLeft});
}

} // namespace
