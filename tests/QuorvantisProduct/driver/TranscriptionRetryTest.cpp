// SPDX-License-Identifier: GPL-3.0-or-later
#include "DriverTestFixture.h"

#include <QuorvantisLib/capture/CaptureWav.h>
#include <QuorvantisProduct/model/ProductError.h>

#include <tests/support/FakeTranscriptionProvider.h>

#include <QDir>
#include <QPromise>

namespace {

// Takes a saved recording through a retry: the driver first decides whether to admit it, then runs
// a recognizer on the saved audio, checks that nothing changed meanwhile, and finally replaces the
// text and writes the Library. Most steps are reached with a recognizer that the test holds:
// heldRetry starts it, the test acts while it waits, answer() lets it go and outcomeOf reads the
// end. Other tests use a fake provider in its place to check sessions, cancellation and provider
// errors. Refusals are compared by their full message, so these constants have to match the
// driver's wording exactly.
const QString kRetryBusy = QStringLiteral("Wait for recording, Library work or the account operation to finish.");
const QString kRetryUnavailable = QStringLiteral("Retry transcription is available for saved failed or interrupted recordings.");
const QString kNotFound = QStringLiteral("The recording is not in this Library.");
const QString kAudioUnavailable = QStringLiteral("The original saved audio is not available on this computer.");
const QString kChanged = QStringLiteral(
    "The recording changed. Refresh Library before trying again. Its existing audio and text were preserved.");
const QString kNoSpeech = QStringLiteral("No speech was recognized. The original audio and text were preserved.");
const QString kRetryUpdateBusy =
    QStringLiteral("Finish recording and wait for current work to complete before updating or quitting.");

// Both parameters are taken by value so that they live in the coroutine while it is suspended. If
// `released` has already finished, the text comes back without a hold.
QCoro::Task<QString> recognitionAfter(QFuture<void> released, QString text)
{
    const SharedTask<void> waited(released);
    co_await waited;
    co_return text;
}

// Saved recordings with canonical audio, and a recognizer the test holds and answers.
class TranscriptionRetryTest : public PublicEngineDriverTest {
protected:
    // Needed before the test body, since savedAudio writes its files into this folder.
    void SetUp() override { QDir().mkpath(audioFolder()); }

    // The header declares 24000 samples a second, one channel and 16 bits, or 48000 bytes a
    // second, so the default 4800 bytes are a tenth of a second of audio.
    QUrl savedAudio(const QString &id, qsizetype bytes = 4800)
    {
        const QString path = audioFolder() + QLatin1Char('/') + id + QStringLiteral(".wav");
        writeFile(path, wavHeader(quint64(bytes), 24000, 1, 16) + QByteArray(bytes, '\x11'));
        return QUrl::fromLocalFile(path);
    }

    // Also writes the audio file. Calling it again with the same id restores a file that an
    // earlier case removed or altered, which the loops below depend on.
    RecordingItem recording(const QString &id, std::optional<RecordingTranscriptionState> state, bool saved = true)
    {
        RecordingItem item = entry(id, state, saved);
        item.audioURL = savedAudio(id);
        return item;
    }

    // The recognizer notes the entry it was given before it starts to wait, so `recognized` tells
    // both that it was reached and with what. It captures the fixture and must not outlive it.
    PublicEngineDriver::Recognizer answering(const QString &text)
    {
        return [this, text](RecordingItem given, CancellationToken) {
            recognized.push_back(given);
            return recognitionAfter(release.future(), text);
        };
    }

    // Starts a retry of `id` whose recognizer waits for release; returns once it is waiting.
    SharedTask<void> heldRetry(PublicEngineDriver &driver, const QString &id, const QString &text = QStringLiteral("new words"),
                               TranscriptionRetryIntent intent = TranscriptionRetryIntent::recover,
                               OperationScope scope = {})
    {
        // A finished promise cannot be started again, so a loop that holds several retries puts a
        // new one into `release` for each round.
        release.start();
        SharedTask<void> retry(driver.recoverTranscription(id, intent, answering(text), scope));
        // `recognized` must be empty on entry, or this wait would end before the new recognizer is
        // reached. EXPECT is used because an ASSERT cannot return from a function that has a
        // result.
        EXPECT_TRUE(runUntil([&] { return !recognized.empty(); }));
        return retry;
    }

    // Only lets the recognizer go on. The retry ends later, once the test waits for it.
    void answer() { release.finish(); }

    // Waits for a retry that is already running and gives the text of its error; nullopt means
    // that it succeeded.
    static std::optional<QString> outcomeOf(const SharedTask<void> &retry)
    {
        return thrownDescription([&] { waitFor(retry.future()); });
    }

    // Copies of the entries that reached a recognizer, in the order of the calls.
    std::vector<RecordingItem> recognized;
    // Shared by the recognizers that `answering` makes, so one answer() releases whichever of them
    // are waiting.
    QPromise<void> release;
};

const QString kRetriedID = QStringLiteral("6F1C3F3E-8E43-4C55-9D0B-0C8D9B7A1E01");
const QString kOtherID = QStringLiteral("0A6B2E5C-1D2E-4F3A-8B9C-7D6E5F4A3B21");

TEST_F(TranscriptionRetryTest, AdmissionRefusesWhatCannotBeRetried)
{
    struct Case {
        const char *name;
        // Can change the entries before the driver receives them, or the driver itself.
        std::function<void(QList<RecordingItem> &, PublicEngineDriver &)> arrange;
        TranscriptionRetryIntent intent;
        QString refusal;
    };
    const auto recover = TranscriptionRetryIntent::recover;
    const auto retranscribe = TranscriptionRetryIntent::retranscribe;
    const auto state = [](RecordingTranscriptionState value) {
        return [value](QList<RecordingItem> &items, PublicEngineDriver &) { items[0].transcriptionState = value; };
    };
    const std::vector<Case> cases{
        {"inactive driver", [](auto &, PublicEngineDriver &driver) { driver.cancelBackgroundWork(); }, recover, kRetryBusy},
        {"busy engine",
         [this](auto &, PublicEngineDriver &driver) {
             // An engine that cannot start counts as busy, and the retry is refused with the same
             // message as for an inactive driver.
             installFakeEngine(driver, [](FakeRecordingEngine &engine) { engine.canStart = false; });
         },
         recover, kRetryBusy},
        {"another entry unsaved",
         [this](QList<RecordingItem> &items, auto &) { items << recording(kOtherID, RecordingTranscriptionState::complete, false); },
         recover, kRetryBusy},
        {"unknown id", [](QList<RecordingItem> &items, auto &) { items[0].id = kOtherID; }, recover, kNotFound},
        {"recover a pending entry", state(RecordingTranscriptionState::pending), recover, kRetryUnavailable},
        {"recover a complete entry", state(RecordingTranscriptionState::complete), recover, kRetryUnavailable},
        {"retranscribe a failed entry", state(RecordingTranscriptionState::failed), retranscribe, kRetryUnavailable},
        {"retranscribe without state or text",
         [](QList<RecordingItem> &items, auto &) {
             // Both have to go. An entry without a state that still has text may be retranscribed,
             // as the next test shows.
             items[0].transcriptionState = std::nullopt;
             items[0].segments.clear();
         },
         retranscribe, kRetryUnavailable},
        {"no audio", [](QList<RecordingItem> &items, auto &) { items[0].audioURL = std::nullopt; }, recover, kAudioUnavailable},
        {"missing audio file", [](QList<RecordingItem> &items, auto &) { QFile::remove(items[0].audioURL->toLocalFile()); },
         recover, kAudioUnavailable},
        {"audio outside the audio folder",
         [this](QList<RecordingItem> &items, auto &) {
             // The file is really there, so the refusal is about where it lies and not about
             // missing audio.
             writeFile(folder() + QStringLiteral("/outside.wav"), "RIFF");
             items[0].audioURL = QUrl::fromLocalFile(folder() + QStringLiteral("/outside.wav"));
         },
         recover, QStringLiteral("The pending audio deletion is outside this library's capture directory.")},
        {"a payload over thirty minutes",
         [](QList<RecordingItem> &items, auto &) {
             // Thirty minutes are 1800 s at 48000 bytes a second, or 86400000 bytes; the header
             // claims one two-byte sample more. Only 64 bytes of payload are written, which spares
             // the test a huge file.
             writeFile(items[0].audioURL->toLocalFile(), wavHeader(86'400'002, 24000, 1, 16) + QByteArray(64, '\0'));
         },
         recover, kAudioUnavailable},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        events.clear();
        recognized.clear();
        QList<RecordingItem> items{recording(kRetriedID, RecordingTranscriptionState::failed)};
        // The driver starts from an empty file, and the arranged entries go in through
        // replaceArchive. A state such as pending then reaches the admission check just as the
        // case set it.
        store({});
        const auto driver = makeDriver();
        test.arrange(items, *driver);
        waitForTask(driver->replaceArchive(items, {}));
        // Replacing the archive may send events of its own. After this, whatever is in the list
        // comes from the refused retry.
        events.clear();
        const QByteArray stored = fileBytes(file());

        EXPECT_EQ(outcome(driver->recoverTranscription(kRetriedID, test.intent, answering(QStringLiteral("new words")))),
                  test.refusal);

        // A refusal has to leave no trace: the recognizer is not reached, and the file, the
        // entries and the events stay as they were.
        EXPECT_TRUE(recognized.empty());
        EXPECT_EQ(fileBytes(file()), stored);
        EXPECT_EQ(driver->recordings(), items);
        EXPECT_TRUE(events.empty());
    }
}

TEST_F(TranscriptionRetryTest, RetranscribingAnEntryWithoutStateButWithTextIsAdmitted)
{
    store({recording(kRetriedID, std::nullopt)});
    const auto driver = makeDriver();
    release.start();
    // Released before the retry starts, because outcome() below waits for the whole retry and
    // nothing could answer it in the meantime.
    answer();

    EXPECT_EQ(outcome(driver->recoverTranscription(kRetriedID, TranscriptionRetryIntent::retranscribe,
                                                   answering(QStringLiteral("again")))),
              std::nullopt);
    EXPECT_EQ(driver->recordings().front().text(), QStringLiteral("again"));
    EXPECT_EQ(driver->recordings().front().transcriptionState, RecordingTranscriptionState::complete);
}

TEST_F(TranscriptionRetryTest, HostedModeIsNotRetriedLocally)
{
    store({recording(kRetriedID, RecordingTranscriptionState::failed)});
    int made = 0;
    const auto driver = makeDriver([&](const ProductPreferences &) {
        ++made;
        return std::make_shared<FakeTranscriptionProvider>();
    });
    ProductPreferences hosted;
    hosted.mode = TranscriptionMode::hosted;

    EXPECT_EQ(outcome(driver->retryTranscription(kRetriedID, hosted)), kRetryUnavailable);
    EXPECT_EQ(outcome(driver->retranscribe(kRetriedID, hosted)), kRetryUnavailable);
    // Hosted mode is refused before a provider is asked for, whichever of the two calls is used.
    EXPECT_EQ(made, 0);
}

TEST_F(TranscriptionRetryTest, TheLocalRecognizerFinishesTheSavedFileInAFreshSession)
{
    RecordingItem failed = recording(kRetriedID, RecordingTranscriptionState::failed);
    failed.duration = 2.5;
    store({failed});
    const auto provider = std::make_shared<FakeTranscriptionProvider>();
    // The session returns two texts. The entry ends up with the first, "spoken", and not with the
    // processed one.
    provider->prepareSession = [](FakeTranscriptionSession &session) { session.result = {QStringLiteral("spoken"), QStringLiteral("processed")}; };
    std::vector<ProductPreferences> requested;
    const auto driver = makeDriver([&](const ProductPreferences &preferences) {
        requested.push_back(preferences);
        return provider;
    });
    ProductPreferences preferences;
    preferences.language = QStringLiteral("de");
    // Switched on so that the test can see both turned off in the preferences the provider is made
    // from, while the language is passed on.
    preferences.autoPaste = true;
    preferences.ollamaEnabled = true;

    EXPECT_EQ(outcome(driver->retryTranscription(kRetriedID, preferences)), std::nullopt);

    ASSERT_EQ(requested.size(), 1);
    EXPECT_FALSE(requested[0].autoPaste);
    EXPECT_FALSE(requested[0].ollamaEnabled);
    EXPECT_EQ(requested[0].language, QStringLiteral("de"));
    EXPECT_EQ(provider->lastConfiguration, (RecordingProviderSessionConfiguration{kRetriedID, QStringLiteral("de")}));
    // The session is cancelled after it finishes even when all went well, so a provider must
    // accept a cancel after a finish.
    EXPECT_EQ(provider->lastSession->calls(), (QStringList{QStringLiteral("finish"), QStringLiteral("cancel")}));
    EXPECT_EQ(provider->lastSession->request(),
              (RecordingTranscriptionRequest{kRetriedID, *failed.audioURL, std::chrono::duration<double>(2.5), QStringLiteral("de")}));
    EXPECT_EQ(driver->recordings().front().text(), QStringLiteral("spoken"));
}

TEST_F(TranscriptionRetryTest, ACancelledRetryCancelsItsSessionAtOnce)
{
    store({recording(kRetriedID, RecordingTranscriptionState::failed)});
    const auto provider = std::make_shared<FakeTranscriptionProvider>();
    // The session holds its answer, so the retry is still in recognition when it is cancelled.
    provider->prepareSession = [](FakeTranscriptionSession &session) { session.hold(); };
    const auto driver = makeDriver([&](const ProductPreferences &) { return provider; });
    const QByteArray stored = fileBytes(file());
    CancellationSource source;

    const SharedTask<void> retry(driver->retryTranscription(kRetriedID, ProductPreferences(), {}, source.token()));
    // The session is checked for null first: it does not exist until the retry has asked the
    // provider for one.
    ASSERT_TRUE(runUntil([&] { return provider->lastSession && provider->lastSession->count(QStringLiteral("finish")) == 1; }));
    source.cancel();

    // Checked without a wait in between, so the cancel must reach the session inside
    // source.cancel() itself.
    EXPECT_EQ(provider->lastSession->calls(), (QStringList{QStringLiteral("finish"), QStringLiteral("cancel")}));
    // The session is still holding its answer; letting it go allows the retry to end, and it must
    // end as cancelled although an answer is now there.
    provider->lastSession->release();
    EXPECT_THROW(waitFor(retry.future()), CancellationError);
    EXPECT_EQ(fileBytes(file()), stored);
    EXPECT_TRUE(driver->isReadyForApplicationTermination());
}

TEST_F(TranscriptionRetryTest, ProviderFailuresPassThroughUnchanged)
{
    struct Case {
        const char *name;
        std::function<void(FakeTranscriptionProvider &)> arrange;
        QString failure;
        // False when the provider refused to make a session, since there is then nothing to
        // cancel.
        bool sessionCancelled;
    };
    const std::vector<Case> cases{
        {"no session", [](FakeTranscriptionProvider &provider) { provider.refusal = QStringLiteral("No model."); },
         QStringLiteral("No model."), false},
        {"transcription fails",
         [](FakeTranscriptionProvider &provider) {
             provider.prepareSession = [](FakeTranscriptionSession &session) { session.error = QStringLiteral("Recognizer crashed."); };
         },
         QStringLiteral("Recognizer crashed."), true},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        store({recording(kRetriedID, RecordingTranscriptionState::failed)});
        const auto provider = std::make_shared<FakeTranscriptionProvider>();
        test.arrange(*provider);
        const auto driver = makeDriver([&](const ProductPreferences &) { return provider; });

        EXPECT_EQ(outcome(driver->retryTranscription(kRetriedID, ProductPreferences())), test.failure);
        // The null check covers the refused session: the left side becomes false and matches the
        // expectation.
        EXPECT_EQ(provider->lastSession && provider->lastSession->count(QStringLiteral("cancel")) == 1, test.sessionCancelled);
        EXPECT_TRUE(driver->isReadyForApplicationTermination());
    }

    // Here the error comes from making the provider, before there is any session. The entry is the
    // one that the last round of the loop stored.
    const auto driver = makeDriver([](const ProductPreferences &) -> std::shared_ptr<RecordingTranscriptionProvider> {
        throw ProductError(QStringLiteral("Choose a model."));
    });
    EXPECT_EQ(outcome(driver->retryTranscription(kRetriedID, ProductPreferences())), QStringLiteral("Choose a model."));
}

TEST_F(TranscriptionRetryTest, AnythingChangedDuringRecognitionEndsInChangedAndWritesNothing)
{
    struct Case {
        const char *name;
        std::function<void(PublicEngineDriver &, const RecordingItem &)> change;
    };
    const std::vector<Case> cases{
        {"driver deactivated", [](PublicEngineDriver &driver, auto &) { driver.cancelBackgroundWork(); }},
        {"driver restarted",
         [](PublicEngineDriver &driver, auto &) {
             // The driver is stopped and then given preferences again while the recognizer waits.
             // A retry begun before the stop must not write afterwards, even if the driver is back
             // at work.
             driver.cancelBackgroundWork();
             driver.updatePreferences(ProductPreferences());
         }},
        {"id marked deleted", [](PublicEngineDriver &driver, auto &) { driver.suppressHostedEnhancement(kRetriedID); }},
        {"entry edited", [](PublicEngineDriver &driver, auto &) { driver.applyEnhancement(kRetriedID, QStringLiteral("cleaned")); }},
        {"audio removed", [](auto &, const RecordingItem &item) { QFile::remove(item.audioURL->toLocalFile()); }},
        {"audio bytes changed at the same length",
         [](auto &, const RecordingItem &item) {
             QByteArray bytes = fileBytes(item.audioURL->toLocalFile());
             // One byte differs and the length stays the same, so comparing file sizes would not
             // notice the change.
             bytes[100] = '\x12';
             writeFile(item.audioURL->toLocalFile(), bytes);
         }},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        recognized.clear();
        // The previous round finished the old promise, and a recognizer waiting on that one would
        // not be held.
        release = QPromise<void>();
        const RecordingItem item = recording(kRetriedID, RecordingTranscriptionState::complete);
        store({item});
        const auto driver = makeDriver();
        const QByteArray stored = fileBytes(file());
        const SharedTask<void> retry = heldRetry(*driver, kRetriedID, QStringLiteral("new words"), TranscriptionRetryIntent::retranscribe);

        test.change(*driver, item);
        // Taken after the change, because an edited entry is written to the file by the edit
        // itself. Comparing with this copy shows what the retry alone wrote.
        const QByteArray before = fileBytes(file());
        answer();

        EXPECT_EQ(outcomeOf(retry), kChanged);
        EXPECT_EQ(fileBytes(file()), before);
        // Only the edit may alter the file; after the other changes it must still equal what was
        // stored at the start. std::string makes this a comparison of text and not of pointers.
        if (std::string(test.name) != "entry edited") {
            EXPECT_EQ(fileBytes(file()), stored);
        }
    }
}

TEST_F(TranscriptionRetryTest, TheNewTextReplacesTheTranscriptAndKeepsTheOldOne)
{
    struct Case {
        const char *name;
        QString oldText;
        std::optional<QStringList> oldPrevious;
        QString newText;
        std::optional<QStringList> previous;
    };
    // The old text goes to the end of the earlier ones, so "oldest" is followed by "first words".
    // It is kept only if it is not empty and differs from the new text. New text is stored with
    // its surrounding white space.
    const std::vector<Case> cases{
        {"different text", QStringLiteral("first words"), std::nullopt, QStringLiteral("  new words \n"),
         QStringList{QStringLiteral("first words")}},
        {"appended to earlier ones", QStringLiteral("first words"), QStringList{QStringLiteral("oldest")}, QStringLiteral("new"),
         QStringList{QStringLiteral("oldest"), QStringLiteral("first words")}},
        {"same text", QStringLiteral("same"), std::nullopt, QStringLiteral("same"), std::nullopt},
        {"no old text", QString(), std::nullopt, QStringLiteral("new"), std::nullopt},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        events.clear();
        recognized.clear();
        release = QPromise<void>();
        RecordingItem item = recording(kRetriedID, RecordingTranscriptionState::interrupted);
        item.segments = test.oldText.isEmpty() ? QList<TranscriptSegment>{}
                                               : QList<TranscriptSegment>{TranscriptSegment{QUuid::createUuid(), 0, test.oldText}};
        item.previousTranscripts = test.oldPrevious;
        // The raw text and origin are set to show that they survive the retry, and the limit to
        // show that it is cleared.
        item.rawText = QStringLiteral("raw");
        item.originStation = QStringLiteral("studio");
        item.originDeviceID = QUuid::createUuid();
        item.hostedTranscriptLimit = 1800;
        const RecordingItem other = recording(kOtherID, RecordingTranscriptionState::complete);
        // The retried entry is placed second, so the comparison below also proves that it keeps
        // its position and that its neighbour is untouched.
        store({other, item});
        const auto driver = makeDriver();
        // For this interrupted entry the enhancement waits and does not change the text. The retry
        // must drop it, as otherwise a cleaned version of the old words would still be waiting for
        // the new transcript.
        driver->applyEnhancement(kRetriedID, QStringLiteral("cleaned"));
        ASSERT_TRUE(driver->pendingEnhancements().contains(kRetriedID));
        const OperationScope scope{.retry = OperationScope::Context{QUuid::createUuid(), 3}};
        const SharedTask<void> retry = heldRetry(*driver, kRetriedID, test.newText, TranscriptionRetryIntent::recover, scope);
        // The recognizer receives the entry as it was stored, before the retry alters anything.
        EXPECT_EQ(recognized.front(), item);
        answer();

        EXPECT_EQ(outcomeOf(retry), std::nullopt);

        RecordingItem expected = item;
        // Copied from the result because the test cannot know the id of the new segment. Its text,
        // start and number are checked separately below.
        expected.segments = driver->recordings()[1].segments;
        expected.transcriptionState = RecordingTranscriptionState::complete;
        expected.hostedTranscriptLimit = std::nullopt;
        expected.previousTranscripts = test.previous;
        EXPECT_EQ(driver->recordings(), (QList<RecordingItem>{other, expected}));
        ASSERT_EQ(expected.segments.size(), 1);
        EXPECT_EQ(expected.segments.front().text, test.newText);
        EXPECT_EQ(expected.segments.front().start, 0);
        EXPECT_EQ(LibraryArchive::read(folder())->recordings, driver->recordings());
        EXPECT_FALSE(driver->pendingEnhancements().contains(kRetriedID));
        ASSERT_EQ(eventKinds(), QStringList{QStringLiteral("library")});
        // The scope passed to the retry comes back on its library event, which lets a caller match
        // the two.
        EXPECT_EQ(events.front().scope, scope);
        EXPECT_TRUE(driver->isReadyForApplicationTermination());
    }
}

TEST_F(TranscriptionRetryTest, OnlyWhiteSpaceIsNoSpeech)
{
    store({recording(kRetriedID, RecordingTranscriptionState::failed)});
    const auto driver = makeDriver();
    const QByteArray stored = fileBytes(file());
    // Includes U+3000, the ideographic space, so a check for ASCII white space alone would take
    // this for speech.
    const SharedTask<void> retry = heldRetry(*driver, kRetriedID, QStringLiteral(" \n\t\u3000\n "));
    answer();

    EXPECT_EQ(outcomeOf(retry), kNoSpeech);
    EXPECT_EQ(fileBytes(file()), stored);
    EXPECT_TRUE(events.empty());
}

TEST_F(TranscriptionRetryTest, TheNewTextIsInMemoryAtOnceAndTheRetryEndsOnceWritten)
{
    store({recording(kRetriedID, RecordingTranscriptionState::failed)});
    const auto driver = makeDriver();
    const SharedTask<void> retry = heldRetry(*driver, kRetriedID, QStringLiteral("new words"));
    // Placed while the recognizer still waits, so that the write which follows the answer is the
    // one held back.
    const std::unique_ptr<LibraryWritesHold> hold = holdLibraryWrites(*driver);

    answer();
    ASSERT_TRUE(runUntil([&] { return driver->recordings().front().text() == QStringLiteral("new words"); }));

    EXPECT_EQ(driver->recordings().front().transcriptionState, RecordingTranscriptionState::complete);
    // The text is already in memory, but neither the end of the retry nor its event may come
    // before the file holds it.
    EXPECT_FALSE(retry.isFinished());
    EXPECT_TRUE(events.empty());

    hold->release();
    EXPECT_EQ(outcomeOf(retry), std::nullopt);
    EXPECT_EQ(LibraryArchive::read(folder())->recordings, driver->recordings());
    EXPECT_EQ(eventKinds(), QStringList{QStringLiteral("library")});
}

TEST_F(TranscriptionRetryTest, AFailedWriteLeavesTheLibraryAsItWas)
{
    store({recording(kRetriedID, RecordingTranscriptionState::failed)});
    const auto driver = makeDriver();
    const QList<RecordingItem> before = driver->recordings();
    const SharedTask<void> retry = heldRetry(*driver, kRetriedID);
    // Blocked only now, because the retry has to be admitted and waiting before the write can
    // fail.
    blockWrites();
    answer();

    // Any error will do; the wording of a failed write is not fixed here.
    EXPECT_NE(outcomeOf(retry), std::nullopt);
    // New text reaches memory before it is written, so a failed write has to put the old entry
    // back.
    EXPECT_EQ(driver->recordings(), before);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(driver->isReadyForApplicationTermination());
}

TEST_F(TranscriptionRetryTest, ARunningRetryHoldsOffOtherLibraryWork)
{
    store({recording(kRetriedID, RecordingTranscriptionState::failed), recording(kOtherID, RecordingTranscriptionState::failed)});
    const auto driver = makeDriver();
    const SharedTask<void> retry = heldRetry(*driver, kRetriedID);

    // Another entry is refused as well: one running retry occupies the whole Library and not just
    // its own recording.
    EXPECT_EQ(outcome(driver->recoverTranscription(kOtherID, TranscriptionRetryIntent::recover, answering(QStringLiteral("x")))),
              kRetryBusy);
    EXPECT_EQ(outcome(driver->refresh()), kRetryBusy);
    EXPECT_EQ(outcome(driver->rename(kOtherID, QStringLiteral("New"))), kRetryBusy);
    // Deleting and discarding are refused with the message about updating or quitting, unlike the
    // refresh and rename above.
    EXPECT_EQ(outcome(driver->deleteRecording(kOtherID)), kRetryUpdateBusy);
    EXPECT_EQ(outcome(driver->discard()), kRetryUpdateBusy);
    EXPECT_EQ(outcome(driver->completeHostedDeletion(kOtherID, driver->capturedAudioURL(kOtherID))), kRetryUpdateBusy);
    // The error comes out of the call itself, so it is caught around the call and no task is
    // awaited.
    EXPECT_EQ(thrownDescription([&] { driver->replaceArchive({}, {}); }),
              QStringLiteral("An unsaved transcript is still held on this computer. Resolve it before replacing the Library."));
    EXPECT_FALSE(driver->isReadyForApplicationTermination());
    // Still the first retry alone: the refused one did not get as far as its recognizer.
    EXPECT_EQ(recognized.size(), 1);

    answer();
    EXPECT_EQ(outcomeOf(retry), std::nullopt);
    EXPECT_TRUE(driver->isReadyForApplicationTermination());
    // The same rename was refused above. That it succeeds now shows that the finished retry has
    // freed the Library.
    EXPECT_EQ(outcome(driver->rename(kOtherID, QStringLiteral("New"))), std::nullopt);
}

TEST_F(TranscriptionRetryTest, CapturedAudioIsTheFirstEntrysAudio)
{
    RecordingItem withoutAudio = entry(kOtherID, RecordingTranscriptionState::complete);
    store({recording(kRetriedID, RecordingTranscriptionState::failed), withoutAudio});
    const auto driver = makeDriver();

    EXPECT_EQ(driver->capturedAudioURL(kRetriedID), driver->recordings().front().audioURL);
    // An entry without audio and an unknown id both give nullopt, so a caller cannot tell them
    // apart by this value.
    EXPECT_EQ(driver->capturedAudioURL(kOtherID), std::nullopt);
    EXPECT_EQ(driver->capturedAudioURL(QStringLiteral("unknown")), std::nullopt);
}

} // namespace
