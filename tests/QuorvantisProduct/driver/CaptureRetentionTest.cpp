// SPDX-License-Identifier: GPL-3.0-or-later
#include "CaptureTestFixture.h"

#include <QuorvantisFoundation/Uuid.h>
#include <QuorvantisProduct/model/OriginStation.h>

#include <tests/QuorvantisProduct/capture/ReportingTranscriptionFakes.h>
#include <tests/support/ThrownError.h>

#include <QFileInfo>

#include <cmath>
#include <limits>

namespace {

// Checks how a finished capture becomes a library entry and how that entry is closed when
// transcription fails, is cancelled or is cut short. CaptureRetentionTest hands a request to
// retainCapture, either directly or by running a scripted capture through the wrapper. The entry
// is written as pending, passes a barrier, and only then does the provider get to finish.
// TranscriptionStateTest builds on this and feeds live transcription states to a running capture.
// Memory changes before the file does, so tests wait for the write before they read the stored
// entry. Calls carry the driver's lifecycle value, and one that is out of date has no effect.
const QString kInvalidIdentifier = QStringLiteral("The pending deletion identifier is invalid.");
const QString kAudioMismatch = QStringLiteral("The pending deletion no longer matches this recording's audio.");
const QString kOutside = QStringLiteral("The pending audio deletion is outside this library's capture directory.");
const QString kNotRegular = QStringLiteral("The pending audio deletion is not a regular recording file.");
const QString kInvalidDuration = QStringLiteral("The captured audio duration is invalid.");
const QString kUnavailable = QStringLiteral("The captured audio is unavailable.");
const QString kEntryNotSaved = QStringLiteral("Audio remains on this computer, but saving its Library entry failed.");

// Takes the library as an argument so that a test can name one audio folder through two different
// paths.
QString audioFolderOf(const QString &library)
{
    return library + QStringLiteral("/core-home/.tavro/quorvantis/audio");
}

// The capture id decides which entry the text goes to: a retained capture's id completes that
// entry, and a new id makes an entry of its own.
TranscriptionResult transcript(const QString &captureID)
{
    return TranscriptionResult{.id = QUuid::createUuid(),
                               .rawText = QStringLiteral("done"),
                               .processedText = std::nullopt,
                               .timestamp = QDateTime(QDate(2025, 1, 31), QTime(8, 0), Qt::UTC),
                               .captureID = captureID,
                               .audioURL = std::nullopt};
}

// Returns an optional so that table rows can hold either a URL or std::nullopt in the same column.
std::optional<QUrl> fileURL(const QString &path)
{
    return QUrl::fromLocalFile(path);
}

TEST_F(PublicEngineDriverTest, HostedDeletionCheckAcceptsOnlyRegularFilesOfTheLibrarysAudioFolder)
{
    const QString audio = audioFolder();
    ASSERT_TRUE(QDir().mkpath(audio + QStringLiteral("/inner")));
    writeFile(audio + QStringLiteral("/kept.wav"), "RIFF");
    writeFile(home.filePath(QStringLiteral("elsewhere.wav")), "RIFF");
    // The link lies in the audio folder but leads to a file beside it, so a check of the path's
    // text alone would accept it.
    ASSERT_TRUE(QFile::link(home.filePath(QStringLiteral("elsewhere.wav")), audio + QStringLiteral("/link.wav")));
    const QString withAudio = newUuidText();
    RecordingItem kept = entry(withAudio, RecordingTranscriptionState::complete);
    kept.audioURL = QUrl::fromLocalFile(audio + QStringLiteral("/kept.wav"));
    store({kept});
    const auto driver = makeDriver();

    // A row without an error is one the check accepts. The audio must match only where the library
    // has an entry with audio for the id; unknown ids go on to the checks of the path. A missing
    // file inside the folder is accepted, as there is nothing left to delete, while a folder there
    // is refused. In the layout of audioFolderOf, four steps up from the audio folder reach the
    // library itself, so the row with .. names its library.json.
    const struct {
        const char *name;
        QString id;
        std::optional<QUrl> audioURL;
        std::optional<QString> error;
    } cases[] = {
        {"an id that is not a UUID", QStringLiteral("not-a-uuid"), std::nullopt, kInvalidIdentifier},
        {"no URL for an entry with audio", withAudio, std::nullopt, kAudioMismatch},
        {"other audio for an entry with audio", withAudio, fileURL(audio + QStringLiteral("/other.wav")), kAudioMismatch},
        {"the entry's own audio", withAudio, kept.audioURL, std::nullopt},
        {"no URL for an unknown id", newUuidText(), std::nullopt, std::nullopt},
        {"the audio folder itself", newUuidText(), fileURL(audio), kOutside},
        {"the audio folder with a trailing slash", newUuidText(), fileURL(audio + QStringLiteral("/")), kOutside},
        {"a file outside", newUuidText(), fileURL(home.filePath(QStringLiteral("elsewhere.wav"))), kOutside},
        {"a way out through ..", newUuidText(), fileURL(audio + QStringLiteral("/../../../../library.json")), kOutside},
        {"a link leading outside", newUuidText(), fileURL(audio + QStringLiteral("/link.wav")), kOutside},
        {"not a file URL", newUuidText(), QUrl(QStringLiteral("https://example.com/a.wav")), kOutside},
        {"a folder inside", newUuidText(), fileURL(audio + QStringLiteral("/inner")), kNotRegular},
        {"a missing file inside", newUuidText(), fileURL(audio + QStringLiteral("/gone.wav")), std::nullopt},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(thrownDescription([&] {
                      waitForTask(driver->checkHostedDeletion(row.id, row.audioURL, PublicEngineDriver::AudioOutside::refused));
                  }),
                  row.error);
    }
}

TEST_F(PublicEngineDriverTest, HostedDeletionCheckAcceptsALibraryReachedThroughALinkedAncestor)
{
    // The audio folder is made below the real path and the link is added after it, so the file
    // written through the linked path ends up in the real folder.
    const QString real = home.filePath(QStringLiteral("real"));
    const QString library = home.filePath(QStringLiteral("linked/Library"));
    ASSERT_TRUE(QDir().mkpath(audioFolderOf(real + QStringLiteral("/Library"))));
    ASSERT_TRUE(QFile::link(real, home.filePath(QStringLiteral("linked"))));
    writeFile(audioFolderOf(library) + QStringLiteral("/take.wav"), "RIFF");
    PublicEngineDriver driver(PublicEngineDriver::Configuration{.stateDirectory = library,
                                                                .originDirectory = std::nullopt,
                                                                .pasteTargetSnapshot = {},
                                                                .stationSnapshot = {},
                                                                .providerFactory = {},
                                                                .engineOperations = {},
                                                                .scheduler = &scheduler});

    // The driver knows its library by the linked path, yet must accept the audio under both
    // spellings. A link above the library is thus no reason for refusal, unlike one inside the
    // audio folder.
    for (const QString &base : {library, real + QStringLiteral("/Library")}) {
        SCOPED_TRACE(base.toStdString());
        EXPECT_EQ(thrownDescription([&] {
                      waitForTask(driver.checkHostedDeletion(newUuidText(), fileURL(audioFolderOf(base) + QStringLiteral("/take.wav")),
                                                             PublicEngineDriver::AudioOutside::refused));
                  }),
                  std::nullopt);
    }
}

// Adds short ways to retain a capture, either directly with a ready WAV or through the wrapper
// with the provider held at its finish.
class CaptureRetentionTest : public CaptureDriverTest {
protected:
    // A finished capture's WAV in the engine's audio folder, with its request.
    RecordingTranscriptionRequest capturedAudio(double duration = 1)
    {
        EngineCaptureScript script(folder(), 1);
        writeCaptureWav(script.pcm(), QUrl::fromLocalFile(script.audioPath()));
        RecordingTranscriptionRequest request = script.request();
        // Only the figure in the request changes; the WAV stays the same. A test can therefore
        // pass zero or NaN and know that a refusal is due to the duration and not to the audio.
        request.duration = std::chrono::duration<double>(duration);
        return request;
    }

    QString retain(const RecordingTranscriptionRequest &request)
    {
        // Uses the lifecycle value current at the time of the call. A test of an outdated one has
        // to call retainCapture itself.
        return outcomeOf(driver->retainCapture(request, now(), driver->lifecycle()));
    }

    // A capture retained directly, as the wrapper does; its id.
    QString retained()
    {
        const RecordingTranscriptionRequest request = capturedAudio();
        // An ASSERT cannot be used in a function that returns a value, so a failed retention is
        // recorded here and the id is returned all the same.
        EXPECT_EQ(retain(request), QString());
        return request.captureID;
    }

    // Starts a capture, records it through the wrapper and has the inner provider hold its finish.
    SharedTask<RecordingProviderResult> recordedThroughTheWrapper(EngineCaptureScript &script)
    {
        // The hold is set up before the recording starts, so that it applies to the session made
        // for this capture. The returned task ends only after the test has released that session.
        fake->prepareSession = [](FakeTranscriptionSession &session) { session.hold(); };
        startRecording();
        return script.run(*wrapped);
    }

    bool finishBegan() const
    {
        // The session pointer is null until the provider has made a session, so it is tested
        // before the count.
        return runUntil([&] { return fake->lastSession && fake->lastSession->count(QStringLiteral("finish")) == 1; });
    }
};

TEST_F(CaptureRetentionTest, TheCapturesEntryIsDurableBeforeTheProviderSeesTheAudio)
{
    EngineCaptureScript script(folder());
    const SharedTask<RecordingProviderResult> finished = recordedThroughTheWrapper(script);
    ASSERT_TRUE(finishBegan());

    // Read from the file while the provider is still held at its finish. An entry written only
    // after transcription would be missing here.
    const std::optional<RecordingItem> entry = stored(script.captureID);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->title, QStringLiteral("New recording"));
    EXPECT_EQ(entry->transcriptionState, RecordingTranscriptionState::pending);
    EXPECT_TRUE(entry->isSaved);
    EXPECT_EQ(entry->createdAt, now());
    EXPECT_EQ(entry->duration, 1.0);
    EXPECT_TRUE(entry->segments.isEmpty());
    EXPECT_EQ(entry->audioURL, QUrl::fromLocalFile(script.audioPath()));
    EXPECT_EQ(entry->originStation, QStringLiteral("studio"));
    EXPECT_EQ(entry->originDeviceID, OriginStation::deviceID(folder()));
    EXPECT_EQ(count(QStringLiteral("library")), 2);
    // By this time the entry and its WAV are stored, so the journal that guarded the audio is no
    // longer needed and has been removed.
    EXPECT_TRUE(journals().isEmpty());
    EXPECT_EQ(fake->lastSession->appended(), script.pcm());

    // Lets the held finish go on; without it the wait on the next line would not end.
    fake->lastSession->release();
    EXPECT_EQ(waitFor(finished.future()).rawText, QStringLiteral("hello world"));
}

TEST_F(CaptureRetentionTest, AnEntryWhoseWriteFailsIsHeldUnsavedWithItsAudioKept)
{
    const RecordingTranscriptionRequest request = capturedAudio();
    events.clear();
    // Blocked after the audio was written, so that just the library entry fails. The entry stays
    // in memory marked unsaved, and its audio file must still be there for it to point at.
    blockWrites();

    EXPECT_EQ(retain(request), QStringLiteral("Audio remains on this computer, but saving its Library entry failed."));

    const std::optional<RecordingItem> entry = held(request.captureID);
    ASSERT_TRUE(entry);
    EXPECT_FALSE(entry->isSaved);
    EXPECT_EQ(entry->transcriptionState, RecordingTranscriptionState::pending);
    EXPECT_EQ(entry->audioURL, request.audioURL);
    EXPECT_TRUE(driver->hasUnsavedRecordings());
    // Shown at once, then shown unsaved once the write has failed.
    EXPECT_EQ(eventKinds(), (QStringList{QStringLiteral("library"), QStringLiteral("library")}));
    EXPECT_TRUE(QFileInfo::exists(request.audioURL.toLocalFile()));
}

TEST_F(CaptureRetentionTest, OnlyAFinitePositiveDurationIsRetained)
{
    // The limits are exclusive at zero and at infinity. NaN needs its own row because a comparison
    // such as "not above zero" written as <= 0 is false for it. The smallest subnormal is still
    // above zero and finite, so it is retained.
    const struct {
        const char *name;
        double duration;
        QString outcome;
    } cases[] = {
        {"zero", 0, kInvalidDuration},
        {"negative", -1, kInvalidDuration},
        {"infinite", std::numeric_limits<double>::infinity(), kInvalidDuration},
        {"not a number", std::nan(""), kInvalidDuration},
        {"the smallest subnormal", std::numeric_limits<double>::denorm_min(), QString()},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        const RecordingTranscriptionRequest request = capturedAudio(row.duration);
        EXPECT_EQ(retain(request), row.outcome);
        // Ties the two results together: an entry is in the file exactly when the call reported no
        // error.
        EXPECT_EQ(stored(request.captureID).has_value(), row.outcome.isEmpty());
    }
}

TEST_F(CaptureRetentionTest, AudioThatCannotBeOpenedSafelyIsNotRetained)
{
    const QString audio = audioFolder();
    const struct {
        const char *name;
        std::function<void(const QString &path)> arrange;
        QString outcome;
    } cases[] = {
        {"a missing file", [](const QString &) {}, kUnavailable},
        {"a folder", [](const QString &path) { QDir().mkpath(path); }, kNotRegular},
        {"a link to another file",
         [&](const QString &path) {
             // The target is a regular file in the audio folder, so the row shows that a link is
             // refused even when it does not lead outside.
             writeFile(audio + QStringLiteral("/other.wav"), "RIFF");
             QFile::link(audio + QStringLiteral("/other.wav"), path);
         },
         kOutside},
        // The path check resolves links, also dangling ones: the link is refused before the open.
        {"a dangling link", [&](const QString &path) { QFile::link(audio + QStringLiteral("/gone.wav"), path); }, kOutside},
    };
    // The folder has to exist before the rows run, because they create files and links in it.
    ASSERT_TRUE(QDir().mkpath(audio));
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        EngineCaptureScript script(folder(), 1);
        row.arrange(script.audioPath());
        EXPECT_EQ(retain(script.request()), row.outcome);
        // No stamp means that no library file was written. The refusal comes before the entry is
        // shown, held or stored.
        EXPECT_FALSE(stamp());
        EXPECT_TRUE(driver->recordings().isEmpty());
        EXPECT_TRUE(events.empty());
    }
}

TEST_F(CaptureRetentionTest, AFailingBarrierKeepsTheEntryUnsavedUntilTheWrapperMarksItFailed)
{
    // The co_return is never reached, but it makes the lambda a coroutine. The error is then
    // raised when the task is awaited, as a failing barrier would raise it, and not by the call
    // that creates the task.
    driver->setBeforeRetentionBarrier([]() -> QCoro::Task<void> {
        throw ProductError(QStringLiteral("The disk is gone."));
        co_return;
    });
    EngineCaptureScript script(folder());
    startRecording();
    events.clear();

    // The barrier's own sentence does not come through; the outcome tells that the audio remains
    // but its entry was not saved.
    EXPECT_EQ(outcomeOf(script.run(*wrapped)), kEntryNotSaved);

    // Written pending, held unsaved (not written), then written failed.
    ASSERT_EQ(eventKinds(), (QStringList{QStringLiteral("library"), QStringLiteral("library"), QStringLiteral("library")}));
    const auto stateIn = [&](size_t index) {
        const RecordingItem &item = std::get<DriverEvent::Library>(events[index].payload).recordings.front();
        return std::pair(item.transcriptionState, item.isSaved);
    };
    EXPECT_EQ(stateIn(0), std::pair(std::optional(RecordingTranscriptionState::pending), true));
    EXPECT_EQ(stateIn(1), std::pair(std::optional(RecordingTranscriptionState::pending), false));
    EXPECT_EQ(stateIn(2), std::pair(std::optional(RecordingTranscriptionState::failed), true));
    ASSERT_TRUE(fileHoldsLibraryOf(*driver));
    EXPECT_EQ(stored(script.captureID)->transcriptionState, RecordingTranscriptionState::failed);
    // The journal stays although the entry was written in the end, because retention itself did
    // not succeed. The provider was not asked to finish either.
    EXPECT_EQ(journals().size(), 1);
    EXPECT_EQ(fake->lastSession->count(QStringLiteral("finish")), 0);
}

TEST_F(CaptureRetentionTest, WhatHappensToTheLibraryDuringTheWaitsDecidesTheOutcome)
{
    const QString otherAudio = audioFolder() + QStringLiteral("/other.wav");
    // Each change happens inside the barrier, after the entry was first added and before retention
    // ends. An entry that is gone, or a driver that is deactivated, counts as cancelled. An entry
    // with the same id but other audio is an error, as the captured audio is then not the one in
    // the library.
    const struct {
        const char *name;
        std::function<void(const QString &id)> meanwhile;
        QString outcome;
        std::optional<bool> savedAfter;   // none: no entry of the id
    } cases[] = {
        {"the entry removed", [&](const QString &) { driver->replaceArchive({}, {}); }, kCancelled, std::nullopt},
        {"the entry replaced with other audio",
         [&](const QString &id) {
             RecordingItem replacement = entry(id, RecordingTranscriptionState::complete);
             replacement.audioURL = QUrl::fromLocalFile(otherAudio);
             driver->replaceArchive({replacement}, {});
         },
         kEntryNotSaved, false},
        {"the driver deactivated", [&](const QString &) { driver->cancelBackgroundWork(); }, kCancelled, true},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        driver->updatePreferences(preferences());
        const RecordingTranscriptionRequest request = capturedAudio();
        // The id is copied into the hook, while the row is used by reference. That holds because
        // retain returns before the pass ends, and the next pass installs a hook of its own.
        driver->setBeforeRetentionBarrier([&, id = request.captureID]() -> QCoro::Task<void> {
            row.meanwhile(id);
            co_return;
        });
        EXPECT_EQ(retain(request), row.outcome);
        const std::optional<RecordingItem> after = held(request.captureID);
        // Turns a missing entry into std::nullopt, so that "removed" and "held but unsaved" stay
        // two different results.
        EXPECT_EQ(after ? std::optional(after->isSaved) : std::nullopt, row.savedAfter);
    }
}

TEST_F(CaptureRetentionTest, ADeactivatedDriverRetainsNothing)
{
    const RecordingTranscriptionRequest request = capturedAudio();
    // Read before the deactivation, so the call carries the value a capture already under way
    // would have. The audio is valid, which leaves the ended lifecycle as the reason for the
    // refusal.
    const QUuid generation = driver->lifecycle();
    driver->cancelBackgroundWork();

    EXPECT_EQ(outcomeOf(driver->retainCapture(request, now(), generation)), kCancelled);
    EXPECT_FALSE(stamp());
    EXPECT_TRUE(driver->recordings().isEmpty());
    EXPECT_TRUE(events.empty());
}

TEST_F(CaptureRetentionTest, AProviderFailureClosesOnlyThePendingEntryOfTheCurrentCapture)
{
    // A cancellation closes the entry as interrupted and another failure closes it as failed. In
    // the last three rows the call must change nothing: the entry is no longer pending, or the id
    // or the lifecycle value does not match.
    const struct {
        const char *name;
        bool cancelled;
        std::function<void(const QString &id)> before;   // may change the id or the generation
        bool otherID;
        bool olderGeneration;
        std::optional<RecordingTranscriptionState> state;
    } cases[] = {
        {"a cancellation", true, {}, false, false, RecordingTranscriptionState::interrupted},
        {"another failure", false, {}, false, false, RecordingTranscriptionState::failed},
        {"an entry already complete", false,
         [&](const QString &id) {
             driver->saveTranscript(transcript(id), 1);
             // The file is written off the main thread; the saved event follows it.
             ASSERT_TRUE(runUntil([&] { return eventKinds().contains(QStringLiteral("saved")); }));
         },
         false, false, RecordingTranscriptionState::complete},
        {"another capture id", false, {}, true, false, RecordingTranscriptionState::pending},
        {"an older generation", false, {}, false, true, RecordingTranscriptionState::pending},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        const QString id = retained();
        if (row.before)
            row.before(id);
        // A random value serves as the older generation, as it is enough that it differs from the
        // driver's current one.
        const QUuid generation = row.olderGeneration ? QUuid::createUuid() : driver->lifecycle();
        driver->captureFailed(row.otherID ? newUuidText() : id, generation, row.cancelled);
        // The change is written off the main thread, so the stored state is read once the file has
        // caught up with the driver.
        ASSERT_TRUE(fileHoldsLibraryOf(*driver));
        EXPECT_EQ(stored(id)->transcriptionState, row.state);
        EXPECT_EQ(held(id)->transcriptionState, row.state);
    }
}

TEST_F(CaptureRetentionTest, MarkingAFailedCaptureTwiceChangesItOnce)
{
    const QString id = retained();
    events.clear();

    driver->captureFailed(id, driver->lifecycle(), false);
    // The second call asks for a cancellation, which would give interrupted if it counted. The
    // entry stays failed and one event is sent, so the first call decides.
    driver->captureFailed(id, driver->lifecycle(), true);

    EXPECT_EQ(eventKinds(), QStringList{QStringLiteral("library")});
    ASSERT_TRUE(fileHoldsLibraryOf(*driver));
    EXPECT_EQ(stored(id)->transcriptionState, RecordingTranscriptionState::failed);
}

TEST_F(CaptureRetentionTest, OnlyASuccessfulRetryOfTheFailedCaptureTakesItsFailureOffTheRecorder)
{
    const QString failure =
        QStringLiteral("The hosted provider could not finish this recording. Your captured audio remains on this computer.");
    // Builds a recognizer that ignores the recording and answers with a fixed text, which lets a
    // row choose between recovered words and a blank.
    const auto recognizedAs = [](QString text) -> PublicEngineDriver::Recognizer {
        return [text](RecordingItem, CancellationToken) -> QCoro::Task<QString> { co_return text; };
    };
    const struct {
        const char *name;
        bool retriesTheFailedCapture;
        QString recognized;
        QString outcome;
        bool answered;
    } cases[] = {
        {"its own retry succeeds", true, QStringLiteral("recovered words"), QString(), true},
        {"its own retry hears no speech", true, QStringLiteral(" "),
         QStringLiteral("No speech was recognized. The original audio and text were preserved."), false},
        {"another recording's retry succeeds", false, QStringLiteral("recovered words"), QString(), false},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        // Starts again with a fresh fixture, so that a failure shown or answered in the previous
        // row does not affect this one.
        SetUp();
        startRecording();
        // This capture is retained and marked failed before the second one. A retry of it can
        // succeed, yet the engine's failure belongs to the later capture and must stay on the
        // recorder.
        const QString other = retained();
        driver->captureFailed(other, driver->lifecycle(), false);
        const QString id = retained();
        engine->recording = false;
        engine->phase = RecordingFlowPhase::failed(failure);
        driver->publishEngineState();
        // The later capture was not marked by the test. Publishing the failed engine phase closed
        // its entry, which now stands at the front of the library.
        ASSERT_EQ(driver->recordings().front().transcriptionState, RecordingTranscriptionState::failed);
        events.clear();

        EXPECT_EQ(outcomeOf(driver->recoverTranscription(row.retriesTheFailedCapture ? id : other,
                                                         TranscriptionRetryIntent::recover, recognizedAs(row.recognized))),
                  row.outcome);
        // The test leaves the engine's phase failed with the same sentence and publishes again.
        // After an answered failure the recorder must show ready; otherwise it keeps the failure
        // in its detail, but does not announce it a second time.
        driver->publishEngineState();

        const auto resolved = std::find_if(events.cbegin(), events.cend(), [](const DriverEvent &event) {
            return std::holds_alternative<DriverEvent::Resolved>(event.payload);
        });
        EXPECT_EQ(resolved != events.cend(), row.answered);
        if (resolved != events.cend()) {
            EXPECT_EQ(std::get<DriverEvent::Resolved>(resolved->payload).message, failure);
        }
        const auto *last = std::get_if<DriverEvent::Snapshot>(&events.back().payload);
        ASSERT_TRUE(last);
        EXPECT_EQ(last->snapshot.phase, row.answered ? RecordingPhase::ready : RecordingPhase::failed);
        EXPECT_EQ(last->snapshot.statusDetail, row.answered ? std::nullopt : std::optional(failure));
        EXPECT_TRUE(failures().empty());
        if (!row.answered)
            continue;
        // Another failure of the engine is not the one answered: it shows.
        engine->phase = RecordingFlowPhase::failed(QStringLiteral("The microphone stopped."));
        driver->publishEngineState();
        EXPECT_EQ(failures(), std::vector<QString>{QStringLiteral("The microphone stopped.")});
    }
}

TEST_F(CaptureRetentionTest, AMarkedEntryIsClosedAtOnceAndInTheFileOnceWritten)
{
    const QString id = retained();
    // Keeps the write from reaching the file, which makes the time between closing the entry in
    // memory and storing it long enough to look at.
    const std::unique_ptr<LibraryWritesHold> hold = holdLibraryWrites(*driver);

    driver->captureFailed(id, driver->lifecycle(), false);

    EXPECT_EQ(eventKinds(), QStringList{QStringLiteral("library")});
    EXPECT_EQ(held(id)->transcriptionState, RecordingTranscriptionState::failed);
    EXPECT_TRUE(held(id)->isSaved);
    EXPECT_FALSE(driver->hasUnsavedRecordings());
    // The file lags behind: it still says pending while memory says failed. The entry counts as
    // saved meanwhile, because its write is under way and has not failed.
    EXPECT_EQ(stored(id)->transcriptionState, RecordingTranscriptionState::pending);

    hold->release();
    EXPECT_TRUE(fileHoldsLibraryOf(*driver));
    EXPECT_EQ(stored(id)->transcriptionState, RecordingTranscriptionState::failed);
    // A write that succeeds sends no second library event, as the entry was already shown in its
    // final state.
    EXPECT_EQ(eventKinds(), QStringList{QStringLiteral("library")});
}

TEST_F(CaptureRetentionTest, AFailedWriteLeavesTheMarkedEntryUnsavedAndSaysSoOnce)
{
    const QString id = retained();
    events.clear();
    // Blocked only after the capture was retained, so the file already holds a pending entry and
    // just the closing write fails.
    blockWrites();

    driver->captureFailed(id, driver->lifecycle(), false);
    // The repeated call finds the entry closed, so it adds neither another write nor another
    // failure message.
    driver->captureFailed(id, driver->lifecycle(), false);

    // Closed at once; unsaved once the write failed on the writer's thread.
    ASSERT_EQ(eventKinds(), QStringList{QStringLiteral("library")});
    EXPECT_TRUE(std::get<DriverEvent::Library>(events.front().payload).recordings.front().isSaved);
    ASSERT_TRUE(runUntil([&] { return !failures().empty(); }));
    EXPECT_EQ(eventKinds(), (QStringList{QStringLiteral("library"), QStringLiteral("library"), QStringLiteral("failure")}));
    EXPECT_FALSE(std::get<DriverEvent::Library>(events[1].payload).recordings.front().isSaved);
    EXPECT_EQ(failures(), std::vector<QString>{QStringLiteral("Audio remains on this computer, but saving its Library entry failed.")});
    EXPECT_EQ(held(id)->transcriptionState, RecordingTranscriptionState::failed);
    EXPECT_FALSE(held(id)->isSaved);
    EXPECT_TRUE(driver->hasUnsavedRecordings());
}

// A quit waits for the write of the entry closed last: once it is in the file, the application may
// end; once its write failed, the entry is unsaved, said, and holds the quit; a folder that does
// not answer by the limit does not hold the quit, since the file holds the entry as pending.
TEST_F(CaptureRetentionTest, AQuitWaitsForTheClosedEntryWithinItsLimit)
{
    enum class Write { lands, fails, hangs };
    // None of the rows expects the preparation to throw. A failed write shows in the unsaved
    // entry, the announced failure and the driver not being ready. When the folder hangs, the
    // entry still counts as saved, as no failure is known.
    const struct {
        const char *name;
        Write write;
        std::optional<QString> quit;
        bool savedAfter;
    } cases[] = {
        {"the write lands", Write::lands, std::nullopt, true},
        {"the write fails", Write::fails, std::nullopt, false},
        {"the folder does not answer", Write::hangs, std::nullopt, true},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        // Clears a directory standing where the library file belongs before the fixture is built
        // again, so that the next row can write its file.
        QDir(file()).removeRecursively();
        SetUp();
        const QString id = retained();
        const std::unique_ptr<LibraryWritesHold> hold = holdLibraryWrites(*driver);
        driver->captureFailed(id, driver->lifecycle(), true);
        ASSERT_TRUE(driver->isReadyForApplicationTermination());

        const SharedTask<void> preparing(driver->prepareForApplicationTermination());
        // Expected to run out: the preparation must still be waiting after 100 milliseconds, since
        // the write it waits for is held.
        EXPECT_FALSE(runUntil([&] { return preparing.isFinished(); }, std::chrono::milliseconds(100)));
        // Writes are blocked before the hold is released. In the other order the held write could
        // land first and the row would test a success.
        if (row.write == Write::fails)
            blockWrites();
        if (row.write == Write::hangs)
            scheduler.advance(PublicEngineDriver::kCaptureClosingLimitWhileQuitting);
        else
            hold->release();

        EXPECT_EQ(thrownDescription([&] { waitFor(preparing.future()); }), row.quit);
        EXPECT_EQ(held(id)->isSaved, row.savedAfter);
        EXPECT_EQ(driver->isReadyForApplicationTermination(), row.savedAfter);
        const std::vector<QString> said = failures();
        EXPECT_EQ(std::count(said.cbegin(), said.cend(), kEntryNotSaved), row.savedAfter ? 0 : 1);
    }
}

TEST_F(CaptureRetentionTest, DeactivationInterruptsThePendingEntry)
{
    const QString id = retained();

    // Nothing calls captureFailed here: deactivating the driver closes the pending entry as
    // interrupted by itself.
    driver->cancelBackgroundWork();

    // Written behind the deactivation, which waits for no disk.
    waitForFolderWrites(folder());
    EXPECT_EQ(stored(id)->transcriptionState, RecordingTranscriptionState::interrupted);
}

// Reads back what a live transcription state leaves behind, both in the latest snapshot and in a
// transcript saved afterwards.
class TranscriptionStateTest : public CaptureRetentionTest {
protected:
    // The hosted limit a transcript saved now would be stored with; such a transcript is
    // interrupted.
    std::optional<double> savedLimit()
    {
        // A new id gives an entry that carries nothing from the capture, so the limit found on it
        // comes from the driver's present state.
        const QString id = newUuidText();
        driver->saveTranscript(transcript(id), 1);
        const RecordingItem saved = *held(id);
        EXPECT_EQ(saved.transcriptionState, saved.hostedTranscriptLimit ? RecordingTranscriptionState::interrupted
                                                                        : RecordingTranscriptionState::complete);
        return saved.hostedTranscriptLimit;
    }

    // Searches from the newest event backwards, as library and failure events may follow the last
    // snapshot. The result is empty if no snapshot was sent since events were cleared.
    std::optional<SessionSnapshot> shownSnapshot() const
    {
        for (auto event = events.crbegin(); event != events.crend(); ++event) {
            if (const auto *shown = std::get_if<DriverEvent::Snapshot>(&event->payload))
                return shown->snapshot;
        }
        return std::nullopt;
    }

    std::optional<LiveTranscriptionState> shownState() const
    {
        const std::optional<SessionSnapshot> shown = shownSnapshot();
        return shown ? std::optional(shown->liveTranscriptionState) : std::nullopt;
    }
};

TEST_F(TranscriptionStateTest, ATerminalStateStopsTheCaptureWithoutPasting)
{
    const double infinity = std::numeric_limits<double>::infinity();
    // All of these states stop the capture, but only a finite limit above zero is stored with a
    // transcript. A limit of 1800 is kept as 1800 and leaves the transcript interrupted; with 0,
    // -1, infinity or NaN no limit is stored and the transcript counts as complete.
    const struct {
        const char *name;
        LiveTranscriptionState state;
        std::optional<double> limit;
    } cases[] = {
        {"a limit of half an hour", LiveTranscriptionState::hostedLimit(1800), 1800},
        {"a limit of zero", LiveTranscriptionState::hostedLimit(0), std::nullopt},
        {"a negative limit", LiveTranscriptionState::hostedLimit(-1), std::nullopt},
        {"an infinite limit", LiveTranscriptionState::hostedLimit(infinity), std::nullopt},
        {"a limit that is not a number", LiveTranscriptionState::hostedLimit(std::nan("")), std::nullopt},
        {"a billing issue", LiveTranscriptionState::billingIssue(), std::nullopt},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        // Drops the engine of the previous row, whose autoPaste is already off and whose calls
        // already list a start and a stop.
        engine = nullptr;
        startRecording();
        events.clear();

        driver->receiveTranscriptionState(row.state, driver->lifecycle());

        EXPECT_FALSE(engine->autoPaste);
        EXPECT_EQ(engine->calls, (QStringList{QStringLiteral("start"), QStringLiteral("stop")}));
        EXPECT_EQ(engine->stopTarget, std::nullopt);
        // Compares kinds and not whole states, because a NaN limit is not equal even to itself.
        EXPECT_EQ(shownState()->kind(), row.state.kind());
        EXPECT_EQ(savedLimit(), row.limit);
        EXPECT_EQ(outcomeOf(driver->discard()), QString());
    }
}

TEST_F(TranscriptionStateTest, OnlyTheFirstStateOfARunningCaptureCounts)
{
    startRecording();
    events.clear();
    driver->receiveTranscriptionState(LiveTranscriptionState::available(), driver->lifecycle());
    // A billing issue would stop the capture, but this one comes with a foreign lifecycle value.
    // The empty event list shows that it left no trace.
    driver->receiveTranscriptionState(LiveTranscriptionState::billingIssue(), QUuid::createUuid());
    EXPECT_TRUE(events.empty()) << "available and an older generation are ignored";

    driver->receiveTranscriptionState(LiveTranscriptionState::noSpeech(), driver->lifecycle());
    // Comes second, so it must not replace the first state. If it counted, the engine would have a
    // stop among its calls and autoPaste would be off.
    driver->receiveTranscriptionState(LiveTranscriptionState::billingIssue(), driver->lifecycle());

    EXPECT_EQ(shownState(), LiveTranscriptionState::noSpeech());
    EXPECT_TRUE(engine->autoPaste);
    EXPECT_EQ(engine->calls, QStringList{QStringLiteral("start")});
}

// A stream that failed while the capture goes on: the recorder keeps recording and says why, in
// the failure it tells at once and in its detail until the capture ends.
TEST_F(TranscriptionStateTest, AFailureWhileRecordingIsToldAtOnceAndTheCaptureGoesOn)
{
    const QString reason = QStringLiteral("The hosted sign-in did not answer in time.");
    startRecording();
    events.clear();

    driver->receiveTranscriptionState(LiveTranscriptionState::unavailable().because(reason), driver->lifecycle());
    // Publishing again must not repeat the failure: the reason is announced once and afterwards
    // stays in the snapshot's detail.
    driver->publishEngineState();

    EXPECT_EQ(engine->calls, QStringList{QStringLiteral("start")}) << "the capture is not stopped";
    EXPECT_TRUE(engine->autoPaste);
    EXPECT_EQ(failures(), std::vector{reason});
    const std::optional<SessionSnapshot> shown = shownSnapshot();
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->phase, RecordingPhase::recording);
    EXPECT_EQ(shown->liveTranscriptionState, LiveTranscriptionState::unavailable());
    EXPECT_EQ(shown->statusDetail, reason);

    engine->recording = false;
    // Moves the engine from recording to transcribing, which the driver shows as finalizing. The
    // reason has to outlast that change, as the transcript is not finished yet.
    engine->transcribing = true;
    driver->publishEngineState();
    EXPECT_EQ(shownSnapshot()->phase, RecordingPhase::finalizing);
    EXPECT_EQ(shownSnapshot()->statusDetail, reason) << "still said while the transcript is finished";
    EXPECT_EQ(outcomeOf(driver->discard()), QString());
}

TEST_F(TranscriptionStateTest, NoSpeechAfterAFailedFlowCountsOnlyOnceTheCaptureHadStarted)
{
    for (const bool started : {true, false}) {
        SCOPED_TRACE(started ? "started" : "never recorded");
        // Calls start directly, because startRecording would put both passes into the recording
        // state. The second pass needs a capture that was started but never seen recording.
        ASSERT_EQ(outcomeOf(driver->start(preferences())), QString());
        if (started) {
            engine->recording = true;
            driver->publishEngineState();
        }
        engine->recording = false;
        // The failed phase is set but not published here, so the driver first meets it when the
        // state arrives. Whether it had seen the capture recording then decides if the state is
        // shown.
        engine->phase = RecordingFlowPhase::failed(QStringLiteral("Failed: no audio"));
        events.clear();

        driver->receiveTranscriptionState(LiveTranscriptionState::noSpeech(), driver->lifecycle());

        EXPECT_EQ(shownState().has_value(), started);
        if (started) {
            EXPECT_EQ(shownState(), LiveTranscriptionState::noSpeech());
        }
        EXPECT_EQ(outcomeOf(driver->discard()), QString());
        // Publishing the failed flow interrupted the journal; the next start waits for that.
        EXPECT_TRUE(runUntil([&] { return !driver->hasUnresolvedCapture(); }));
    }
}

TEST_F(TranscriptionStateTest, ThePostedAndTheAwaitedDeliveryOfAStateHaveOneEffect)
{
    const auto reporting = std::make_shared<ReportingFakeProvider>();
    // The provider is exchanged before the recording starts, so that the session of this capture
    // comes from the one that can report states.
    provider = reporting;
    startRecording();
    EngineCaptureScript script(folder());
    script.record(*wrapped);

    // The state reaches the driver twice, once posted when it is reported and once awaited as the
    // capture finishes. The calls below must list a single stop, and the entry must still carry
    // the limit of 1800.
    reporting->report(LiveTranscriptionState::hostedLimit(1800));
    script.end();
    EXPECT_EQ(waitFor(script.finish().future()).rawText, QStringLiteral("hello world"));

    EXPECT_EQ(engine->calls, (QStringList{QStringLiteral("start"), QStringLiteral("stop")}));
    EXPECT_FALSE(engine->autoPaste);
    EXPECT_EQ(held(script.captureID)->hostedTranscriptLimit, 1800);
}

} // namespace
