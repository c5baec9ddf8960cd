// SPDX-License-Identifier: GPL-3.0-or-later
// Retries and re-transcriptions of saved recordings in hosted mode: a real `core` keeps the Library,
// the hosted double transcribes the saved audio again.
#include "HostedRecordingDriverFixture.h"

#include <QuorvantisCloudIntegration/retry/TranscriptionRetryJournal.h>

#include <tests/QuorvantisCloudIntegration/retry/RetryVirtualTime.h>

#include <QFile>

#include <unistd.h>

namespace hosted_transcription_retry_test {

using Access = HostedRecordingDriverAccess;

// Compared whole with how a refused call ends, so a change to the driver's wording fails these
// tests.
const QString kBusy = QStringLiteral("Wait for recording, Library work or the account operation to finish.");
const QString kChanged =
    QStringLiteral("The recording changed. Refresh Library before trying again. Its existing audio and text were preserved.");

// A test stores one recording through `driverOver`, runs a retry with `endingOfRetry`, then
// compares three records of the outcome: the text the core's Library holds, the entry in the retry
// journal on disk, and the attempts the hosted double admitted. A retry counts as applied only
// when the three agree.
class HostedTranscriptionRetryTest : public HostedRecordingDriverFixture {
protected:
    void SetUp() override
    {
        // The double caps a retry-mode stream as an allowance that fits the recording.
        hosted.stream.script.audioDurationMs = 3'600'000;
        hosted.server().observeAnswers([this](const HttpStandIn::Request &, int) { ++answered; });
    }

    // A driver over a Library of `stored` alone, with credentials that outlive every stream; the
    // events of its set-up are forgotten.
    std::shared_ptr<HostedRecordingDriver> driverOver(const RecordingItem &stored)
    {
        // The Library is written before the driver is made, and the core announces it once the
        // handler is in place. Clearing `events` last leaves only what the call under test causes,
        // which the tests expecting no Library event rely on.
        storeLibrary({stored});
        HostedRecordingDriver::Configuration made = configuration();
        made.tokenProvider = [this] { return credentialWith(QString::fromLatin1(token), ReferenceDate{1e9}); };
        auto driver = std::make_shared<HostedRecordingDriver>(std::move(made));
        driver->setOnEvent([this](const DriverEvent &event) { events.push_back(event); });
        coreSends(DriverEvent::library({stored}));
        events.clear();
        return driver;
    }

    // The starting point of a first retry: the state is failed and there are no segments, so text
    // found later must have come from the retry.
    RecordingItem failedRecording()
    {
        RecordingItem failed = savedRecording(QLatin1String(lowerId));
        failed.transcriptionState = RecordingTranscriptionState::failed;
        failed.segments.clear();
        return failed;
    }

    // The service's copy of `recording`, as long as its audio, with a transcription revision.
    void serviceHolds(const RecordingItem &recording)
    {
        // The copy is stored under the key form of the id, not the id as the recording spells it,
        // and its transcript equals the local text, so the two sides start in agreement.
        HostedRecordings::Recording remote;
        remote.id = HostedIdentifier::key(recording.id);
        remote.durationMs = 500;
        remote.transcript = recording.text();
        remote.transcriptionRevision = QString(64, u'1');
        hosted.recordings.store(remote);
    }

    static ProductPreferences hostedMode() { return preferencesWith(TranscriptionMode::hosted, false); }

    // How the call ended, its pauses passed on virtual time.
    QString endingOfRetry(const SharedTask<void> &running)
    {
        // A retry that never finishes comes back as the word "unfinished", so the test fails on a
        // plain mismatch of endings. `endingOf` is reached only once the task has finished.
        if (!runRetryUntil(scheduler, hosted, answered, [&] { return running.isFinished(); }))
            return QStringLiteral("unfinished");
        return endingOf(running);
    }
    // Wrapping the call in a SharedTask lets the loop poll `isFinished()` and still read the
    // ending from the same task afterwards.
    QString endingOfRetry(QCoro::Task<void> call) { return endingOfRetry(SharedTask<void>(std::move(call))); }

    // Asks the core itself and not the recorded events. It needs a Library with at least one
    // recording, which `driverOver` provides.
    QString libraryText() const { return core->recordings().first().text(); }

    // Opens a new journal over the folder on each call, so it shows what has reached the disk and
    // not what the driver remembers. Without an entry under the lower-case id the result is
    // nullopt.
    std::optional<TranscriptionRetryEntry> journaled() const
    {
        const TranscriptionRetryJournal::Entries entries = TranscriptionRetryJournal(folder).load();
        const auto found = entries.constFind(QLatin1String(lowerId));
        return found == entries.cend() ? std::nullopt : std::optional(*found);
    }

    // The revision of the result of the recording's one admitted attempt.
    std::optional<QString> resultRevision() const
    {
        // With no admission, or more than one, there is no single attempt to speak of and the
        // result is nullopt. Otherwise the attempt id is read from the admitted request body and
        // looked up in the double, which may still hold no result revision for it.
        const QList<QByteArray> admitted = hosted.retries.admissions(QLatin1String(lowerId));
        if (admitted.size() != 1)
            return std::nullopt;
        const QString attemptId =
            QJsonDocument::fromJson(admitted.first()).object().value(QStringLiteral("attemptId")).toString();
        const std::optional<HostedRetries::Attempt> attempt = hosted.retries.attempt(attemptId);
        return attempt ? attempt->resultRevision : std::nullopt;
    }

    // The Library events that carry `text` as the recording's.
    std::vector<std::pair<DriverEvent::Library, OperationScope>> librariesWith(const QString &text) const
    {
        std::vector<std::pair<DriverEvent::Library, OperationScope>> found;
        for (const auto &[library, scope] : sent<DriverEvent::Library>()) {
            // The emptiness check must come first, because `first()` needs an element. Only the
            // first recording is compared, which is enough for a Library of one.
            if (!library.recordings.isEmpty() && library.recordings.first().text() == text)
                found.emplace_back(library, scope);
        }
        return found;
    }

    // Each call makes a new operation id, so a test has to keep the scope it passed in to compare
    // it with the scope of an event.
    static OperationScope retryScope()
    {
        return OperationScope{.retry = OperationScope::Context{.operationId = QUuid::createUuid(), .generation = 3}};
    }

    // Raised by the observer set in `SetUp` for each answer of the double, and handed to
    // `runRetryUntil` together with the virtual clock.
    qsizetype answered = 0;
};

// Each case puts a new driver into one state that excludes a retry, then tries both entry points.
// A refusal must leave no trace: no request, no Library event, and the failed recording unchanged.
TEST_F(HostedTranscriptionRetryTest, ARefusedRetryIsBusyAndSendsNothing)
{
    struct Case {
        const char *name;
        std::function<void(HostedRecordingDriver &)> arrange;
    };
    const std::vector<Case> cases{
        {"a retired driver", [](HostedRecordingDriver &driver) { driver.cancelBackgroundWork(); }},
        {"another retry running", [](HostedRecordingDriver &driver) { Access::setTranscriptionRetryInProgress(driver, true); }},
        {"a refresh running", [](HostedRecordingDriver &driver) { Access::holdRefreshTask(driver); }},
        {"a deletion of another recording running",
         [](HostedRecordingDriver &driver) { Access::holdDeletionTask(driver, QStringLiteral("another")); }},
        {"a pending deletion of the recording, queued under its key",
         [](HostedRecordingDriver &driver) { Access::outbox(driver).deletions.insert(QLatin1String(lowerId), DeletionIntent{}); }},
    };
    const RecordingItem failed = failedRecording();
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        const auto driver = driverOver(failed);
        test.arrange(*driver);
        // The id goes in as `upperId` while the queued deletion of the last case sits under
        // `lowerId`, so that case is refused only if both spellings are matched to one recording.
        EXPECT_EQ(endingOfRetry(driver->retryTranscription(QLatin1String(upperId), hostedMode())), kBusy);
        EXPECT_EQ(endingOfRetry(driver->retranscribe(QLatin1String(lowerId), hostedMode())), kBusy);
        // The double is shared by all the cases and its request list is not reset, so a request
        // sent in one case also fails the cases after it.
        EXPECT_TRUE(hosted.server().requests().isEmpty());
        EXPECT_TRUE(sent<DriverEvent::Library>().empty());
        EXPECT_EQ(core->recordings(), QList<RecordingItem>{failed});
    }
}

// Follows one successful retry to its end: the text is in the Library, the attempt was admitted
// once, the journal names the applied result, and the driver is idle again.
TEST_F(HostedTranscriptionRetryTest, ARecoveredRecordingHoldsTheServicesTextOnceAndTheJournalItsApplication)
{
    const auto driver = driverOver(failedRecording());
    EXPECT_EQ(driver->transcriptionRetryEvidence(), std::nullopt);
    const OperationScope scope = retryScope();

    EXPECT_EQ(endingOfRetry(driver->retryTranscription(QLatin1String(lowerId), hostedMode(), scope)), QString());

    const QString serviceText = hosted.retries.script.transcript;
    EXPECT_EQ(libraryText(), serviceText);
    EXPECT_EQ(core->recordings().first().transcriptionState, RecordingTranscriptionState::complete);
    const auto stored = librariesWith(serviceText);
    // Storing the text twice would give two events here. The single one must also carry the scope
    // given to `retryTranscription`, so that its receiver can tie it to the operation.
    ASSERT_EQ(stored.size(), 1U);
    EXPECT_EQ(stored.front().second, scope);
    EXPECT_EQ(hosted.retries.admissions(QLatin1String(lowerId)).size(), 1);
    ASSERT_TRUE(journaled());
    // Needed before the comparison below: if the journal entry and the attempt both lacked a
    // revision, two empty optionals would compare equal and the check would pass for nothing.
    ASSERT_TRUE(resultRevision());
    EXPECT_EQ(journaled()->appliedResultRevision, resultRevision());
    EXPECT_TRUE(driver->terminationWork()->isIdle());
    EXPECT_TRUE(driver->isReadyForApplicationTermination());
    // The evidence stays the retrier's once the retry has ended.
    ASSERT_TRUE(driver->transcriptionRetryEvidence());
    EXPECT_EQ(driver->transcriptionRetryEvidence(), driver->transcriptionRetrier().evidence());
}

TEST_F(HostedTranscriptionRetryTest, ARetranscriptionStopsTheTitlePollAndKeepsTheOldText)
{
    const RecordingItem complete = savedRecording(QLatin1String(lowerId));
    serviceHolds(complete);
    const auto driver = driverOver(complete);
    // The saved event is what starts the title poll. The assertion after it makes sure a poll
    // exists, otherwise finding none later would prove nothing.
    coreSends(DriverEvent::saved(complete));
    ASSERT_TRUE(Access::titleRefresh(*driver).tasks().contains(QLatin1String(lowerId)));

    const SharedTask<void> running(driver->retranscribe(QLatin1String(lowerId), hostedMode()));
    // Checked before virtual time moves on, so the poll has to stop as the call begins and not
    // when the retry ends.
    EXPECT_TRUE(Access::titleRefresh(*driver).tasks().isEmpty());
    EXPECT_EQ(endingOfRetry(running), QString());

    EXPECT_EQ(libraryText(), hosted.retries.script.transcript);
    // A retranscription replaces the current text but does not lose it: the old text becomes the
    // one entry of `previousTranscripts`.
    EXPECT_EQ(core->recordings().first().previousTranscripts, QStringList{complete.text()});
}

// A transcript of white space only does not count as a result. The retry ends with the sentence
// about a changed recording, and the recording stays failed instead of becoming complete with
// nothing in it.
TEST_F(HostedTranscriptionRetryTest, ABlankServiceTranscriptLeavesTheLibraryAsItWas)
{
    hosted.retries.script.transcript = QStringLiteral(" \n");
    const RecordingItem failed = failedRecording();
    const auto driver = driverOver(failed);

    EXPECT_EQ(endingOfRetry(driver->retryTranscription(QLatin1String(lowerId), hostedMode())), kChanged);
    EXPECT_EQ(core->recordings(), QList<RecordingItem>{failed});
    EXPECT_TRUE(sent<DriverEvent::Library>().empty());
    EXPECT_TRUE(driver->terminationWork()->isIdle());
}

TEST_F(HostedTranscriptionRetryTest, WhileARetryRunsOtherWorkWaitsAndRetiringTheDriverCancelsIt)
{
    // The stream never gets its final answer, which holds the retry open in the middle for as long
    // as the test needs.
    hosted.stream.script.finalMoment = HostedStreamScript::Final::never;
    const RecordingItem failed = failedRecording();
    const auto driver = driverOver(failed);

    const SharedTask<void> running(driver->retryTranscription(QLatin1String(lowerId), hostedMode()));
    // Waits until the retrier has a stream, so the refusals and the cancellation below meet a
    // retry that is really under way.
    ASSERT_TRUE(runRetryUntil(scheduler, hosted, answered, [&] { return driver->transcriptionRetrier().stream() != nullptr; }));
    EXPECT_EQ(endingOf(driver->start(hostedMode())), kBusy);
    EXPECT_EQ(endingOf(driver->refresh()), kBusy);
    EXPECT_EQ(endingOf(driver->retranscribe(QLatin1String(lowerId), hostedMode())), kBusy);
    EXPECT_FALSE(driver->isReadyForApplicationTermination());

    // Retiring the driver must end the running call as cancelled, send the service exactly one
    // cancel for the attempt, and leave the Library untouched.
    driver->cancelBackgroundWork();
    EXPECT_EQ(endingOfRetry(running), QStringLiteral("cancelled"));
    EXPECT_EQ(core->recordings(), QList<RecordingItem>{failed});
    EXPECT_TRUE(sent<DriverEvent::Library>().empty());
    EXPECT_TRUE(driver->terminationWork()->isIdle());
    EXPECT_EQ(hosted.retries.cancels().size(), 1);
}

// Covers the gap between two writes: the text reaches the Library first, the journal's note of it
// second. When the second write fails, the next call must finish the job from the attempt already
// admitted.
TEST_F(HostedTranscriptionRetryTest, AnUnrecordedApplicationFailsAfterTheTextIsStoredAndTheNextRetryReadsTheSameAttempt)
{
    // File permissions do not stop the superuser from writing, so the journal write would succeed
    // and the failure under test would not happen.
    if (::geteuid() == 0)
        GTEST_SKIP() << "the superuser writes into any folder; the unprivileged pass covers this";
    const auto driver = driverOver(failedRecording());
    const QString serviceText = hosted.retries.script.transcript;
    // Once the Library holds the text, the journal can no longer be written.
    bool locked = false;
    // This handler replaces the one from `driverOver`, so it has to record the events itself. It
    // takes write permission from the folder at the first Library event that carries the service's
    // text, and `locked` keeps it from doing so again.
    driver->setOnEvent([&](const DriverEvent &event) {
        events.push_back(event);
        const auto *library = std::get_if<DriverEvent::Library>(&event.payload);
        if (!locked && library && library->recordings.first().text() == serviceText)
            locked = QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
    });

    const QString ending = endingOfRetry(driver->retryTranscription(QLatin1String(lowerId), hostedMode()));
    ASSERT_TRUE(locked);
    // Write permission has to return before the second call, which must be able to record the
    // application.
    ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // The sentence of the failed write is not fixed here. It is enough that the call ended in an
    // error and that the error is not a cancellation.
    EXPECT_FALSE(ending.isEmpty());
    EXPECT_NE(ending, QStringLiteral("cancelled"));
    EXPECT_EQ(libraryText(), serviceText);
    EXPECT_EQ(journaled()->appliedResultRevision, std::nullopt);
    EXPECT_TRUE(driver->terminationWork()->isIdle());

    EXPECT_EQ(endingOfRetry(driver->retranscribe(QLatin1String(lowerId), hostedMode())), QString());
    // Still one admission after two calls: the second reads the result of the first attempt
    // instead of asking for a new transcription, and now the journal holds its revision.
    EXPECT_EQ(hosted.retries.admissions(QLatin1String(lowerId)).size(), 1);
    EXPECT_EQ(journaled()->appliedResultRevision, resultRevision());
    EXPECT_EQ(libraryText(), serviceText);
}

}
