// SPDX-License-Identifier: GPL-3.0-or-later
#include "CaptureTestFixture.h"

#include <QuorvantisFoundation/FileError.h>
#include <QuorvantisFoundation/FilePaths.h>
#include <QuorvantisFoundation/Uuid.h>
#include <QuorvantisProduct/capture/CaptureStartLimit.h>
#include <QuorvantisProduct/capture/PreparingProvider.h>
#include <QuorvantisProduct/model/OriginStation.h>
#include <QuorvantisProduct/model/OriginStationConfiguringProvider.h>
#include <QuorvantisProduct/model/ProductIdentity.h>

#include <atomic>

using namespace std::chrono_literals;

namespace {

// The tests compare these sentences in full with the outcome of a driver call or with a reported
// failure, so a changed wording in the driver has to be repeated here.
const QString kResolveFirst = QStringLiteral("Use Retry saving or Discard capture before starting another recording.");
const QString kSystemMicrophone =
    QStringLiteral("Only the system default microphone is supported. Set microphoneID to system and choose the input "
                   "in your desktop's sound settings.");
const QString kWait = QStringLiteral("Wait for the current recording and paste delivery to finish.");
const QString kDiscardInProgress = QStringLiteral("Discard is still in progress.");
const QString kDiscardNotSaved =
    QStringLiteral("Discard could not be saved. The recording is stopping and its audio will be kept where possible.");
// Expected as a reported failure. It replaces the file system's own text once the engine is
// recording, which is why some tests inject kNoSpace and still expect this sentence.
const QString kStorageFailed = QStringLiteral("Audio recovery storage failed. The captured audio will be kept where "
                                              "possible. Check Library when recording finishes.");
// Serves as input and as expectation: journal hooks throw it in a FileError, and a failed start or
// a warming-up engine must hand it back unchanged.
const QString kNoSpace =
    QStringLiteral("Could not reserve recording space in /library/capture-journals: No space left on device.");

// Two targets made here differ in nothing but the bundle identifier, which is also the application
// name. A comparison of frozen targets in the tests therefore turns on that identifier alone.
RecordingPasteTarget target(const QString &bundleIdentifier)
{
    return RecordingPasteTarget{.processIdentifier = 4242,
                                .bundleIdentifier = bundleIdentifier,
                                .launchDate = {},
                                .applicationName = bundleIdentifier};
}

// The id is new on each call while the timestamp is fixed, so two transcripts stay distinct
// although they carry the same time. Without processed text, the raw text is what remains for a
// title.
TranscriptionResult transcript(const QString &captureID, const QString &text)
{
    return TranscriptionResult{.id = QUuid::createUuid(),
                               .rawText = text,
                               .processedText = std::nullopt,
                               .timestamp = QDateTime(QDate(2025, 1, 31), QTime(8, 0), Qt::UTC),
                               .captureID = captureID,
                               .audioURL = std::nullopt};
}

// A provider that offers origin configuration; its configured copies say what they were given.
class ConfiguringFakeProvider final : public OriginStationConfiguringProvider {
public:
    std::shared_ptr<RecordingTranscriptionSession>
    makeSession(const RecordingProviderSessionConfiguration &configuration,
                PartialTranscriptHandler onPartialTranscript) override
    {
        // Counted per instance, and before the call is passed on, so that a test can tell whether
        // the configured copy or the provider it came from was asked for a session.
        ++sessions;
        return fake.makeSession(configuration, std::move(onPartialTranscript));
    }
    // The copy starts with its own fake, a session count of zero and an empty slot of its own. It
    // is recorded in the slot of the provider that made it, where a later call replaces it.
    std::shared_ptr<RecordingTranscriptionProvider>
    withOriginStation(const std::optional<QString> &station, const std::optional<QUuid> &deviceID) const override
    {
        auto copy = std::make_shared<ConfiguringFakeProvider>();
        copy->station = station;
        copy->deviceID = deviceID;
        *configured = copy;
        return copy;
    }

    FakeTranscriptionProvider fake;
    int sessions = 0;
    std::optional<QString> station;
    std::optional<QUuid> deviceID;
    // A slot behind a pointer, because withOriginStation() is const: it may not assign a member,
    // but it may write through this pointer. The inner pointer is null until a configured copy has
    // been made.
    std::shared_ptr<std::shared_ptr<ConfiguringFakeProvider>> configured =
        std::make_shared<std::shared_ptr<ConfiguringFakeProvider>>();
};

// The helpers below inject delays and errors through journal hooks. Each builds a new Hooks object
// with one point filled, so a test that needs two points at once has to build the object itself,
// as the one with the silent Library folder does.
class CaptureControlsTest : public CaptureDriverTest {
protected:
    // Journal hooks whose `point` waits at the gate.
    void holdJournalAt(std::function<void()> CaptureJournal::Hooks::*point)
    {
        // The parameter is a pointer to member, so the caller names the point, for example
        // &CaptureJournal::Hooks::beforePrepare. The work then stays at that point until the test
        // calls gate.open(), and gate.wasReached() tells the test that it got there.
        CaptureJournal::Hooks hooks;
        hooks.*point = [this] { gate.pass(); };
        driver->setJournalHooks(hooks);
    }

    void failJournalAt(std::function<void()> CaptureJournal::Hooks::*point)
    {
        CaptureJournal::Hooks hooks;
        hooks.*point = [] { throw ProductError::storage(); };
        driver->setJournalHooks(hooks);
    }

    // Journal writes fail with `error` once `stored` chunks were written, as on a disk that fills.
    void failJournalWritesAfter(int stored, const QString &error = ProductError::storage().description())
    {
        CaptureJournal::Hooks hooks;
        // The counter is shared because a std::function may be copied and the copies must count
        // together, and atomic because writes need not run on the test's thread. With stored = 1
        // the first write counts 1 and passes, the second counts 2 and throws; with stored = 0 the
        // first write throws.
        hooks.beforeWrite = [writes = std::make_shared<std::atomic<int>>(), stored, error] {
            if (++*writes > stored)
                throw FileError(error, QStringLiteral("file_error"));
        };
        driver->setJournalHooks(hooks);
    }

    std::vector<SessionSnapshot> snapshots() const
    {
        // Snapshots come in the order they were sent, counted from the last events.clear(). The
        // list can be empty, so a caller that uses back() must know that one was sent.
        std::vector<SessionSnapshot> shown;
        for (const DriverEvent &event : events) {
            if (const auto *snapshot = std::get_if<DriverEvent::Snapshot>(&event.payload))
                shown.push_back(snapshot->snapshot);
        }
        return shown;
    }

    // The next driver's start turns the second of audio left in the journal into a Library
    // entry. (A start of the same driver keeps the journal of its own last capture for a later
    // pass: recovery leaves the current journal alone while a capture is being prepared.)
    void expectRecoveredByTheNextStart()
    {
        // The wait comes first because the capture has to be settled before its driver is
        // replaced. The journal must outlive SetUp(), since the new driver finds it in the same
        // folder. A failed ASSERT here ends this helper and not the test that called it.
        ASSERT_TRUE(runUntil([&] { return !driver->hasUnresolvedCapture(); }));
        SetUp();
        ASSERT_EQ(outcomeOf(driver->start(preferences())), QString());
        // Recovery is recognised by its title, since the recovered entry's id is not known here.
        // The duration of 1.0 below shows that the whole second recorded by the script was kept.
        const auto recovered = std::find_if(driver->recordings().cbegin(), driver->recordings().cend(),
                                            [](const RecordingItem &item) { return item.title == u"Interrupted recording"; });
        ASSERT_NE(recovered, driver->recordings().cend());
        EXPECT_EQ(recovered->duration, 1.0);
        EXPECT_EQ(journals().size(), 1) << "only the new capture's journal";
    }

    QString journalAudio() const
    {
        // Takes the first journal found, so it suits tests that have one journal at a time.
        // Without a journal, value(0) is an empty string and the path names no journal's audio.
        return folder() + QStringLiteral("/capture-journals/") + journals().value(0) + QStringLiteral("/audio.pcm");
    }
};

TEST_F(CaptureControlsTest, AStartIsRefusedWhileAnythingOfAnEarlierCaptureIsUnsettled)
{
    // Each row leaves the driver in a state that must refuse a start, or alters the chosen
    // preferences so that they are refused. The arrange functions contain ASSERTs, which leave the
    // lambda and not the test.
    const struct {
        const char *name;
        std::function<void(ProductPreferences &)> arrange;
        QString refusal;
    } cases[] = {
        {"an unresolved capture",
         [&](ProductPreferences &) {
             // One chunk is stored and the next one fails. Audio that was stored is what makes the
             // capture unresolved; a failure at the very first chunk would leave nothing to
             // resolve.
             failJournalWritesAfter(1);
             startRecording();
             EngineCaptureScript(folder()).record(*wrapped);
             // Both conditions are awaited so that the failure event has already arrived when the
             // row's events are counted below. Otherwise it could come during the refused start
             // and look like an event of that start.
             ASSERT_TRUE(runUntil([&] { return driver->hasUnresolvedCapture() && !failures().empty(); }));
         },
         kResolveFirst},
        {"the microphone \"System\"", [](ProductPreferences &chosen) { chosen.microphoneID = QStringLiteral("System"); },
         kSystemMicrophone},
        {"the microphone \"default\"", [](ProductPreferences &chosen) { chosen.microphoneID = QStringLiteral("default"); },
         kSystemMicrophone},
        {"an engine that cannot start",
         [&](ProductPreferences &) {
             startRecording();
             engine->canStart = false;
         },
         kWait},
        {"a discard in progress",
         [&](ProductPreferences &) {
             // The hook holds the discard before its cleanup, and the engine is set to rest, so
             // the discard itself is what remains unsettled. The SharedTask is a temporary: the
             // discard is begun and deliberately not awaited.
             holdJournalAt(&CaptureJournal::Hooks::beforeDiscardCleanup);
             startRecording();
             engine->recording = false;
             SharedTask<void>(driver->discard());
             ASSERT_TRUE(gate.wasReached());
         },
         kWait},
        {"a start still preparing", [&](ProductPreferences &) { SharedTask<void>(driver->start(preferences())); }, kWait},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        SetUp();
        ProductPreferences chosen = preferences();
        row.arrange(chosen);
        // Both counts are taken after arrange(), which may itself make an engine and send events.
        // What is checked is that the refused start adds nothing to either.
        const int made = enginesMade;
        const size_t sent = events.size();

        EXPECT_EQ(outcomeOf(driver->start(chosen)), row.refusal);

        EXPECT_EQ(enginesMade, made);
        EXPECT_EQ(events.size(), sent);
        // Releases the discard held by one of the rows. The wait after it is bounded and its
        // result ignored, because a row whose engine still records need not become ready before
        // SetUp() begins the next one.
        gate.open();
        runUntil([&] { return driver->isReadyForApplicationTermination(); }, std::chrono::milliseconds(500));
    }
}

TEST_F(CaptureControlsTest, TheEngineRecordsInTheLibrarysHomeForTheTargetInFrontWhenPreparationBegan)
{
    // The application in front changes between the call of start() and its completion. The frozen
    // target must be the Editor, so start() has to read the target before it first gives up
    // control.
    frontTarget = target(QStringLiteral("org.example.Editor"));
    const SharedTask<void> started(driver->start(preferences()));
    frontTarget = target(QStringLiteral("org.example.Terminal"));
    EXPECT_EQ(outcomeOf(started), QString());

    ASSERT_EQ(enginesMade, 1);
    // Compared with the canonical folder, so that a temporary directory reached through a symbolic
    // link does not make the paths differ.
    EXPECT_EQ(engineConfiguration->isolatedHomePath(), canonicalPath(folder()) + QStringLiteral("/core-home"));
    EXPECT_EQ(engineConfiguration->preferencesSuiteName(), ProductIdentity::bundleIdentifier() + QStringLiteral(".engine"));
    EXPECT_EQ(engine->calls, QStringList{QStringLiteral("start")});
    EXPECT_EQ(engine->startTrigger, RecordingTrigger::manual);
    EXPECT_EQ(engine->startTarget, RecordingPasteTargetSelection::frozen(target(QStringLiteral("org.example.Editor"))));
    EXPECT_TRUE(engine->autoPaste);
    EXPECT_EQ(engine->language, QStringLiteral("de"));
    EXPECT_EQ(journals().size(), 1);
    EXPECT_EQ(snapshots().size(), 1);
}

// Each way a preparing start can be overtaken: the start ends cancelled, no engine is made, and a
// journal it already prepared is interrupted, its audio unlocked for recovery.
TEST_F(CaptureControlsTest, AStartOvertakenDuringPreparationEndsCancelled)
{
    // The driver is handed in as a parameter because SetUp() runs again for every combination,
    // after this table was built.
    const struct {
        const char *name;
        std::function<void(PublicEngineDriver &)> overtake;
    } controls[] = {
        {"discard", [](PublicEngineDriver &driver) { SharedTask<void>(driver.discard()); }},
        {"stop", [](PublicEngineDriver &driver) { SharedTask<void>(driver.stop()); }},
        {"deactivation", [](PublicEngineDriver &driver) { driver.cancelBackgroundWork(); }},
    };
    for (const auto &control : controls) {
        for (const bool journalPrepared : {false, true}) {
            SCOPED_TRACE(std::string(control.name) + (journalPrepared ? " with its journal prepared" : " before the journal"));
            SetUp();
            // Held in beforePrepare, the start is overtaken while its journal is being made; the
            // journal then still appears once the gate opens, hence the count of 1 below. Without
            // the hold the start is overtaken before it has a journal, and the count is 0.
            if (journalPrepared)
                holdJournalAt(&CaptureJournal::Hooks::beforePrepare);
            const SharedTask<void> started(driver->start(preferences()));
            if (journalPrepared) {
                ASSERT_TRUE(gate.wasReached());
            }

            control.overtake(*driver);
            // Opened after the control has run, so the start finds itself overtaken when it
            // resumes. Opening it earlier would let the start go on to make an engine.
            gate.open();

            EXPECT_EQ(outcomeOf(started), kCancelled);
            EXPECT_EQ(enginesMade, 0);
            EXPECT_EQ(journals().size(), journalPrepared ? 1 : 0);
            if (journalPrepared) {
                // The start may report its cancellation before the journal lets go of its audio
                // file, so the lock is awaited and not tested once.
                EXPECT_TRUE(runUntil([&] { return canLock(journalAudio()); }));
            }
            driver->updatePreferences(preferences());
            EXPECT_TRUE(driver->isReadyForApplicationTermination());
            // The folder is kept across SetUp(), so a journal left by this pass would spoil the
            // journal count of the next.
            QDir(folder() + QStringLiteral("/capture-journals")).removeRecursively();
        }
    }
}

TEST_F(CaptureControlsTest, DeactivationWhileRecordingInterruptsTheJournalAndCancelsTheEngine)
{
    startRecording();
    EngineCaptureScript(folder()).record(*wrapped);

    driver->cancelBackgroundWork();

    // The extra parentheses are needed: the preprocessor does not treat braces as grouping, and
    // the comma inside the list would split the macro's argument.
    EXPECT_EQ(engine->calls, (QStringList{QStringLiteral("start"), QStringLiteral("cancel")}));
    EXPECT_TRUE(runUntil([&] { return canLock(journalAudio()); }));
    EXPECT_EQ(journals().size(), 1);
    expectRecoveredByTheNextStart();
}

// The provider has to be made before the old engine is replaced. If the factory throws, the start
// returns its sentence, the previous engine stays in place and the driver can still quit.
TEST_F(CaptureControlsTest, AFailingProviderFactoryLeavesTheEngineAlone)
{
    startRecording();
    FakeRecordingEngine *const before = engine;
    // Puts the earlier capture to rest, so that the start gets as far as the provider factory
    // instead of being refused with kWait.
    engine->recording = false;
    providerRefusal = QStringLiteral("No provider is configured.");

    EXPECT_EQ(outcomeOf(driver->start(preferences())), *providerRefusal);

    EXPECT_EQ(enginesMade, 1);
    EXPECT_EQ(engine, before);
    EXPECT_TRUE(driver->isReadyForApplicationTermination());
}

TEST_F(CaptureControlsTest, AProviderOfferingOriginConfigurationIsReplacedByItsConfiguredCopy)
{
    // The same provider serves both rounds. The second shows that the device id is looked up again
    // for a new start, and that a failed lookup costs the capture its device id but neither its
    // station nor the start itself.
    const auto configuring = std::make_shared<ConfiguringFakeProvider>();
    provider = configuring;
    for (const bool lookupFails : {false, true}) {
        SCOPED_TRACE(lookupFails ? "device id unreadable" : "device id read");
        if (lookupFails) {
            // The file has to go first, since QFile::link() does not replace an existing name.
            // With a link in its place the lookup yields no id, which the has_value() check below
            // expects.
            QFile::remove(folder() + QStringLiteral("/origin-device-id"));
            ASSERT_TRUE(QFile::link(home.filePath(QStringLiteral("elsewhere")), folder() + QStringLiteral("/origin-device-id")));
        }
        ASSERT_EQ(outcomeOf(driver->start(preferences())), QString());
        EngineCaptureScript(folder()).record(*wrapped);

        // Read after the start, because each start puts a new copy into the slot. That is why the
        // session count is 1 in the second round too, and not 2.
        const std::shared_ptr<ConfiguringFakeProvider> copy = *configuring->configured;
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->sessions, 1);
        EXPECT_EQ(configuring->sessions, 0);
        EXPECT_EQ(copy->station, QStringLiteral("studio"));
        EXPECT_EQ(copy->deviceID.has_value(), !lookupFails);
        // Ends this round's capture, so that the next start is not refused because of it.
        EXPECT_EQ(outcomeOf(driver->discard()), QString());
    }

    provider = fake;
    ASSERT_EQ(outcomeOf(driver->start(preferences())), QString());
    EngineCaptureScript(folder()).record(*wrapped);
    EXPECT_TRUE(fake->lastSession) << "a provider without origin configuration is used as it is";
}

TEST_F(CaptureControlsTest, ChangesOfAnEngineFromAnEarlierGenerationPublishNothing)
{
    startRecording();
    FakeRecordingEngine *const earlier = engine;
    engine->recording = false;
    // The new start is held while its journal is being made, at a time when the earlier engine
    // still exists. A change announced by that engine must then leave the event list empty.
    holdJournalAt(&CaptureJournal::Hooks::beforePrepare);
    const SharedTask<void> next(driver->start(preferences()));
    ASSERT_TRUE(gate.wasReached());
    // Drops the events of the first capture and of the new start so far, so that the check for an
    // empty list covers nothing but the late announcement.
    events.clear();

    earlier->announceChange();
    QCoreApplication::processEvents();

    EXPECT_TRUE(events.empty());
    gate.open();
    EXPECT_EQ(outcomeOf(next), QString());
}

// A start waits for the journals left behind to be recovered before its capture's engine exists:
// meanwhile the engine is still the previous capture's, at rest, and whatever it (or its journal)
// reports late must not show the start as over. The recorder showed ready, a cancel answered that
// nothing was starting, and the start went on to open the microphone.
TEST_F(CaptureControlsTest, AStartBeingPreparedShowsStartingWhateverThePreviousCaptureReports)
{
    startRecording();
    FakeRecordingEngine *const previous = engine;
    engine->recording = false;
    // An abandoned journal gives the start something to recover. Without it the start would have
    // no reason to reach beforePromotionSync, and the gate would not be reached.
    leaveJournal(QUuid::createUuid().toString(QUuid::WithoutBraces), 4800, std::nullopt, std::nullopt);
    CaptureJournal::Hooks hooks;
    hooks.beforePromotionSync = [this] { gate.pass(); };
    driver->setJournalHooks(hooks);
    const SharedTask<void> next(driver->start(preferences()));
    ASSERT_TRUE(gate.wasReached());
    events.clear();

    // Unlike the test before, a snapshot is expected here. What matters is its phase: it must
    // describe the start under way and not the resting engine that announced the change.
    previous->announceChange();
    ASSERT_TRUE(runUntil([&] { return !snapshots().empty(); }));
    EXPECT_EQ(snapshots().back().phase, RecordingPhase::starting);

    // The cancel that this lets through ends the start: no engine is made, and the recorder rests.
    SharedTask<void>(driver->discard());
    // Checked while the start is still held at the gate: discard() must show the recorder at rest
    // at once, without waiting for the recovery to return.
    EXPECT_EQ(snapshots().back().phase, RecordingPhase::ready);
    gate.open();
    EXPECT_EQ(outcomeOf(next), kCancelled);
    // The one engine counted is that of the first capture.
    EXPECT_EQ(enginesMade, 1);
}

TEST_F(CaptureControlsTest, AJournalThatCannotStoreAudioStopsTheCaptureOfItsOwnGeneration)
{
    // The failing point is the write of audio, so the start itself succeeds and the failure comes
    // with the first chunk the script records.
    failJournalAt(&CaptureJournal::Hooks::beforeWrite);
    startRecording();
    events.clear();

    EngineCaptureScript(folder()).record(*wrapped);

    ASSERT_TRUE(runUntil([&] { return !failures().empty(); }));
    EXPECT_EQ(engine->calls, (QStringList{QStringLiteral("start"), QStringLiteral("stop")}));
    // A stop made because storage failed has no paste target, unlike a stop the user asks for,
    // which freezes the application in front.
    EXPECT_EQ(engine->stopTarget, std::nullopt);
    // Fixes the order as well as the number: the changed state is sent before the failure, and
    // neither is sent twice.
    EXPECT_EQ(eventKinds(), (QStringList{QStringLiteral("snapshot"), QStringLiteral("failure")}));
    EXPECT_EQ(failures(), std::vector{kStorageFailed});
}

// A full disk as a capture begins: the journal cannot be made, so the start fails with the sentence
// of the file system, and nothing of it holds the next start back.
TEST_F(CaptureControlsTest, AStartWhoseJournalCannotBeMadeFailsAtOnceAndLeavesNothingBehind)
{
    CaptureJournal::Hooks hooks;
    // Thrown from the point where the journal is made, so the start has no journal yet and must
    // not have made an engine either, as the count of 0 below shows.
    hooks.beforePrepare = [] { throw FileError(kNoSpace, QStringLiteral("file_error")); };
    driver->setJournalHooks(hooks);

    EXPECT_EQ(outcomeOf(driver->start(preferences())), kNoSpace);

    EXPECT_EQ(enginesMade, 0);
    EXPECT_FALSE(driver->hasUnresolvedCapture());
    EXPECT_TRUE(driver->isReadyForApplicationTermination());
    EXPECT_TRUE(journals().isEmpty());
    // An empty set of hooks lifts the error. The second start then shows that the failed one left
    // no state behind that would refuse it.
    driver->setJournalHooks({});
    EXPECT_EQ(outcomeOf(driver->start(preferences())), QString());
    EXPECT_EQ(enginesMade, 1);
}

// A start whose Library folder stops answering before its microphone opens (its journal, the
// recovery of earlier captures, or the start's own thread held by an earlier call) is refused at
// its limit, or sooner once a quit is asked, with the sentence of the silent disk. The recorder
// rests, a quit is not held, the held calls leave nothing once they answer, and a start made then
// records.
TEST_F(CaptureControlsTest, AStartWhoseLibraryFolderDoesNotAnswerIsRefusedAtItsLimit)
{
    // Journals made by the refused starts once their calls answered, and discarded.
    const auto discarded = std::make_shared<std::atomic<int>>(0);
    // Three places where a silent folder can hold a start. Journals made late are expected just
    // where the journal itself is held: there one is made and discarded after the gate opens,
    // although two starts were refused in that pass.
    const struct {
        const char *name;
        std::function<void()> hold;
        int journalsMadeLate;
    } holds[] = {
        {"the journal",
         [this, discarded] {
             CaptureJournal::Hooks hooks;
             // Two points are needed here, so holdJournalAt() does not fit: one holds the journal
             // while it is being made, the other counts the cleanup that proves it was dropped
             // later.
             hooks.beforePrepare = [this] { gate.pass(); };
             hooks.beforeDiscardCleanup = [discarded] { ++*discarded; };
             driver->setJournalHooks(hooks);
         },
         1},
        {"the recovery",
         [this] {
             // The abandoned journal makes the start begin a recovery, which is then held. The
             // start has made no journal of its own at that point, so nothing is expected to be
             // discarded late.
             leaveJournal(QUuid::createUuid().toString(QUuid::WithoutBraces), 4800, std::nullopt, std::nullopt);
             holdJournalAt(&CaptureJournal::Hooks::beforePromotionSync);
         },
         0},
        {"the start's own thread",
         [this] { static_cast<void>(CaptureStartLimit::pool().run([this] { gate.pass(); })); }, 0},
    };
    const QString refusal = CaptureStartLimit::notAnswering().description();
    for (const auto &hold : holds) {
        for (const bool quitAsked : {false, true}) {
            SCOPED_TRACE(std::string(hold.name) + (quitAsked ? ", a quit asked" : ""));
            SetUp();
            *discarded = 0;
            // Engines are counted from here, because a completed earlier pass ended with a
            // successful start that made one.
            const int enginesBefore = enginesMade;
            hold.hold();
            const SharedTask<void> started(driver->start(preferences()));
            // The start must really be held before the clock moves or a quit is asked; otherwise
            // the pass would not test a start that is stuck at this place.
            ASSERT_TRUE(gate.wasReached());
            if (quitAsked)
                driver->limitWaitsForApplicationTermination();
            const std::chrono::milliseconds limit =
                quitAsked ? CaptureStartLimit::kLimitWhileQuitting : CaptureStartLimit::kLimit;

            // The test moves the scheduler's time itself, so the limit is checked to the
            // millisecond without waiting: one millisecond before it the start is still pending,
            // and at the limit it is refused.
            scheduler.advance(limit - 1ms);
            EXPECT_FALSE(started.isFinished());
            scheduler.advance(1ms);
            EXPECT_EQ(outcomeOf(started), refusal);
            EXPECT_EQ(enginesMade, enginesBefore);
            // The held call has still not returned here. A quit must not depend on it once the
            // start has been refused.
            EXPECT_TRUE(driver->isReadyForApplicationTermination());

            // A start made while the folder is still silent is refused at its own limit.
            const SharedTask<void> again(driver->start(preferences()));
            // The full limit is advanced even after a quit was asked, which covers the shorter
            // limit as well.
            scheduler.advance(CaptureStartLimit::kLimit);
            EXPECT_EQ(outcomeOf(again), refusal);
            EXPECT_TRUE(driver->isReadyForApplicationTermination());

            // Once the folder answers, what the held calls make is dropped.
            gate.open();
            // Both conditions are needed: the count shows that the late journal was discarded by
            // its cleanup, and the empty list shows that nothing stayed on disk, the abandoned
            // journal of the recovery pass included.
            ASSERT_TRUE(runUntil([&] { return *discarded == hold.journalsMadeLate && journals().isEmpty(); }));
            // An empty job is run through the start pool and awaited, so the engine count below is
            // read after the pool has answered again.
            waitFor(CaptureStartLimit::pool().run([] {}));
            EXPECT_EQ(enginesMade, enginesBefore);
            // Takes the hooks away before the final start, which must run with an ordinary
            // journal.
            driver->setJournalHooks({});
            EXPECT_EQ(outcomeOf(driver->start(preferences())), QString());
            EXPECT_EQ(enginesMade, enginesBefore + 1);
            EXPECT_EQ(journals().size(), 1) << "the recording's own";
            // Removes the journal of the recording just begun, since the next pass uses the same
            // folder and waits for an empty list of journals.
            QDir(folder() + QStringLiteral("/capture-journals")).removeRecursively();
        }
    }
}

// A journal that fails before any audio reached it holds nothing to save: the capture ends as a
// start that failed, with the journal's sentence (never as a key released too soon), and the next
// start is not held back. One that failed after storing audio keeps it for Retry saving. Either
// way the failure was told, and a quit is not refused for it.
TEST_F(CaptureControlsTest, AJournalThatFailsBeforeTheFirstAudioLeavesNothingToResolve)
{
    // The rows differ in two ways. The engine's phase decides between cancel and stop and between
    // the file system's sentence and the general one; the number of stored chunks decides whether
    // a capture is left to resolve.
    const struct {
        const char *name;
        bool warmingUp;
        int stored;
        QStringList calls;
        QString failure;
        bool unresolved;
    } cases[] = {
        {"while warming up", true, 0, {QStringLiteral("start"), QStringLiteral("cancel")}, kNoSpace, false},
        {"at the first chunk", false, 0, {QStringLiteral("start"), QStringLiteral("stop")}, kStorageFailed, false},
        {"after a stored chunk", false, 1, {QStringLiteral("start"), QStringLiteral("stop")}, kStorageFailed, true},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        SetUp();
        failJournalWritesAfter(row.stored, kNoSpace);
        ASSERT_EQ(outcomeOf(driver->start(preferences())), QString());
        // The test sets the phase by hand after the start and before any audio. Exactly one of the
        // two flags is true when the script begins to record.
        engine->warmingUp = row.warmingUp;
        engine->recording = !row.warmingUp;
        events.clear();

        EngineCaptureScript(folder()).record(*wrapped);

        ASSERT_TRUE(runUntil([&] { return !failures().empty(); }));
        EXPECT_EQ(engine->calls, row.calls);
        EXPECT_EQ(failures(), std::vector{row.failure});
        EXPECT_EQ(driver->hasUnresolvedCapture(), row.unresolved);
        // Puts the engine at rest by hand, so that what the driver still holds back afterwards
        // comes from the capture and not from a busy engine.
        engine->warmingUp = engine->recording = false;
        EXPECT_EQ(outcomeOf(driver->prepareForApplicationTermination()), QString());
        // The unresolved capture refuses the next start although the quit above was allowed: an
        // unresolved capture blocks new recordings, not the termination.
        EXPECT_EQ(outcomeOf(driver->start(preferences())), row.unresolved ? kResolveFirst : QString());
    }
}

TEST_F(CaptureControlsTest, AStorageFailureOfAnEarlierGenerationDoesNothing)
{
    failJournalAt(&CaptureJournal::Hooks::beforeWrite);
    startRecording();
    // Kept before the second start, because wrapped then refers to the provider of the new
    // capture. Recording into the old one makes its journal fail while the new capture runs.
    const std::shared_ptr<RecordingTranscriptionProvider> earlierProvider = wrapped;
    engine->recording = false;
    ASSERT_EQ(outcomeOf(driver->start(preferences())), QString());
    // Makes the new engine look busy, so that a failure wrongly credited to it would show as a
    // stop in its calls.
    engine->recording = true;
    events.clear();

    EngineCaptureScript(folder()).record(*earlierProvider);
    // The predicate is never true, so events are processed for the full 200 ms. The absence of a
    // reaction cannot be awaited by a condition.
    runUntil([] { return false; }, std::chrono::milliseconds(200));

    EXPECT_TRUE(failures().empty());
    EXPECT_EQ(engine->calls, QStringList{QStringLiteral("start")});
}

TEST_F(CaptureControlsTest, PauseResumeAndStopDoNothingWhenThereIsNothingToDo)
{
    const struct {
        const char *name;
        // An empty function and an empty lambda mean different things here: {} leaves the driver
        // without an engine, while [] {} starts a recording and changes nothing about it.
        std::function<void()> arrange;   // none: no engine
        std::function<QCoro::Task<void>()> control;
        QStringList calls;
    } cases[] = {
        {"pause with no engine", {}, [&] { return driver->pause(); }, {}},
        {"resume with no engine", {}, [&] { return driver->resume(); }, {}},
        {"stop with no engine", {}, [&] { return driver->stop(); }, {}},
        {"pause while paused", [&] { engine->paused = true; }, [&] { return driver->pause(); }, {QStringLiteral("start")}},
        {"resume while recording", [] {}, [&] { return driver->resume(); }, {QStringLiteral("start")}},
        {"stop while idle", [&] { engine->recording = false; }, [&] { return driver->stop(); }, {QStringLiteral("start")}},
        {"stop while transcribing",
         [&] {
             // Not recording but transcribing means that the capture has already ended. A stop at
             // this time must not reach the engine a second time.
             engine->recording = false;
             engine->transcribing = true;
         },
         [&] { return driver->stop(); }, {QStringLiteral("start")}},
        {"pause while recording", [] {}, [&] { return driver->pause(); }, {QStringLiteral("start"), QStringLiteral("togglePause")}},
        {"resume while paused", [&] { engine->paused = true; }, [&] { return driver->resume(); },
         {QStringLiteral("start"), QStringLiteral("togglePause")}},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        SetUp();
        if (row.arrange) {
            startRecording();
            row.arrange();
        }
        const size_t sent = events.size();

        EXPECT_EQ(outcomeOf(row.control()), QString());

        if (row.arrange) {
            EXPECT_EQ(engine->calls, row.calls);
        }
        // The length of the expected calls stands for a change: {"start"} has one entry and
        // expects no event, while {"start", "togglePause"} has two and expects one snapshot.
        EXPECT_EQ(events.size() - sent, row.calls.size() > 1 ? 1u : 0u) << "a snapshot only after a change";
    }
}

TEST_F(CaptureControlsTest, StopPastesIntoTheApplicationInFrontAtStopWithItsSubmitKey)
{
    // Both applications have a rule, with different keys. The Chat is in front at the start and
    // the Terminal at the stop, so commandEnter can come just from a look at the front made when
    // stopping.
    ProductPreferences chosen = preferences();
    chosen.autoSubmitRules = {{QStringLiteral("org.example.Chat"), ProductSubmitKey::enter},
                              {QStringLiteral("org.example.Terminal"), ProductSubmitKey::commandEnter}};
    frontTarget = target(QStringLiteral("org.example.Chat"));
    ASSERT_EQ(outcomeOf(driver->start(chosen)), QString());
    // The test starts the driver directly in order to pass its own preferences, so it has to mark
    // the engine as recording itself; a stop on an idle engine does nothing.
    engine->recording = true;
    frontTarget = target(QStringLiteral("org.example.Terminal"));

    EXPECT_EQ(outcomeOf(driver->stop()), QString());

    EXPECT_EQ(engine->submitKey, RecordingSubmitKey::commandEnter);
    EXPECT_EQ(engine->stopTarget, RecordingPasteTargetSelection::frozen(frontTarget));
    // One snapshot for the start and one for the stop.
    EXPECT_EQ(snapshots().size(), 2);
}

TEST(SubmitKeyTest, OnlyAValidApplicationWithARuleGetsAKey)
{
    ProductPreferences preferences;
    preferences.autoPaste = true;
    // This identifier and the one with a space both have a matching rule. That they still get no
    // key therefore shows that the identifier is rejected, not that its rule is missing.
    const QString longest(256, u'a');
    preferences.autoSubmitRules = {{QStringLiteral("org.example.Chat"), ProductSubmitKey::enter},
                                   {QStringLiteral("org.example.Terminal"), ProductSubmitKey::commandEnter},
                                   {QStringLiteral("org.example.Quiet"), ProductSubmitKey::off},
                                   {QStringLiteral("org.example Chat"), ProductSubmitKey::enter},
                                   {longest, ProductSubmitKey::enter}};
    // Differs from the first set in auto-paste alone, so the missing key in its row is due to that
    // flag.
    ProductPreferences withoutAutoPaste = preferences;
    withoutAutoPaste.autoPaste = false;

    const struct {
        const char *name;
        std::optional<QString> application;
        // A reference, so both preference objects must outlive the table; they are declared before
        // it for that reason.
        const ProductPreferences &preferences;
        std::optional<RecordingSubmitKey> key;
    } cases[] = {
        {"a rule enter", QStringLiteral("org.example.Chat"), preferences, RecordingSubmitKey::enter},
        {"a rule commandEnter", QStringLiteral("org.example.Terminal"), preferences, RecordingSubmitKey::commandEnter},
        {"auto-paste off", QStringLiteral("org.example.Chat"), withoutAutoPaste, std::nullopt},
        {"a rule off", QStringLiteral("org.example.Quiet"), preferences, std::nullopt},
        {"no rule", QStringLiteral("org.example.Other"), preferences, std::nullopt},
        {"an identifier with a space", QStringLiteral("org.example Chat"), preferences, std::nullopt},
        {"an identifier of 256 bytes", longest, preferences, std::nullopt},
        {"another case", QStringLiteral("org.example.chat"), preferences, std::nullopt},
        {"no target", std::nullopt, preferences, std::nullopt},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(PublicEngineDriver::submitKey(row.application, row.preferences), row.key);
    }
}

TEST_F(CaptureControlsTest, ASecondDiscardWhileTheFirstAwaitsTheJournalReturnsAtOnce)
{
    holdJournalAt(&CaptureJournal::Hooks::beforeDiscardCleanup);
    startRecording();
    // The first discard stays pending at the gate. A second one must neither wait for it nor
    // cancel the engine again, and a stop is refused meanwhile, since it could not be carried out.
    const SharedTask<void> first(driver->discard());
    ASSERT_TRUE(gate.wasReached());

    EXPECT_EQ(outcomeOf(driver->discard()), QString());
    EXPECT_FALSE(first.isFinished());
    EXPECT_EQ(outcomeOf(driver->stop()), kDiscardInProgress);

    gate.open();
    EXPECT_EQ(outcomeOf(first), QString());
    EXPECT_TRUE(journals().isEmpty());
    EXPECT_EQ(engine->calls, (QStringList{QStringLiteral("start"), QStringLiteral("cancel")}));
}

TEST_F(CaptureControlsTest, DiscardWhileTranscribingKeepsTheJournalAndInterruptsThePendingEntry)
{
    startRecording();
    EngineCaptureScript script(folder());
    script.record(*wrapped);
    script.end();
    // Takes the engine's part: the finished audio is handed to the driver under its current
    // lifecycle, which creates the pending Library entry. From here on the recording exists
    // outside the journal too.
    ASSERT_EQ(outcomeOf(driver->retainCapture(script.request(), now(), driver->lifecycle())), QString());
    // The capture is over and its text is being made. A discard in this phase cancels the
    // transcription but keeps what was retained: the entry becomes interrupted and the journal
    // stays.
    engine->recording = false;
    engine->transcribing = true;

    EXPECT_EQ(outcomeOf(driver->discard()), QString());

    EXPECT_EQ(engine->calls, (QStringList{QStringLiteral("start"), QStringLiteral("cancel")}));
    // Makes sure that the file agrees with the driver's library before the entry's state is
    // checked.
    ASSERT_TRUE(fileHoldsLibraryOf(*driver));
    EXPECT_EQ(stored(script.captureID)->transcriptionState, RecordingTranscriptionState::interrupted);
    EXPECT_EQ(journals().size(), 1);
}

TEST_F(CaptureControlsTest, DiscardWithNothingToDiscardSendsNothing)
{
    EXPECT_EQ(outcomeOf(driver->discard()), QString());

    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(stamp());
}

TEST_F(CaptureControlsTest, AJournalDiscardThatFailsKeepsTheCaptureAndStopsIt)
{
    // The discard fails at its cleanup. The driver must then fall back to a stop without a paste
    // target, so that the audio is kept but not pasted. The caller gets kDiscardNotSaved while the
    // failure event carries kStorageFailed.
    failJournalAt(&CaptureJournal::Hooks::beforeDiscardCleanup);
    startRecording();
    events.clear();

    EXPECT_EQ(outcomeOf(driver->discard()), kDiscardNotSaved);

    EXPECT_EQ(engine->calls, (QStringList{QStringLiteral("start"), QStringLiteral("stop")}));
    EXPECT_EQ(engine->stopTarget, std::nullopt);
    EXPECT_EQ(failures(), std::vector{kStorageFailed});
}

TEST_F(CaptureControlsTest, AHostedLimitDuringAJournalDiscardTurnsAutoPasteOffWithoutStopping)
{
    holdJournalAt(&CaptureJournal::Hooks::beforeDiscardCleanup);
    startRecording();
    const SharedTask<void> discarded(driver->discard());
    ASSERT_TRUE(gate.wasReached());

    // The limit arrives while the discard is held. It must switch off pasting, but a stop would
    // interfere with the discard that is already ending the capture, so the engine's calls stay at
    // the start.
    driver->receiveTranscriptionState(LiveTranscriptionState::hostedLimit(1800), driver->lifecycle());

    EXPECT_FALSE(engine->autoPaste);
    EXPECT_EQ(engine->calls, QStringList{QStringLiteral("start")});
    gate.open();
    EXPECT_EQ(outcomeOf(discarded), QString());
}

// A stream that stopped (its sound server went away) ends the capture so that what came is
// saved, without pasting its text, and says so once.
TEST_F(CaptureControlsTest, AStalledInputStopsTheCaptureWithoutPastingAndSaysSo)
{
    const QString stopped = QStringLiteral("The microphone stopped sending audio, so the recording was stopped. What "
                                           "was recorded is kept in the Library and is not pasted.");
    startRecording();
    events.clear();
    engine->input = CaptureInput::stalled;
    driver->publishEngineState();
    EXPECT_EQ(engine->calls, (QStringList{QStringLiteral("start"), QStringLiteral("stop")}));
    EXPECT_FALSE(engine->autoPaste);
    EXPECT_EQ(failures(), std::vector{stopped});

    // The engine ends its capture as it stops: it is told once.
    engine->recording = false;
    engine->transcribing = true;
    engine->input = CaptureInput::sound;
    driver->publishEngineState();
    EXPECT_EQ(failures(), std::vector{stopped});
    EXPECT_EQ(snapshots().back().phase, RecordingPhase::finalizing);
}

// Input that is only silence is told while it lasts, once, and withdrawn when sound comes back.
TEST_F(CaptureControlsTest, SilentInputIsToldWhileItLasts)
{
    const QString noSound =
        QStringLiteral("No sound is reaching the microphone. Check the input in your desktop's sound settings.");
    startRecording();
    events.clear();
    engine->input = CaptureInput::silence;
    driver->publishEngineState();
    // The same state is published twice on purpose: the second time must add neither a failure nor
    // a resolution. The same pair follows below once sound is back.
    driver->publishEngineState();
    EXPECT_EQ(failures(), std::vector{noSound});
    EXPECT_EQ(count(QStringLiteral("resolved")), 0);
    EXPECT_EQ(engine->calls, QStringList{QStringLiteral("start")}) << "the capture goes on";

    engine->input = CaptureInput::sound;
    driver->publishEngineState();
    driver->publishEngineState();
    EXPECT_EQ(count(QStringLiteral("resolved")), 1);
    EXPECT_EQ(failures(), std::vector{noSound});
}

// Adds the engine's side of a finished capture. The tests here follow a recording from the script
// through the wrapped provider to the Library entry, or break it off on the way.
class RecordingThroughTheDriverTest : public CaptureControlsTest {
protected:
    // The engine's side of a stop: the capture ends, is transcribed by the wrapped provider, and
    // the transcript lands in the engine's list.
    void finishCapture(EngineCaptureScript &script, const QString &text)
    {
        // Needs a session that holds its result, set through fake->prepareSession before the
        // recording begins. Without the hold, the transcription could be over before the pending
        // entry is looked at.
        engine->recording = false;
        engine->transcribing = true;
        script.end();
        const SharedTask<RecordingProviderResult> finished = script.finish();
        // Waits until the provider has been asked to finish, which is the moment to read the
        // stored entry: the audio must be retained by then, and the text does not exist yet.
        ASSERT_TRUE(runUntil([&] { return fake->lastSession->count(QStringLiteral("finish")) == 1; }));
        pendingWhenFinishBegan = stored(script.captureID);
        fake->lastSession->release();
        waitFor(finished.future());
        engine->transcribing = false;
        // New transcriptions go to the front of the list. The announcement comes after the flags
        // and the list are both in place, so the driver sees the finished capture in a single
        // state.
        engine->transcriptions.prepend(transcript(script.captureID, text));
        engine->announceChange();
        // Counts from the last events.clear(), so this helper suits one capture per test unless
        // the events are cleared in between.
        ASSERT_TRUE(runUntil([&] { return count(QStringLiteral("saved")) == 1; }));
    }

    // Empty if the Library file had no entry for the capture when transcription began, so tests
    // check it before reading it.
    std::optional<RecordingItem> pendingWhenFinishBegan;
};

TEST_F(RecordingThroughTheDriverTest, ACaptureIsRetainedBeforeItIsTranscribedAndSavedAfterwards)
{
    // Has to be set before the script records, since that is when the wrapped provider asks the
    // fake for its session.
    fake->prepareSession = [](FakeTranscriptionSession &session) { session.hold(); };
    startRecording();
    EngineCaptureScript script(folder());
    script.record(*wrapped);
    EXPECT_EQ(outcomeOf(driver->stop()), QString());
    EXPECT_EQ(engine->calls, (QStringList{QStringLiteral("start"), QStringLiteral("stop")}));

    finishCapture(script, QStringLiteral("hello world\nand more"));

    ASSERT_TRUE(pendingWhenFinishBegan);
    EXPECT_EQ(pendingWhenFinishBegan->title, QStringLiteral("New recording"));
    EXPECT_EQ(pendingWhenFinishBegan->transcriptionState, RecordingTranscriptionState::pending);
    EXPECT_EQ(fake->lastSession->appended(), script.pcm());
    // Once the text is saved the journal is no longer needed, because the entry refers to the
    // audio file the engine wrote.
    EXPECT_TRUE(journals().isEmpty());
    const std::optional<RecordingItem> saved = stored(script.captureID);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->transcriptionState, RecordingTranscriptionState::complete);
    // The title is the first line of the text: "hello world\nand more" gives "hello world".
    EXPECT_EQ(saved->title, QStringLiteral("hello world"));
    EXPECT_EQ(saved->audioURL, QUrl::fromLocalFile(script.audioPath()));
    EXPECT_EQ(saved->duration, 1.0);
    EXPECT_TRUE(driver->isReadyForApplicationTermination());
}

TEST_F(RecordingThroughTheDriverTest, ARefreshWhileRecordingLeavesTheCaptureToBeSavedOnceWhenItStops)
{
    fake->prepareSession = [](FakeTranscriptionSession &session) { session.hold(); };
    startRecording();
    engine->canStart = false;
    EngineCaptureScript script(folder());
    script.record(*wrapped);
    // Noted before the abandoned journal is added, so that the list after the refresh can be
    // compared with it: the abandoned one must be gone and the live one untouched.
    const QStringList live = journals();
    ASSERT_EQ(live.size(), 1);
    const QString left = QStringLiteral("10000000-0000-4000-8000-000000000000");
    leaveJournal(left, 4800, std::nullopt, std::nullopt);

    EXPECT_EQ(outcomeOf(driver->refresh()), QString());

    EXPECT_EQ(journals(), live);
    // The refresh turns the abandoned journal into an entry and adds none for the capture that is
    // still running.
    ASSERT_EQ(driver->recordings().size(), 1);
    EXPECT_EQ(driver->recordings().front().id, left);

    EXPECT_EQ(outcomeOf(driver->stop()), QString());
    finishCapture(script, QStringLiteral("hello world"));

    EXPECT_TRUE(journals().isEmpty());
    // Read from disk, so that the comparison shows the driver's list and the saved Library to be
    // the same, with the newer capture in front of the recovered one.
    const QList<RecordingItem> library = LibraryArchive::read(folder())->recordings;
    EXPECT_EQ(driver->recordings(), library);
    ASSERT_EQ(library.size(), 2);
    EXPECT_EQ(library.front().id, script.captureID);
    EXPECT_EQ(library.front().title, QStringLiteral("hello world"));
    EXPECT_EQ(library.front().transcriptionState, RecordingTranscriptionState::complete);
    EXPECT_EQ(library.front().duration, 1.0);
    EXPECT_EQ(library.back().id, left);
    EXPECT_EQ(count(QStringLiteral("saved")), 1);
}

TEST_F(RecordingThroughTheDriverTest, AFlowFailureWhileRecordingInterruptsTheJournal)
{
    startRecording();
    EngineCaptureScript(folder()).record(*wrapped);
    events.clear();

    // The engine reports its failure before the audio was retained. There is no Library entry to
    // mark, so the journal has to be released for the next start to recover.
    engine->recording = false;
    engine->phase = RecordingFlowPhase::failed(QStringLiteral("Failed: the microphone went away"));
    engine->announceChange();

    ASSERT_TRUE(runUntil([&] { return !failures().empty(); }));
    EXPECT_EQ(failures(), std::vector{QStringLiteral("Failed: the microphone went away")});
    EXPECT_TRUE(runUntil([&] { return canLock(journalAudio()); }));
    EXPECT_EQ(snapshots().back().phase, RecordingPhase::failed);
    expectRecoveredByTheNextStart();
}

// The disk fills as the capture stops: the engine cannot write its audio, and the journal holds
// the only copy. It waits for Retry saving or Discard capture; no other capture starts meanwhile.
class SaveAtStopFailureTest : public RecordingThroughTheDriverTest {
protected:
    // Ends the input and then cancels the session without script.end() or a retained capture, so
    // no Library entry exists. On return the failure has been told and the journal's lock is free.
    void failTheSaveAtStop()
    {
        startRecording();
        script.record(*wrapped);
        EXPECT_EQ(outcomeOf(driver->stop()), QString());
        engine->recording = false;
        engine->transcribing = true;
        driver->publishEngineState();
        script.session->inputEnded();
        // What the engine does when its audio cannot be written.
        script.session->cancel();
        engine->transcribing = false;
        engine->phase = RecordingFlowPhase::failed(kNoSpaceAtStop);
        engine->announceChange();
        // The released lock is awaited too, because saving again and discarding both work on that
        // journal.
        ASSERT_TRUE(runUntil([&] { return !failures().empty() && canLock(journalAudio()); }));
    }

    const QString kNoSpaceAtStop = QStringLiteral("Could not write /library/recording.wav: No space left on device.");
    // Initialised while the fixture is constructed, which is before SetUp() runs, so folder() must
    // already be usable at that point.
    EngineCaptureScript script{folder()};
};

TEST_F(SaveAtStopFailureTest, RetrySavingRecoversTheCaptureAndOnlyThenAnotherStarts)
{
    failTheSaveAtStop();
    EXPECT_EQ(failures(), std::vector{kNoSpaceAtStop});
    EXPECT_EQ(snapshots().back().phase, RecordingPhase::failed);
    EXPECT_TRUE(driver->hasUnresolvedCapture());
    EXPECT_EQ(outcomeOf(driver->start(preferences())), kResolveFirst);
    // Its audio is in its journal, which the next launch recovers: it does not hold a quit.
    EXPECT_TRUE(driver->isReadyForApplicationTermination());
    EXPECT_EQ(outcomeOf(driver->prepareForApplicationTermination()), QString());
    EXPECT_EQ(journals().size(), 1);

    EXPECT_EQ(outcomeOf(driver->retryCaptureSaving()), QString());
    const std::optional<RecordingItem> recovered = stored(script.captureID);
    ASSERT_TRUE(recovered);
    // The full second comes back from the journal alone, since the engine's own file was not
    // written.
    EXPECT_EQ(recovered->duration, 1.0);
    EXPECT_FALSE(driver->hasUnresolvedCapture());
    EXPECT_TRUE(journals().isEmpty());
    EXPECT_EQ(snapshots().back().phase, RecordingPhase::ready);
    EXPECT_EQ(outcomeOf(driver->start(preferences())), QString());
}

TEST_F(SaveAtStopFailureTest, DiscardCaptureDropsTheJournalAndLetsTheNextStartGo)
{
    failTheSaveAtStop();
    EXPECT_EQ(outcomeOf(driver->discardCaptureRecovery()), QString());
    EXPECT_FALSE(driver->hasUnresolvedCapture());
    EXPECT_TRUE(journals().isEmpty());
    // Discarding the recovery must not leave an entry behind: journal and Library are both without
    // the capture afterwards.
    EXPECT_FALSE(stored(script.captureID));
    EXPECT_EQ(outcomeOf(driver->start(preferences())), QString());
}

TEST_F(RecordingThroughTheDriverTest, AFlowFailureAfterRetentionMarksThePendingEntryFailed)
{
    startRecording();
    EngineCaptureScript script(folder());
    script.record(*wrapped);
    script.end();
    // With the capture retained before the failure, there is an entry to mark. It becomes failed,
    // where a failure before the retention leaves an interrupted journal to be recovered.
    ASSERT_EQ(outcomeOf(driver->retainCapture(script.request(), now(), driver->lifecycle())), QString());

    engine->recording = false;
    engine->phase = RecordingFlowPhase::failed(QStringLiteral("Failed: the provider went away"));
    driver->publishEngineState();

    ASSERT_TRUE(fileHoldsLibraryOf(*driver));
    EXPECT_EQ(stored(script.captureID)->transcriptionState, RecordingTranscriptionState::failed);
    EXPECT_TRUE(runUntil([&] { return canLock(journalAudio()); }));
}

// Only what the capture made carries its origin: transcriptions and pastes the engine listed when
// the capture started get none.
TEST_F(RecordingThroughTheDriverTest, TheCapturesOriginGoesOnlyToWhatItMade)
{
    const TranscriptionResult listed = transcript(newUuidText(), QStringLiteral("earlier words"));
    RecentPaste listedPaste;
    listedPaste.id = QUuid::createUuid();
    listedPaste.appName = QStringLiteral("Editor");
    listedPaste.timestamp = QDateTime(QDate(2025, 1, 31), QTime(8, 0), Qt::UTC);
    // Runs on the engine as it is made, so these items are already listed when the capture starts.
    // Added after startRecording(), they would count as made by the capture.
    prepareEngine = [&](FakeRecordingEngine &made) {
        made.transcriptions = {listed};
        made.pastes = {listedPaste};
    };
    startRecording();
    const TranscriptionResult made = transcript(newUuidText(), QStringLiteral("new words"));
    // Copied from the listed paste and given a new id and the new capture's id, so the two pastes
    // differ in nothing else that could explain a different origin.
    RecentPaste madePaste = listedPaste;
    madePaste.id = QUuid::createUuid();
    madePaste.captureID = made.captureID;
    engine->transcriptions.prepend(made);
    engine->pastes.prepend(madePaste);

    driver->publishEngineState();

    const QUuid device = OriginStation::deviceID(folder());
    EXPECT_EQ(held(*made.captureID)->originStation, QStringLiteral("studio"));
    EXPECT_EQ(held(*made.captureID)->originDeviceID, device);
    EXPECT_EQ(held(*listed.captureID)->originStation, std::nullopt);
    EXPECT_EQ(held(*listed.captureID)->originDeviceID, std::nullopt);
    // The receipts follow the engine's order: the prepended new paste is at index 0 and has the
    // origin, the listed one is at index 1 and has none.
    ASSERT_EQ(driver->receipts().size(), 2);
    EXPECT_EQ(driver->receipts()[0].originStation, QStringLiteral("studio"));
    EXPECT_EQ(driver->receipts()[0].originDeviceID, device);
    EXPECT_EQ(driver->receipts()[1].originStation, std::nullopt);
    EXPECT_EQ(driver->receipts()[1].originDeviceID, std::nullopt);
}

TEST_F(RecordingThroughTheDriverTest, AProviderFailureAfterRetentionLeavesTheEntryFailedAndSaysSoOnce)
{
    fake->prepareSession = [](FakeTranscriptionSession &session) { session.error = QStringLiteral("Failed: provider"); };
    startRecording();
    EngineCaptureScript script(folder());
    // The script plays the whole capture, and its outcome is the provider's error. The engine has
    // not reported anything yet; that follows below.
    EXPECT_EQ(outcomeOf(script.run(*wrapped)), QStringLiteral("Failed: provider"));
    events.clear();

    engine->recording = false;
    engine->phase = RecordingFlowPhase::failed(QStringLiteral("Failed: provider"));
    // Announced twice with the same failure. Both snapshots are awaited before the failures are
    // counted, so a repeated one would be seen.
    engine->announceChange();
    engine->announceChange();
    runUntil([&] { return snapshots().size() == 2; });

    EXPECT_EQ(failures(), std::vector{QStringLiteral("Failed: provider")});
    ASSERT_TRUE(fileHoldsLibraryOf(*driver));
    EXPECT_EQ(stored(script.captureID)->transcriptionState, RecordingTranscriptionState::failed);
}

TEST_F(RecordingThroughTheDriverTest, AFailureAfterThePasteShowsTheTranscriptReadyAndMarksNothing)
{
    fake->prepareSession = [](FakeTranscriptionSession &session) { session.hold(); };
    startRecording();
    EngineCaptureScript script(folder());
    script.record(*wrapped);
    finishCapture(script, QStringLiteral("hello world"));
    RecentPaste pasted;
    pasted.id = QUuid::createUuid();
    pasted.text = QStringLiteral("hello world");
    pasted.appName = QStringLiteral("Editor");
    pasted.captureID = script.captureID;
    pasted.timestamp = QDateTime(QDate(2025, 1, 31), QTime(8, 0), Qt::UTC);
    // The paste carries the capture's id, which ties it to the finished transcript. The failure
    // that follows then concerns a step after the paste, so it appears in the status detail and
    // not as a failed capture.
    engine->pastes.prepend(pasted);
    engine->phase = RecordingFlowPhase::failed(QStringLiteral("Failed: submit"));
    events.clear();

    driver->publishEngineState();

    ASSERT_FALSE(snapshots().empty());
    EXPECT_EQ(snapshots().back().phase, RecordingPhase::ready);
    EXPECT_EQ(snapshots().back().statusDetail, QStringLiteral("Transcript ready. Failed: submit"));
    EXPECT_TRUE(failures().empty());
    EXPECT_EQ(stored(script.captureID)->transcriptionState, RecordingTranscriptionState::complete);
}

// The engine starts while its provider still checks the recognizer and the model on a slow disk:
// the start ends with the checks' verdict, and checks that refuse end the capture with their
// sentence, as a start refused at once would.
class CheckedCaptureTest : public RecordingThroughTheDriverTest {
protected:
    void SetUp() override
    {
        // The base has to run first, because it prepares the fixture that the provider and the
        // engine hook below are then set on.
        RecordingThroughTheDriverTest::SetUp();
        // Waits at the gate before refusing, which keeps the checks pending while the test brings
        // the engine into the phase it wants.
        const auto refuseTheModel = [this]() -> std::shared_ptr<RecordingTranscriptionProvider> {
            gate.pass();
            throw ProductError(kNoModel);
        };
        provider = std::make_shared<PreparingProvider>(PreparingProvider::Checks{
            .prepare = refuseTheModel,
            .files = {{.path = folder(), .notAnswering = QStringLiteral("The model's disk is not answering.")}},
            .scheduler = scheduler});
        // The script records as soon as the engine starts, so audio reaches the capture while the
        // checks are still running.
        prepareEngine = [this](FakeRecordingEngine &made) { made.onStart = [this] { script.record(*wrapped); }; };
    }

    // Started, with the engine recording (or still waiting for its first audio) when the checks end.
    SharedTask<void> startWhileChecking(bool firstAudio)
    {
        const SharedTask<void> starting(driver->start(preferences()));
        // The engine does not exist until the start has made it, hence the test of the pointer.
        // This helper uses EXPECT throughout, since an ASSERT cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(runUntil([&] { return engine && engine->calls.contains(QStringLiteral("start")); }));
        (firstAudio ? engine->recording : engine->warmingUp) = true;
        // The driver has to learn the chosen phase before the gate opens, because that phase
        // decides whether the refusal stops or cancels the capture.
        driver->publishEngineState();
        EXPECT_TRUE(gate.wasReached());
        EXPECT_FALSE(starting.isFinished());
        gate.open();
        return starting;
    }

    static inline const QString kNoModel = QStringLiteral("Choose a complete whisper.cpp GGML model (.bin) in Settings.");
    EngineCaptureScript script{folder()};
};

TEST_F(CheckedCaptureTest, ChecksThatRefuseAfterTheFirstAudioStopTheCaptureAndKeepItsAudio)
{
    const SharedTask<void> starting = startWhileChecking(true);
    ASSERT_TRUE(runUntil([&] { return engine->calls.contains(QStringLiteral("stop")); }));
    EXPECT_FALSE(engine->autoPaste);
    // The engine's side of the stop: the audio is retained, then the refused session fails.
    engine->recording = false;
    engine->transcribing = true;
    engine->announceChange();
    script.end();
    EXPECT_EQ(outcomeOf(script.finish()), kNoModel);
    // The refusal is known by now, but the start must stay pending until the engine has finished
    // with the capture.
    EXPECT_FALSE(starting.isFinished());
    engine->transcribing = false;
    engine->phase = RecordingFlowPhase::failed(kNoModel);
    // The engine's failed phase carries the same sentence as the refused checks. It ends the
    // start, and the snapshots below must not show it a second time as the failure of a capture.
    engine->announceChange();

    EXPECT_EQ(outcomeOf(starting), kNoModel);
    ASSERT_TRUE(fileHoldsLibraryOf(*driver));
    const std::optional<RecordingItem> kept = stored(script.captureID);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->transcriptionState, RecordingTranscriptionState::failed);
    EXPECT_EQ(kept->audioURL, QUrl::fromLocalFile(script.audioPath()));
    EXPECT_EQ(engine->calls, (QStringList{QStringLiteral("start"), QStringLiteral("stop")}));
    // The start's refusal tells the story: the recorder rests without a capture's failure.
    ASSERT_FALSE(snapshots().empty());
    EXPECT_EQ(snapshots().back().phase, RecordingPhase::ready);
    EXPECT_EQ(snapshots().back().statusDetail, std::nullopt);
    // The checks refused, so the provider behind them was never asked for a session.
    EXPECT_EQ(fake->lastSession, nullptr);
}

// What reached the journal while the engine still warmed up is no recording: the journal is
// discarded, not left interrupted, so that the next start is neither held for a capture to resolve
// nor given an interrupted recording to recover.
TEST_F(CheckedCaptureTest, ChecksThatRefuseBeforeTheFirstAudioCancelTheCapture)
{
    const SharedTask<void> starting = startWhileChecking(false);
    ASSERT_TRUE(runUntil([&] { return engine->calls.contains(QStringLiteral("cancel")); }));
    // The audio that arrived while warming up must not count as a capture to resolve, even before
    // the engine has reported that it is at rest.
    EXPECT_FALSE(driver->hasUnresolvedCapture());
    engine->warmingUp = false;
    engine->announceChange();

    EXPECT_EQ(outcomeOf(starting), kNoModel);
    EXPECT_EQ(engine->calls, (QStringList{QStringLiteral("start"), QStringLiteral("cancel")}));
    // The journal is removed in the course of the cancellation, so its absence is awaited. If one
    // remains, the failure message lists its name.
    EXPECT_TRUE(runUntil([&] { return journals().isEmpty(); })) << journals().join(u' ').toStdString();
    EXPECT_EQ(snapshots().back().phase, RecordingPhase::ready);
    // A refresh recovers abandoned journals, so the empty list after it shows that the cancelled
    // capture left none behind.
    EXPECT_EQ(outcomeOf(driver->refresh()), QString());
    EXPECT_TRUE(driver->recordings().isEmpty());
}

} // namespace
