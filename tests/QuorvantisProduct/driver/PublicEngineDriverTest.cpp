// SPDX-License-Identifier: GPL-3.0-or-later
#include "DriverTestFixture.h"

#include <QuorvantisFoundation/SharedTask.h>
#include <QuorvantisProduct/model/ProductError.h>

#include <tests/QuorvantisProduct/JournalTestSupport.h>
#include <tests/support/EventLoop.h>
#include <tests/support/FakeEngineDesktop.h>
#include <tests/support/FakeTranscriptionProvider.h>
#include <tests/support/FakeScheduler.h>
#include <tests/support/TaskOutcome.h>
#include <tests/support/TemporaryHome.h>
#include <tests/support/ThrownError.h>

#include <QDir>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <future>
#include <limits>
#include <sys/stat.h>
#include <thread>

namespace {

// Tests how a driver takes over its Library file and then keeps memory, file and events in step
// through preferences, archive replacement and text enhancement, and when it may be retired or the
// application may quit. The file is read at construction, so tests store it beforehand and block
// writes afterwards. Changes show in memory and are announced at once, while the write runs on
// another thread. When that write fails, the old state comes back and is announced again, and the
// error follows as a failure event or through the task. Checks on the file therefore wait for it
// first.
TEST_F(PublicEngineDriverTest, AFolderWithoutALibraryFileGivesAnEmptyLibraryAndCreatesNothing)
{
    const auto driver = makeDriver();

    EXPECT_TRUE(driver->recordings().isEmpty());
    EXPECT_TRUE(driver->receipts().isEmpty());
    EXPECT_FALSE(pathExists(folder()));
    EXPECT_TRUE(driver->supportsTranscriptionRetry());
}

// A null history is not taken as an empty one. Construction throws, and as nothing is written,
// whatever the file holds can still be rescued.
TEST_F(PublicEngineDriverTest, AnUnreadableLibraryFileFailsConstructionAndStaysAsItIs)
{
    QDir().mkpath(folder());
    const QByteArray stored = "{\"recordings\":[],\"receipts\":null}";
    writeFile(file(), stored);

    EXPECT_ANY_THROW(makeDriver());
    EXPECT_EQ(fileBytes(file()), stored);
}

// No work is running for an entry read as pending, so the driver holds it as interrupted. An entry
// without a state is left as it is. Reading alone does not write, which is why the file still says
// pending.
TEST_F(PublicEngineDriverTest, AnEntryStoredPendingIsHeldInterruptedUntilTheNextWrite)
{
    store({entry(QStringLiteral("A"), RecordingTranscriptionState::pending), entry(QStringLiteral("B"), std::nullopt)});

    const auto driver = makeDriver();

    ASSERT_EQ(driver->recordings().size(), 2);
    EXPECT_EQ(driver->recordings()[0].transcriptionState, RecordingTranscriptionState::interrupted);
    EXPECT_EQ(driver->recordings()[1].transcriptionState, std::nullopt);
    EXPECT_EQ(LibraryArchive::read(folder())->recordings[0].transcriptionState, RecordingTranscriptionState::pending);
    EXPECT_TRUE(events.empty());
}

// What a launch prepares off the main thread is what a driver holds once it has read the file and
// taken the preferences: an entry stored pending held as interrupted, the paste history as the
// retention keeps it, and the file as that driver would have written it. A driver made over it
// reads nothing and writes nothing more.
TEST_F(PublicEngineDriverTest, APreparedLibraryIsWhatTheDriverHoldsOnceItTookThePreferences)
{
    ProductPreferences preferences;
    preferences.pasteRetentionDays = 1;
    const QList<RecordingItem> recordings{entry(QStringLiteral("A"), RecordingTranscriptionState::pending),
                                          entry(QStringLiteral("B"), std::nullopt)};
    // With one day retained, the second receipt is one second too old and goes.
    const QList<PasteReceipt> receipts{receiptAged(0, QStringLiteral("now")), receiptAged(kDay + 1, QStringLiteral("old"))};

    // With no folder yet, preparing gives an empty archive and creates nothing, just as making a
    // driver does.
    EXPECT_EQ(waitFor(PublicEngineDriver::prepareLibraryInBackground(folder(), preferences, now())), LibraryArchive{});
    EXPECT_FALSE(pathExists(folder()));

    store(recordings, receipts);
    // The first way is to read the file and then apply the preferences. What this driver holds and
    // writes is the measure for the prepared library below.
    const auto reading = makeDriver();
    reading->updatePreferences(preferences);
    // The write runs on another thread, so the bytes may be taken only after the file agrees with
    // the driver.
    ASSERT_TRUE(fileHoldsLibraryOf(*reading));
    const QByteArray written = fileBytes(file());

    // Puts the original content back. Otherwise the preparation would start from the file that the
    // first driver has already corrected.
    store(recordings, receipts);
    const LibraryArchive prepared = waitFor(PublicEngineDriver::prepareLibraryInBackground(folder(), preferences, now()));
    EXPECT_EQ(prepared, (LibraryArchive{reading->recordings(), reading->receipts()}));
    EXPECT_EQ(fileBytes(file()), written);

    // Taken after the preparation has written, so that it covers the second driver alone.
    const std::optional<FileStamp> before = stamp();
    // Drops what the first driver announced when its history was cut.
    events.clear();
    const auto driver = makeDriver({}, prepared);
    driver->updatePreferences(preferences);
    EXPECT_EQ(driver->recordings(), reading->recordings());
    EXPECT_EQ(driver->receipts(), reading->receipts());
    EXPECT_EQ(stamp(), before);
    EXPECT_TRUE(events.empty());

    // A file that cannot be read: its error, and the file stays as it is.
    const QByteArray unreadable = "{\"recordings\":[]}";
    writeFile(file(), unreadable);
    EXPECT_EQ(thrownDescription([&] { waitFor(PublicEngineDriver::prepareLibraryInBackground(folder(), preferences, now())); }),
              QStringLiteral("The data is not valid: \"receipts\" is missing."));
    EXPECT_EQ(fileBytes(file()), unreadable);
}

// A driver retired while its Library write waits on the disk (a mode switch, a sign-out) waits
// for nothing, and neither does its release. The folder's next driver writes after it, so the
// file ends as the next driver holds it, and the next Library read of the folder waits, off the
// main thread, until both writes have ended.
TEST_F(PublicEngineDriverTest, ARetiredDriversHeldWriteLandsBeforeTheNextDriversAndTheNextReadWaitsForIt)
{
    const RecordingItem stored = entry(QStringLiteral("A"), RecordingTranscriptionState::complete);
    store({stored});
    auto retiring = makeDriver();
    const std::unique_ptr<LibraryWritesHold> hold = holdLibraryWrites(*retiring);

    // Released here after two seconds, should the retiring wait for its write, so that the test
    // fails instead of hanging.
    std::promise<void> retired;
    // Captures `hold` by reference and may release it from its own thread, so it is joined before
    // the main thread touches the hold again.
    std::thread watchdog([ended = retired.get_future(), &hold] {
        if (ended.wait_for(std::chrono::seconds(2)) == std::future_status::timeout)
            hold->release();
    });
    QElapsedTimer clock;
    clock.start();
    retiring->cancelBackgroundWork();
    retiring.reset();
    // Read before the watchdog is joined, so that the join does not count as part of the retiring.
    const std::chrono::milliseconds took(clock.elapsed());
    retired.set_value();
    watchdog.join();
    // Far below the watchdog's two seconds: a retiring that waited for its write would take at
    // least that long and fail here.
    EXPECT_LT(took, std::chrono::milliseconds(500));

    // Is handed its library instead of reading it, so it can be made while the folder's earlier
    // write is still held.
    const auto next = makeDriver({}, LibraryArchive{{stored}, {}});
    const SharedTask<void> renaming(next->rename(stored.id, QStringLiteral("Standup")));
    // Started after the rename, so it has two writes to wait for: the retired driver's and the
    // rename's.
    const QFuture<LibraryArchive> reading = PublicEngineDriver::prepareLibraryInBackground(folder(), {}, now());
    // Is expected to run into its time limit: for 200 milliseconds the read gets every chance to
    // finish too early.
    EXPECT_FALSE(runUntil([&] { return reading.isFinished(); }, std::chrono::milliseconds(200)));

    hold->release();
    EXPECT_EQ(outcomeOf(renaming), QString());
    const LibraryArchive held{next->recordings(), next->receipts()};
    // value(0) gives a default item for an empty list, so a lost entry fails this check instead of
    // reading out of range.
    EXPECT_EQ(held.recordings.value(0).title, QStringLiteral("Standup"));
    // The read has to return the new title. Had it run between the two writes, it would have given
    // the old one.
    EXPECT_EQ(waitFor(reading), held);
    EXPECT_EQ(LibraryArchive::read(folder()), held);
}

// The same limits as in retainedPasteReceipts, here through the driver and down to the file:
// exactly 30 days is kept and one second more is not, zero and negative values still keep the
// newest receipt, and the largest value keeps all three.
TEST_F(PublicEngineDriverTest, PreferencesKeepTheRetainedPasteHistory)
{
    struct Case {
        qint64 days;
        QStringList kept;
    };
    const std::vector<Case> cases{
        {30, {QStringLiteral("now"), QStringLiteral("cutoff")}},
        {0, {QStringLiteral("now")}},
        {-5, {QStringLiteral("now")}},
        {std::numeric_limits<qint64>::max(), {QStringLiteral("now"), QStringLiteral("cutoff"), QStringLiteral("old")}},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.days);
        store({}, {receiptAged(0, QStringLiteral("now")), receiptAged(30 * kDay, QStringLiteral("cutoff")),
                   receiptAged(30 * kDay + 1, QStringLiteral("old"))});
        const auto driver = makeDriver();
        ProductPreferences preferences;
        preferences.pasteRetentionDays = test.days;

        driver->updatePreferences(preferences);
        // The history is cut in memory at once, but the file follows from another thread, so the
        // comparison with it has to wait.
        ASSERT_TRUE(fileHoldsLibraryOf(*driver));

        QStringList kept;
        for (const PasteReceipt &receipt : driver->receipts())
            kept << receipt.id;
        EXPECT_EQ(kept, test.kept);
        EXPECT_EQ(LibraryArchive::read(folder())->receipts, driver->receipts());
    }
}

// The first update empties the text, writes and sends the history. The second finds nothing left
// to empty, so it adds neither a write nor an event, and the receipt itself stays in the list.
TEST_F(PublicEngineDriverTest, DroppingPastedTextIsWrittenAndAnnouncedOnce)
{
    store({}, {receiptAged(10)});
    const auto driver = makeDriver();
    ProductPreferences preferences;
    preferences.retainPasteText = false;

    driver->updatePreferences(preferences);
    ASSERT_TRUE(fileHoldsLibraryOf(*driver));
    const auto written = stamp();
    driver->updatePreferences(preferences);

    ASSERT_EQ(driver->receipts().size(), 1);
    EXPECT_TRUE(driver->receipts().front().text.isEmpty());
    EXPECT_TRUE(LibraryArchive::read(folder())->receipts.front().text.isEmpty());
    EXPECT_EQ(eventKinds(), QStringList{QStringLiteral("pasteHistory")});
    EXPECT_EQ(stamp(), written);
}

// The default preferences keep a receipt ten seconds old together with its text, so applying them
// changes nothing.
TEST_F(PublicEngineDriverTest, UnchangedPreferencesWriteAndSendNothing)
{
    store({}, {receiptAged(10)});
    const auto before = stamp();
    const auto driver = makeDriver();

    driver->updatePreferences(ProductPreferences());

    EXPECT_EQ(stamp(), before);
    EXPECT_TRUE(events.empty());
}

TEST_F(PublicEngineDriverTest, AFailedRetentionWriteBringsTheReceiptsBackAndSaysWhy)
{
    // Older than the default preferences retain, so applying them drops the receipt and causes a
    // write.
    store({}, {receiptAged(40 * kDay)});
    const auto driver = makeDriver();
    const QList<PasteReceipt> stored = driver->receipts();
    blockWrites();

    // The main thread does not wait for the write.
    driver->updatePreferences(ProductPreferences());
    // Checked before the event loop runs again, so it shows the state while the failure has not
    // reached the driver yet.
    EXPECT_TRUE(driver->receipts().isEmpty());
    EXPECT_TRUE(driver->isActive());

    ASSERT_TRUE(runUntil([&] { return eventKinds().contains(QStringLiteral("failure")); }));
    EXPECT_EQ(driver->receipts(), stored);
    // The first history event announces the cut and the second the return. The failure comes last,
    // so whoever shows the message already has the restored list.
    ASSERT_EQ(eventKinds(), (QStringList{QStringLiteral("pasteHistory"), QStringLiteral("pasteHistory"), QStringLiteral("failure")}));
    EXPECT_EQ(std::get<DriverEvent::PasteHistory>(events[1].payload).receipts, stored);
    EXPECT_TRUE(std::get<DriverEvent::Failure>(events[2].payload).message.contains(file()));
}

// The refusal is thrown by the call itself, before a task is returned, and comes ahead of any
// change: list, file and events are as they were.
TEST_F(PublicEngineDriverTest, ReplacingTheArchiveIsRefusedWhileAnEntryIsUnsaved)
{
    // The false marks the entry as not saved, which is what stands in the way of the replacement.
    store({entry(QStringLiteral("A"), RecordingTranscriptionState::complete, false)});
    const auto driver = makeDriver();
    const QByteArray before = fileBytes(file());

    const auto refused = thrownDescription([&] { driver->replaceArchive({entry(QStringLiteral("B"), std::nullopt)}, {}); });

    EXPECT_EQ(refused, QStringLiteral("An unsaved transcript is still held on this computer. Resolve it before "
                                      "replacing the Library."));
    EXPECT_EQ(driver->recordings().front().id, QStringLiteral("A"));
    EXPECT_EQ(fileBytes(file()), before);
    EXPECT_TRUE(events.empty());
}

// The new lists are in memory and announced before the call returns, while the task ends only
// after the write. The retention applies to the incoming history too, so of the receipts aged 5
// seconds and 40 days the first remains.
TEST_F(PublicEngineDriverTest, ReplacingTheArchiveAnnouncesBothListsAtOnceAndEndsOnceTheFileHoldsThem)
{
    store({entry(QStringLiteral("A"), RecordingTranscriptionState::complete)});
    const auto driver = makeDriver();
    const std::unique_ptr<LibraryWritesHold> hold = holdLibraryWrites(*driver);
    // A replaced entry keeps its pending state, whereas one read from the file at construction
    // would turn interrupted.
    const QList<RecordingItem> recordings{entry(QStringLiteral("H"), RecordingTranscriptionState::pending)};
    const QList<PasteReceipt> receipts{receiptAged(5), receiptAged(40 * kDay)};
    const OperationScope scope{.refresh = OperationScope::Context{QUuid::createUuid(), 4}};

    const SharedTask<void> replacing(driver->replaceArchive(recordings, receipts, scope));

    EXPECT_EQ(driver->recordings(), recordings);
    EXPECT_EQ(driver->receipts(), receipts.mid(0, 1));
    EXPECT_EQ(eventKinds(), (QStringList{QStringLiteral("library"), QStringLiteral("pasteHistory")}));
    EXPECT_EQ(events[0].scope, scope);
    EXPECT_EQ(events[1].scope, scope);
    // The write waits on the writer's thread, and so does the caller.
    EXPECT_FALSE(runUntil([&] { return replacing.isFinished(); }, std::chrono::milliseconds(100)));
    // With the write still held, the file has the old library, which is why the task must not have
    // ended.
    EXPECT_EQ(LibraryArchive::read(folder())->recordings.front().id, QStringLiteral("A"));

    hold->release();
    EXPECT_NO_THROW(waitFor(replacing.future()));
    EXPECT_EQ(*LibraryArchive::read(folder()), (LibraryArchive{recordings, receipts.mid(0, 1)}));
    // The end of the write adds no further event, as both lists were announced at the start.
    EXPECT_EQ(events.size(), 2u);
}

// A failed write puts back each list the Library still holds as replaced, announced as the
// replacement was (inside `announcing`), and the caller gets the write's error.
TEST_F(PublicEngineDriverTest, AFailedArchiveWriteBringsBackWhatDidNotChangeMeanwhileAndThrowsItsError)
{
    const RecordingItem local = entry(QStringLiteral("L"), RecordingTranscriptionState::complete);
    const QList<RecordingItem> recordings{entry(QStringLiteral("R"), RecordingTranscriptionState::complete)};
    const struct {
        const char *name;
        std::function<void(PublicEngineDriver &)> meanwhile;
        // Whether the old recordings return after the failure. They must not when something joined
        // the new list meanwhile, since putting the old list back would lose it.
        bool recordingsBack;
    } cases[] = {
        {"nothing changed meanwhile", [](PublicEngineDriver &) {}, true},
        {"a transcript saved meanwhile",
         [](PublicEngineDriver &driver) {
             // The driver has no entry for this capture, so the transcript adds one to the list
             // that has just been replaced.
             driver.saveTranscript(TranscriptionResult{.id = QUuid::createUuid(),
                                                       .rawText = QStringLiteral("said"),
                                                       .processedText = std::nullopt,
                                                       .timestamp = QDateTime(QDate(2025, 1, 31), QTime(8, 0), Qt::UTC),
                                                       .captureID = QStringLiteral("T"),
                                                       .audioURL = std::nullopt},
                                   1);
         },
         false},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        // Clears the block left by the row before, so that store() can write again.
        QDir(file()).removeRecursively();
        store({local}, {receiptAged(5, QStringLiteral("here"))});
        const auto driver = makeDriver();
        const QList<PasteReceipt> before = driver->receipts();
        blockWrites();
        events.clear();
        bool announcing = false;
        QList<bool> announcedInside;
        // Takes the place of the fixture's handler and notes, beside every event, whether it
        // arrived inside the caller's `announcing` wrapper. Both lists grow together, so an index
        // fits both.
        driver->setOnEvent([&](const DriverEvent &event) {
            events.push_back(event);
            announcedInside.append(announcing);
        });

        // The flag is up just while announce() runs, so an event that is sent later, and not from
        // within that call, is noted as outside.
        const SharedTask<void> replacing(driver->replaceArchive(recordings, {}, {}, [&](const std::function<void()> &announce) {
            announcing = true;
            announce();
            announcing = false;
        }));
        // Runs before control returns to the event loop, so it falls between the replacement in
        // memory and the driver's handling of the failed write.
        row.meanwhile(*driver);

        const std::optional<QString> error = thrownDescription([&] { waitFor(replacing.future()); });
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->contains(file())) << error->toStdString();
        // The history comes back, and the recordings unless a transcript joined them meanwhile.
        EXPECT_TRUE(runUntil([&] { return driver->receipts() == before; }));
        // L is back as the last entry if nothing changed. Otherwise R is still the last one, with
        // the saved transcript's entry ahead of it.
        EXPECT_EQ(driver->recordings().back().id, row.recordingsBack ? QStringLiteral("L") : QStringLiteral("R"));
        if (row.recordingsBack) {
            // Two pairs: the replacement first, then the return of the old lists, and all four
            // inside the wrapper.
            EXPECT_EQ(eventKinds(), (QStringList{QStringLiteral("library"), QStringLiteral("pasteHistory"),
                                                 QStringLiteral("library"), QStringLiteral("pasteHistory")}));
            EXPECT_EQ(announcedInside, (QList<bool>{true, true, true, true}));
        }
        // Saving a transcript announces the Library without the wrapper, so in both rows just the
        // history events are held to it.
        for (qsizetype index = 0; index < eventKinds().size(); ++index) {
            if (eventKinds()[index] == QStringLiteral("pasteHistory")) {
                EXPECT_TRUE(announcedInside[index]) << index;
            }
        }
    }
}

// The state of the entry decides. Complete entries and those without a state take the text at
// once, while unknown, pending, failed and interrupted ones leave it waiting under their ID.
TEST_F(PublicEngineDriverTest, AnEnhancementReplacesACompleteTranscriptOrWaitsForItsEntry)
{
    store({entry(QStringLiteral("C"), RecordingTranscriptionState::complete), entry(QStringLiteral("N"), std::nullopt),
           entry(QStringLiteral("P"), RecordingTranscriptionState::pending),
           entry(QStringLiteral("F"), RecordingTranscriptionState::failed),
           entry(QStringLiteral("I"), RecordingTranscriptionState::interrupted)});
    const auto driver = makeDriver();

    // Text made of blanks alone is ignored, so it can neither wipe a good transcript nor wait for
    // one.
    driver->applyEnhancement(QStringLiteral("C"), QStringLiteral(" \n\t "));
    EXPECT_TRUE(events.empty());

    for (const QString &waiting : {QStringLiteral("unknown"), QStringLiteral("P"), QStringLiteral("F"), QStringLiteral("I")}) {
        driver->applyEnhancement(waiting, QStringLiteral("early"));
        // One text waits for each ID, and a later one replaces the earlier.
        driver->applyEnhancement(waiting, QStringLiteral("later"));
        EXPECT_EQ(driver->pendingEnhancements().value(waiting), QStringLiteral("later")) << waiting.toStdString();
    }
    EXPECT_TRUE(events.empty());

    for (const QString &complete : {QStringLiteral("C"), QStringLiteral("N")}) {
        SCOPED_TRACE(complete.toStdString());
        events.clear();
        driver->applyEnhancement(complete, QStringLiteral("  Cleaned words. "));
        driver->applyEnhancement(complete, QStringLiteral("Cleaned again."));
        const auto enhanced = std::find_if(driver->recordings().begin(), driver->recordings().end(),
                                           [&](const RecordingItem &item) { return item.id == complete; });
        // The second enhancement replaces the segment of the first instead of adding to it. The
        // raw text below stays as it was recognised, so the original is not lost.
        ASSERT_EQ(enhanced->segments.size(), 1);
        EXPECT_EQ(enhanced->segments.front().text, QStringLiteral("Cleaned again."));
        EXPECT_EQ(enhanced->segments.front().start, 0);
        EXPECT_EQ(enhanced->rawText, QStringLiteral("first words"));
        EXPECT_EQ(eventKinds(), (QStringList{QStringLiteral("library"), QStringLiteral("library")}));
        EXPECT_TRUE(fileHoldsLibraryOf(*driver));
    }

    events.clear();
    // The check for blank text does not trim what is kept: the outer spaces are stored as given.
    driver->applyEnhancement(QStringLiteral("C"), QStringLiteral("  Untrimmed. "));
    EXPECT_EQ(driver->recordings().front().segments.front().text, QStringLiteral("  Untrimmed. "));
}

// The enhanced text shows at once. If its write fails, the original entry returns complete with
// its segments, is announced, and the failure message follows.
TEST_F(PublicEngineDriverTest, AnEnhancementThatCannotBeSavedKeepsTheOriginal)
{
    store({entry(QStringLiteral("C"), RecordingTranscriptionState::complete)});
    const auto driver = makeDriver();
    // A copy of the whole item, so that the comparison after the failure covers every field and
    // not just the text.
    const RecordingItem original = driver->recordings().front();
    blockWrites();

    driver->applyEnhancement(QStringLiteral("C"), QStringLiteral("Cleaned."));
    // Shown at once; the write runs on the writer's thread.
    EXPECT_EQ(driver->recordings().front().text(), QStringLiteral("Cleaned."));

    ASSERT_TRUE(runUntil([&] { return eventKinds().contains(QStringLiteral("failure")); }));
    EXPECT_EQ(driver->recordings().front(), original);
    ASSERT_EQ(eventKinds(), (QStringList{QStringLiteral("library"), QStringLiteral("library"), QStringLiteral("failure")}));
    EXPECT_EQ(std::get<DriverEvent::Library>(events[1].payload).recordings.front(), original);
    EXPECT_EQ(std::get<DriverEvent::Failure>(events[2].payload).message,
              QStringLiteral("Text enhancement finished, but could not be saved. The original transcript was kept."));
}

// While retired, a driver drops an enhancement instead of keeping it for later, so nothing is
// waiting afterwards. Applying preferences makes it active again, and the same text then goes
// through.
TEST_F(PublicEngineDriverTest, AnInactiveDriverIgnoresEnhancementsUntilPreferencesAreApplied)
{
    store({entry(QStringLiteral("C"), RecordingTranscriptionState::complete)});
    const auto driver = makeDriver();

    driver->cancelBackgroundWork();
    driver->applyEnhancement(QStringLiteral("C"), QStringLiteral("Cleaned."));

    EXPECT_FALSE(driver->isActive());
    EXPECT_TRUE(driver->pendingEnhancements().isEmpty());
    EXPECT_TRUE(events.empty());

    driver->updatePreferences(ProductPreferences());
    driver->applyEnhancement(QStringLiteral("C"), QStringLiteral("Cleaned."));

    EXPECT_TRUE(driver->isActive());
    EXPECT_EQ(driver->recordings().front().segments.front().text, QStringLiteral("Cleaned."));
}

// Two things keep the application from quitting: an entry that is not saved, and a piece of work
// that has begun and not ended. The ready flag and the preparation must agree in every state.
TEST_F(PublicEngineDriverTest, TerminationWaitsForUnsavedEntriesAndOpenWork)
{
    const QString busy = QStringLiteral("Finish recording and wait for current work to complete before updating or quitting.");
    // Turns the preparation into a value to compare: the message it throws, or nullopt when it
    // passes.
    const auto prepared = [](PublicEngineDriver &driver) {
        return thrownDescription([&] { waitFor(SharedTask<void>(driver.prepareForApplicationTermination()).future()); });
    };

    store({entry(QStringLiteral("A"), RecordingTranscriptionState::complete, false)});
    auto driver = makeDriver();
    EXPECT_TRUE(driver->hasUnsavedRecordings());
    EXPECT_FALSE(driver->isReadyForApplicationTermination());
    EXPECT_EQ(prepared(*driver), busy);

    store({entry(QStringLiteral("A"), RecordingTranscriptionState::complete)});
    // Storing does not reach a driver that already exists, so a new one has to read the file in
    // which the entry is saved.
    driver = makeDriver();
    EXPECT_TRUE(driver->isReadyForApplicationTermination());
    EXPECT_EQ(prepared(*driver), std::nullopt);

    // Open work is counted by ticket. The driver stays unready until end() gets the same ticket
    // back.
    const QUuid ticket = driver->terminationWork().begin();
    EXPECT_FALSE(driver->isReadyForApplicationTermination());
    EXPECT_EQ(prepared(*driver), busy);
    driver->terminationWork().end(ticket);
    EXPECT_TRUE(driver->isReadyForApplicationTermination());
}

// Goes through the whole construction with a real engine on top of a fake desktop. Installing it
// and publishing its state send a single snapshot, in which the engine is ready, and an idle
// engine does not stand in the way of quitting.
TEST_F(PublicEngineDriverTest, TheDefaultFactoryBuildsARealEngineWithTheGivenOperations)
{
    // Declared before the driver and so destroyed after it, because the engine works with the
    // operations it hands out.
    FakeEngineDesktop desktop;
    PublicEngineDriver driver({.stateDirectory = folder(),
                               .originDirectory = std::nullopt,
                               .pasteTargetSnapshot = {},
                               .stationSnapshot = [] { return std::optional<QString>(); },
                               .providerFactory = {},
                               .engineOperations = desktop.fakeOperations(),
                               .scheduler = &scheduler});
    // Set before the engine is installed, so that an event sent by the installation would be seen
    // and would fail the check for a single snapshot.
    driver.setOnEvent([this](const DriverEvent &event) { events.push_back(event); });
    ProductPreferences preferences;
    preferences.language = QStringLiteral("de");

    driver.installEngine(RecordingEngineHome::open(folder() + QStringLiteral("/core-home"),
                                                   QStringLiteral("org.example.quorvantis.engine")),
                         std::make_shared<FakeTranscriptionProvider>(), preferences);
    driver.publishEngineState();

    ASSERT_EQ(eventKinds(), QStringList{QStringLiteral("snapshot")});
    EXPECT_EQ(std::get<DriverEvent::Snapshot>(events.front().payload).snapshot.phase, RecordingPhase::ready);
    EXPECT_TRUE(driver.isReadyForApplicationTermination());
}

} // namespace
