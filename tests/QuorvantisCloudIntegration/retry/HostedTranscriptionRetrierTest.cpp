// SPDX-License-Identifier: GPL-3.0-or-later
// The retrier around its run: the journal it loads, the applied result it records, and what a
// cancelled or failed retry leaves behind.
#include "HostedTranscriptionRetrierFixture.h"

#include <QuorvantisFoundation/Json.h>
#include <QuorvantisProduct/model/ProductUpdateSafety.h>

#include <tests/QuorvantisCloudIntegration/stream/HostedStreamingFixture.h>
#include <tests/support/HostedStreamingParts.h>

#include <QPromise>

namespace hosted_transcription_retrier_test {

using namespace std::chrono_literals;
using Kind = TranscriptionRetryError::Kind;
using PendingResult = HostedTranscriptionRetrier::PendingResult;

// The tests put a journal on disk, build a ScriptedRetrier over it, and drive recognize and
// markApplied with a scripted run step in place of the real retry. They then compare three things:
// the retrier's entries and pending result, the bytes in the journal file, and the requests the
// hosted double received. Both calls return tasks that move on only while settle runs the
// scheduler and the event loop, so a test starts a task, settles, and then reads its outcome.
// Virtual time stands still unless a test advances it.
const QString kAppliedRevision = QString(64, u'7');

class HostedTranscriptionRetrierTest : public HostedTranscriptionRetrierFixture {
protected:
    HostedTranscriptionRetrierTest()
    {
        // The journal has to be on disk before makeRetrier, because the retrier loads it while it
        // is constructed.
        journalOnDisk({{QLatin1String(recordingId), entry()}});
        retrier = makeRetrier();
        // Started but never given a result, so futures taken from it stay unfinished until the
        // promise is destroyed.
        heldCredential->start();
    }

    // The session's connection ends once its credential can no longer come.
    void TearDown() override
    {
        // Destroying an unfinished QPromise cancels and finishes its future, which releases a
        // session still waiting for the credential. This has to come before the wait below, since
        // such a session could not end otherwise.
        heldCredential.reset();
        if (session) {
            EXPECT_TRUE(settle([&] { return !HostedStreamingSessionAccess::hasRunningTask(*session); }));
        }
    }

    // Runs the scheduler's posted work and the event loop until `predicate` holds.
    bool settle(const std::function<bool()> &predicate, std::chrono::milliseconds timeout = 5s)
    {
        // Posted work runs before each check, so the predicate sees its effects. Time is not
        // advanced here, so a timer that is not yet due stays pending.
        return runUntil(
            [&] {
                scheduler.runPending();
                return predicate();
            },
            timeout);
    }

    // markApplied(id) run to its end; rethrows what it threw.
    void markApplied(const QString &id)
    {
        const SharedTask<void> marking(retrier->markApplied(id));
        ASSERT_TRUE(settle([&] { return marking.isFinished(); }));
        // Returns at once, as the task has finished, but throws the exception the future holds,
        // which callers catch or rule out.
        marking.future().waitForFinished();
    }

    // The id is passed in upper case although the journal is keyed by recordingId as written, so
    // the tests that expect a DELETE also check that the two are matched regardless of case.
    SharedTask<QString> recognizing(CancellationToken cancellation)
    {
        RecordingItem item;
        item.id = QString::fromLatin1(recordingId).toUpper();
        return SharedTask<QString>(
            retrier->recognize(item, ProductPreferences(), TranscriptionRetryIntent::recover, std::move(cancellation)));
    }

    // A retry-mode session that waits for a credential that never comes, until it is cancelled.
    void makeWaitingSession()
    {
        // The lambda keeps its own copy of the future, so TearDown can destroy the promise while
        // the session still holds the lambda.
        HostedStreamingSession::Parts parts =
            hostedStreamingParts(scheduler, APIBase(hosted.apiBase()), QLatin1String(recordingId),
                                 [held = heldCredential->future()] { return hostedStreamingCredential(held, {}, nullptr); });
        parts.retryRecordingID = QLatin1String(recordingId);
        parts.retrySourceByteLength = 48'001;
        session = HostedStreamingSession::create(std::move(parts));
    }

    // While a job of the stream holds `job` the call goes on, however much time passes; once the
    // job gives its ticket back, the call ends.
    void expectEndsOnlyAfter(const QUuid &job, const SharedTask<QString> &task)
    {
        // Time moves in two steps with posted events delivered between them, so a timer armed in
        // answer to the first step can fall due in the second. A call that ended without regard to
        // the job would show up here.
        scheduler.advance(100ms);
        deliverPostedEvents();
        scheduler.advance(100ms);
        EXPECT_FALSE(task.isFinished());
        retrier->streamWork()->end(job);
        // Each check also moves time on by 10 ms, so the call may end on a timer as well as on an
        // event.
        EXPECT_TRUE(settle([&] {
            scheduler.advance(10ms);
            return task.isFinished();
        }));
    }

    // The test's recording's attempt as the service would answer it once finished.
    void acceptFinishedAttempt()
    {
        // The attempt is derived from the journaled entry, so that validate finds the two in
        // agreement and leaves evidence behind.
        QJsonObject attempt = attemptOf(entry(), QStringLiteral("completed"));
        attempt.insert(QStringLiteral("resultRevision"), kAppliedRevision);
        retrier->validate(envelopeOf(attempt), entry());
    }

    // Contains the attempt id, which recognizing never passes in, so a request counted on this
    // path shows that the retrier took the id from its journal.
    QByteArray deletePath() const
    {
        return "/api/v1/recordings/" + QByteArray(recordingId) + "/transcription-retries/" + QByteArray(attemptId);
    }

    std::unique_ptr<QPromise<HostedAccessCredential>> heldCredential = std::make_unique<QPromise<HostedAccessCredential>>();
    std::shared_ptr<HostedStreamingSession> session;
    // Declared last and therefore destroyed first, ahead of the session that a run may have handed
    // to setStream.
    std::unique_ptr<ScriptedRetrier> retrier;
};

TEST_F(HostedTranscriptionRetrierTest, AJournalThatCannotBeLoadedFailsTheConstructionAndIsLeftAsItIs)
{
    struct Row {
        const char *name;
        QByteArray document;
        std::optional<Kind> error; // none: the decoder's error
    };
    // The first document is an empty object padded to 1 + 1,999,999 + 1 = 2,000,001 bytes. It is
    // valid JSON, so only its size can get it refused. The second is small and well formed, but
    // its entry lacks required members.
    const Row rows[] = {
        {"2,000,001 bytes", "{" + QByteArray(1'999'999, ' ') + "}", Kind::unavailable},
        {"not an object of entries", R"({"6f9619ff-8b86-d011-b42d-00c04fc964ff":{"api":"x"}})", std::nullopt},
    };
    // The fixture's own retrier was already built from a good journal. Each row overwrites that
    // file and tries to build another retrier from it.
    for (const Row &row : rows) {
        QFile file(folder + QStringLiteral("/transcription-retries.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(row.document);
        file.close();
        if (row.error) {
            EXPECT_EQ(retryErrorOf([&] { makeRetrier(); }), row.error) << row.name;
        } else {
            EXPECT_THROW(makeRetrier(), JsonError) << row.name;
        }
        EXPECT_EQ(journalBytes(), row.document) << row.name;
    }
}

// Marking is given the id in upper case and still finds the entry. The pending result is used up
// by it, and a second journal object reads the file to show that disk and memory agree.
TEST_F(HostedTranscriptionRetrierTest, MarkingTheResultAppliedJournalsItsRevisionOnce)
{
    retrier->pendingResult() = PendingResult{QLatin1String(recordingId), QLatin1String(attemptId), kAppliedRevision};
    markApplied(QString::fromLatin1(recordingId).toUpper());
    EXPECT_EQ(retrier->pendingResult(), std::nullopt);
    EXPECT_EQ(retrier->entries().value(QLatin1String(recordingId)).appliedResultRevision, kAppliedRevision);
    EXPECT_EQ(TranscriptionRetryJournal(folder).load(), retrier->entries());
}

TEST_F(HostedTranscriptionRetrierTest, MarkingAResultThatIsNotTheCurrentOneWritesNothing)
{
    const QByteArray before = journalBytes();
    const TranscriptionRetryJournal::Entries entries = retrier->entries();
    struct Row {
        const char *name;
        std::optional<PendingResult> pending;
        QString id;
    };
    // Each row breaks one condition for marking: a result is pending, the id is plain UUID text
    // naming the pending recording, and that recording has an entry with the pending attempt.
    // QUuid would parse the braced id, so it is the text form that must be refused.
    const Row rows[] = {
        {"no pending result", std::nullopt, QLatin1String(recordingId)},
        {"another recording's id", PendingResult{QLatin1String(recordingId), QLatin1String(attemptId), kAppliedRevision},
         QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc96400")},
        {"an id that is no UUID", PendingResult{QLatin1String(recordingId), QLatin1String(attemptId), kAppliedRevision},
         QStringLiteral("{6f9619ff-8b86-d011-b42d-00c04fc964ff}")},
        {"an entry replaced by another attempt",
         PendingResult{QLatin1String(recordingId), QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-000000000000"), kAppliedRevision},
         QLatin1String(recordingId)},
        {"a recording without an entry",
         PendingResult{QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc96400"), QLatin1String(attemptId), kAppliedRevision},
         QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc96400")},
    };
    for (const Row &row : rows) {
        retrier->pendingResult() = row.pending;
        EXPECT_NO_THROW(markApplied(row.id)) << row.name;
        // A marking that does not apply must not use up the pending result, or the right call
        // could no longer record it.
        EXPECT_EQ(retrier->pendingResult(), row.pending) << row.name;
        EXPECT_EQ(retrier->entries(), entries) << row.name;
        EXPECT_EQ(journalBytes(), before) << row.name;
    }
}

TEST_F(HostedTranscriptionRetrierTest, AFailedWriteKeepsThePendingResultAndTheEntries)
{
    const QByteArray before = journalBytes();
    const TranscriptionRetryJournal::Entries entries = retrier->entries();
    const PendingResult pending{QLatin1String(recordingId), QLatin1String(attemptId), kAppliedRevision};
    retrier->pendingResult() = pending;
    // A file planted at the temporary name makes the write fail before the rename.
    QFile planted(folder + QStringLiteral("/.transcription-retry-PLANTED"));
    ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
    // With the suffix fixed, the writer's temporary name is .transcription-retry-PLANTED, exactly
    // the file that already exists.
    retrier->journal().writer().uniqueSuffix = [] { return QStringLiteral("PLANTED"); };

    EXPECT_EQ(retryErrorOf([&] { markApplied(QLatin1String(recordingId)); }), Kind::unavailable);
    EXPECT_EQ(retrier->pendingResult(), pending);
    // The entries in memory may change only once the write has succeeded; otherwise they would
    // claim a revision that the disk does not have.
    EXPECT_EQ(retrier->entries(), entries);
    EXPECT_EQ(journalBytes(), before);
}

TEST_F(HostedTranscriptionRetrierTest, AJournalWriteOnADiskThatDoesNotAnswerEndsAtItsLimitAndLandsLaterInOrder)
{
    const QByteArray before = journalBytes();
    const TranscriptionRetryJournal::Entries entries = retrier->entries();
    // The two results differ only in their revision, 64 ones against 64 sevens, which tells later
    // which write landed last.
    const PendingResult first{QLatin1String(recordingId), QLatin1String(attemptId), QString(64, u'1')};
    const PendingResult second{QLatin1String(recordingId), QLatin1String(attemptId), kAppliedRevision};
    // Keeps writes to the folder from completing until release() is called.
    HeldFolderWrites held(folder);

    retrier->pendingResult() = first;
    const SharedTask<void> given(retrier->markApplied(QLatin1String(recordingId)));
    // The limit is 10 seconds of virtual time: after 9 the call is still waiting, and the 1 second
    // added below ends it with the error.
    scheduler.advance(9s);
    deliverPostedEvents();
    EXPECT_FALSE(given.isFinished());
    EXPECT_EQ(journalBytes(), before);
    scheduler.advance(1s);
    ASSERT_TRUE(settle([&] { return given.isFinished(); }));
    EXPECT_EQ(productErrorOf([&] { given.future().waitForFinished(); }),
              "The Library's disk is not answering. Try again once it answers.");
    EXPECT_EQ(retrier->pendingResult(), first);
    EXPECT_EQ(retrier->entries(), entries);

    // The write given up on lands once the disk answers, before the one handed over after it.
    retrier->pendingResult() = second;
    // This marking is handed over while the first write is still stuck, so it has to queue behind
    // it.
    const SharedTask<void> awaited(retrier->markApplied(QLatin1String(recordingId)));
    deliverPostedEvents();
    EXPECT_FALSE(awaited.isFinished());
    held.release();
    // Time is not advanced here, so the second call cannot run into its own limit while the disk
    // catches up.
    ASSERT_TRUE(settle([&] { return awaited.isFinished(); }));
    EXPECT_NO_THROW(awaited.future().waitForFinished());
    EXPECT_EQ(retrier->pendingResult(), std::nullopt);
    EXPECT_EQ(retrier->entries().value(QLatin1String(recordingId)).appliedResultRevision, kAppliedRevision);
    // Had the first write landed last, the file would hold the ones while the entries hold the
    // sevens.
    EXPECT_EQ(TranscriptionRetryJournal(folder).load(), retrier->entries());
}

TEST_F(HostedTranscriptionRetrierTest, EveryRecognitionStartsWithoutAPendingResultOrEvidence)
{
    retrier->pendingResult() = PendingResult{QLatin1String(recordingId), QLatin1String(attemptId), kAppliedRevision};
    acceptFinishedAttempt();
    ASSERT_TRUE(retrier->evidence());
    bool clearedAtStart = false;
    // A coroutine lambda's captures live in the closure, not in the coroutine's frame. The closure
    // stored in run must therefore stay in place until the recognition has ended.
    retrier->run = [this, &clearedAtStart](CancellationToken) -> QCoro::Task<QString> {
        // Read inside the run, which shows that the old state is cleared before the work starts
        // and not merely by the time it ends.
        clearedAtStart = !retrier->pendingResult() && !retrier->evidence();
        co_return QStringLiteral("Transcribed again.");
    };
    const SharedTask<QString> task = recognizing({});
    ASSERT_TRUE(settle([&] { return task.isFinished(); }));
    EXPECT_EQ(cloudOutcomeOf(task).value, QStringLiteral("Transcribed again."));
    EXPECT_TRUE(clearedAtStart);
    EXPECT_TRUE(hosted.server().requests().isEmpty());
}

TEST_F(HostedTranscriptionRetrierTest, CancellingWhileTheAudioStreamsCancelsTheAttemptAndWaitsForTheStreamsJobs)
{
    makeWaitingSession();
    // An open job stands for work of the stream that outlives the cancellation.
    const QUuid job = retrier->streamWork()->begin();
    bool streaming = false;
    retrier->run = [this, &streaming](CancellationToken cancellation) -> QCoro::Task<QString> {
        retrier->setStream(session);
        streaming = true;
        // The sleep lasts far longer than the virtual time this test lets pass, so only the
        // cancellation can end it.
        QCoro::Task<void> sending = scheduler.sleep(1h, cancellation);
        co_await std::move(sending);
        co_return QStringLiteral("never");
    };
    CancellationSource caller;
    const SharedTask<QString> task = recognizing(caller.token());
    // Cancelling earlier could reach the retrier before it has a stream to cancel.
    ASSERT_TRUE(settle([&] { return streaming; }));

    caller.cancel();
    // The DELETE arrives while the job is still open, so the attempt is cancelled without waiting
    // for the stream's jobs; only the end of the call waits for them.
    ASSERT_TRUE(settle([&] { return hosted.server().count("DELETE", deletePath()) == 1; }));
    EXPECT_TRUE(HostedStreamingSessionAccess::hasOutcome(*session));
    expectEndsOnlyAfter(job, task);
    // The DELETE's 404 is not reported; the entry stays.
    EXPECT_TRUE(cloudOutcomeOf(task).errorAs<CancellationError>());
    EXPECT_TRUE(retrier->entries().contains(QLatin1String(recordingId)));
    EXPECT_EQ(hosted.server().find("DELETE", deletePath()).first().headers.value("authorization"), "Bearer " + token);
}

TEST_F(HostedTranscriptionRetrierTest, ACancellationJustAfterTheTextCameDiscardsItAndStillCancelsTheAttempt)
{
    CancellationSource caller;
    // The run ignores its token and cancels the caller just before returning, so the text and the
    // cancellation are both there when the run ends.
    retrier->run = [&caller](CancellationToken) -> QCoro::Task<QString> {
        caller.cancel();
        co_return QStringLiteral("Too late.");
    };
    // The DELETE fails with a 500, yet the call must still end as cancelled and not with the
    // server's error.
    hosted.server().fault("DELETE", deletePath(), HttpFaults::errorStatus(500, "BROKEN", HttpFault::ErrorShape::flat));
    const SharedTask<QString> task = recognizing(caller.token());
    ASSERT_TRUE(settle([&] { return task.isFinished(); }));
    EXPECT_TRUE(cloudOutcomeOf(task).errorAs<CancellationError>());
    // Exactly one request: the failed DELETE is not sent again.
    EXPECT_EQ(hosted.server().count("DELETE", deletePath()), 1);
}

TEST_F(HostedTranscriptionRetrierTest, AFailedRunWaitsForTheStreamsJobsAndPassesItsErrorOn)
{
    const QUuid job = retrier->streamWork()->begin();
    retrier->run = [](CancellationToken) -> QCoro::Task<QString> {
        throw TranscriptionRetryError(Kind::changed);
        // Never reached, but without a co_return the lambda would be an ordinary function that
        // throws when it is called, not a coroutine whose task carries the error.
        co_return QString();
    };
    const SharedTask<QString> task = recognizing({});
    expectEndsOnlyAfter(job, task);
    EXPECT_EQ(cloudOutcomeOf(task).errorAs<TranscriptionRetryError>(), TranscriptionRetryError(Kind::changed));
    // A failure is not a cancellation: no DELETE goes out, although the recording has a journaled
    // attempt.
    EXPECT_TRUE(hosted.server().requests().isEmpty());
}

TEST_F(HostedTranscriptionRetrierTest, ARecordingWithoutAJournaledAttemptSendsNoCancelRequest)
{
    // The run reports the cancellation itself; the token passed to recognize is a default one. The
    // co_return after the throw again makes the lambda a coroutine.
    retrier->run = [](CancellationToken) -> QCoro::Task<QString> { throw CancellationError(); co_return QString(); };
    RecordingItem other;
    other.id = QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc96400");
    const SharedTask<QString> task(retrier->recognize(other, ProductPreferences(), TranscriptionRetryIntent::retranscribe, {}));
    ASSERT_TRUE(settle([&] { return task.isFinished(); }));
    EXPECT_TRUE(cloudOutcomeOf(task).errorAs<CancellationError>());
    EXPECT_TRUE(hosted.server().requests().isEmpty());
}

} // namespace hosted_transcription_retrier_test
