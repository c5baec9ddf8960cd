// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisProduct/capture/CapturePreservingProvider.h>

#include "ReportingTranscriptionFakes.h"

#include <QuorvantisFoundation/Cancellation.h>
#include <QuorvantisFoundation/SharedTask.h>
#include <QuorvantisProduct/model/ProductError.h>

#include <tests/QuorvantisProduct/JournalTestSupport.h>
#include <tests/support/EventLoop.h>
#include <tests/support/FakeScheduler.h>
#include <tests/support/TemporaryHome.h>
#include <tests/support/ThrownError.h>

#include <QPromise>

#include <gtest/gtest.h>

#include <thread>

namespace {

using TraceStage = LocalTimingTrace::Stage;
using TraceOutcome = LocalTimingTrace::Outcome;

// Runs a capture-preserving provider around fake transcription sessions, with a journal in a
// temporary home and retention hooks that record their calls. Making a session binds the journal
// before the inner provider is asked, and audio then goes to both. On finish the recording is
// retained and the journal retired before the inner transcription finishes, and validation
// follows. The tests arrange failures, cancellations and live states through the fixture's fields
// and then inspect the disk, the inner session, the trace and the recorded calls. Those fields
// must be set before the session is made.
const QString kCaptureID = QStringLiteral("6F1D2C3B-4A59-4E68-8B7A-9C0D1E2F3A4B");

// Calls build equal values, so a test can compare what arrived with a fresh request() instead of
// keeping the one it sent.
RecordingTranscriptionRequest request()
{
    return {.captureID = kCaptureID,
            .audioURL = QUrl::fromLocalFile(QStringLiteral("/tmp/capture.wav")),
            .duration = std::chrono::duration<double>(2.5),
            .language = QStringLiteral("en")};
}

// The default ID is the one request() uses, so the session and its finish speak of the same
// capture. A test passes another ID to have the journal refuse it.
RecordingProviderSessionConfiguration configuration(const QString &captureID = kCaptureID)
{
    return {.captureID = captureID, .language = QStringLiteral("en")};
}

QByteArray chunk(int index)
{
    // Each index has its own letter, 'A' for 0 and 'B' for 1, so a lost, repeated or swapped chunk
    // changes the joined bytes.
    return QByteArray(4800, char('A' + index));
}

struct Failure {
    QString captureID;
    bool cancelled;
    bool operator==(const Failure &) const = default;
};

// How finish() ended: the result, or the sentence of its error, or a cancellation.
struct Finished {
    std::optional<RecordingProviderResult> result;
    std::optional<QString> error;
    bool cancelled = false;
};

// Journal hooks under which every write of audio fails.
CaptureJournal::Hooks failingWrites()
{
    CaptureJournal::Hooks hooks;
    // The hook acts on writes, so preparing the journal still succeeds and the failure appears
    // after audio has been appended.
    hooks.beforeWrite = [] { throw ProductError::storage(); };
    return hooks;
}

// The hooks built here capture this and write into the fields below, so a session must not outlive
// the fixture. Tests hold their sessions as locals, which are gone before the fixture is
// destroyed.
class CapturePreservingProviderTest : public ::testing::Test {
public:
    // Waits until the journal is ready. The journal shares the fake scheduler whose clock is also
    // given to the provider. A provider copies the journal pointer when it is built, so call this
    // first.
    void prepareJournal(CaptureJournal::Hooks hooks = {})
    {
        CaptureJournal::PrepareRequest prepare{
            .libraryFolder = home.filePath(QStringLiteral("Library")),
            .originStation = std::nullopt,
            .originDeviceID = std::nullopt,
            .limits = {},
            .hooks = std::move(hooks),
            .onInterruptionSettled = {},
            .onFailure = {},
            .scheduler = &scheduler,
        };
        journal = waitFor(
            SharedTask<std::shared_ptr<CaptureJournal>>(CaptureJournal::prepare(std::move(prepare))).future());
    }

    CaptureRetention retention()
    {
        return {
            .retain = [this](RecordingTranscriptionRequest retained, ReferenceDate startedAt) -> QCoro::Task<void> {
                // Recorded before the hold and before any throw, so a set retainedRequest tells a
                // waiting test that retention has been entered.
                retainedRequest = retained;
                retainedStartedAt = startedAt;
                // Sampled in the middle of finish, when the tracker should be counting the work.
                // Without a tracker the optional is left as it was.
                if (tracker)
                    idleDuringFinish = tracker->isIdle();
                // Keeps finish suspended inside retention until the test finishes the promise,
                // which gives it a fixed moment to cancel. The promise must exist by then, as it
                // is dereferenced here.
                if (holdRetain) {
                    const SharedTask<void> released(retainRelease->future());
                    co_await released;
                }
                if (retainError)
                    throw UserFacingError(*retainError);
            },
            .validate = [this]() -> QCoro::Task<void> {
                ++validations;
                if (validateCancels)
                    throw CancellationError();
                // The co_return makes this lambda a coroutine. Without it the body would be an
                // ordinary function that ends without returning its Task.
                co_return;
            },
            .failed = [this](QString captureID, bool cancelled) -> QCoro::Task<void> {
                failures.push_back({captureID, cancelled});
                co_return;
            },
            .settleTranscriptionState = [this](LiveTranscriptionState state) -> QCoro::Task<void> {
                settled.push_back(state);
                co_return;
            },
        };
    }

    // Callers use the result as a temporary and keep just the session, so the session has to work
    // after the provider object is gone. The journal and tracker are taken as they stand at this
    // call.
    CapturePreservingProvider provider(std::shared_ptr<RecordingTranscriptionProvider> inner)
    {
        return CapturePreservingProvider({
            .provider = std::move(inner),
            .retention = retention(),
            .onTranscriptionState = [this](const LiveTranscriptionState &state) {
                // Live states can arrive on several threads at once, and push_back on a shared
                // vector needs the lock.
                const std::lock_guard lock(reportedMutex);
                reported.push_back(state);
            },
            .journal = journal,
            .backgroundWork = tracker,
            .clock = &scheduler.clock(),
        });
    }

    // A traced fake provider and its wrapped session.
    std::shared_ptr<RecordingTranscriptionSession> traced()
    {
        // Must be set before makeSession, which is when the fake provider creates its session.
        inner->makeFakeSession = [] { return std::make_shared<TracedFakeSession>(); };
        return provider(inner).makeSession(configuration(), {});
    }

    // The cast is unchecked, so it is valid only after traced() has made the latest session; a
    // plain fake session here would be undefined behaviour.
    TracedFakeSession &innerSession() const { return static_cast<TracedFakeSession &>(*inner->lastSession); }

    static Finished finish(const std::shared_ptr<RecordingTranscriptionSession> &session,
                           const std::function<void()> &whileRunning = {})
    {
        // The task is started before whileRunning is called and awaited after it, so the callback
        // can act while finish is suspended.
        const SharedTask<RecordingProviderResult> task(session->finish(request()));
        if (whileRunning)
            whileRunning();
        Finished finished;
        // Sorts the ending into one of the three fields. An exception of any other type passes
        // through to the test.
        try {
            finished.result = waitFor(task.future());
        } catch (const CancellationError &) {
            finished.cancelled = true;
        } catch (const UserFacingError &error) {
            finished.error = error.description();
        }
        return finished;
    }

    // False both for an absent journal and for a removed directory, so it proves removal only
    // where a journal was prepared.
    bool journalOnDisk() const { return journal && pathExists(journal->directory()); }

    // Members are destroyed in reverse order. With home and scheduler declared first, the journal
    // pointer is released before the folder and the scheduler it relies on.
    TemporaryHome home;
    FakeScheduler scheduler;
    std::shared_ptr<CaptureJournal> journal;
    std::shared_ptr<ProductWorkTracker> tracker = std::make_shared<ProductWorkTracker>();
    std::shared_ptr<FakeTranscriptionProvider> inner = std::make_shared<FakeTranscriptionProvider>();

    std::optional<QString> retainError;
    bool holdRetain = false;
    std::shared_ptr<QPromise<void>> retainRelease;
    bool validateCancels = false;

    std::optional<RecordingTranscriptionRequest> retainedRequest;
    std::optional<ReferenceDate> retainedStartedAt;
    std::optional<bool> idleDuringFinish;
    int validations = 0;
    std::vector<Failure> failures;
    std::vector<LiveTranscriptionState> settled;
    std::mutex reportedMutex;
    std::vector<LiveTranscriptionState> reported;
};

TEST_F(CapturePreservingProviderTest, FinishRetainsAndRetiresTheJournalBeforeTheInnerTranscription)
{
    for (const bool journaled : {true, false}) {
        SCOPED_TRACE(journaled ? "with a journal" : "without a journal");
        journal.reset();
        // Both rounds share one fixture, so this count starts again. The failures and settled
        // lists are not cleared, as they must stay empty throughout.
        validations = 0;
        if (journaled)
            prepareJournal();
        const auto session = traced();
        session->appendPCM(chunk(0));
        session->inputEnded();

        const Finished finished = finish(session);

        ASSERT_TRUE(finished.result);
        EXPECT_EQ(finished.result, (RecordingProviderResult{QStringLiteral("hello world"), std::nullopt}));
        EXPECT_EQ(innerSession().request(), request());
        EXPECT_EQ(retainedRequest, request());
        // The comparison is exact and relies on the fake clock standing still during the round.
        EXPECT_EQ(retainedStartedAt, ReferenceDate::fromDateTime(scheduler.clock().currentDateTime()));
        const auto &trace = *innerSession().trace;
        // The same four stages are expected in both rounds, so the journal stages are recorded
        // even when there is no journal.
        EXPECT_EQ(trace.stages(), (std::vector{TraceStage::retentionStarted, TraceStage::retentionFinished,
                                               TraceStage::journalSealed, TraceStage::journalRetired}));
        EXPECT_FALSE(trace.recordedAfterFinish());
        EXPECT_EQ(trace.flushes(), std::vector{TraceOutcome::finished});
        EXPECT_EQ(trace.delegations(), 1);
        EXPECT_EQ(validations, 1);
        EXPECT_TRUE(failures.empty());
        EXPECT_TRUE(settled.empty());
        EXPECT_EQ(innerSession().count(QStringLiteral("cancel")), 0);
        EXPECT_FALSE(journalOnDisk());
        // False was sampled inside retention, and the next line shows that the tracker is released
        // once finish has ended.
        EXPECT_EQ(idleDuringFinish, false);
        EXPECT_TRUE(tracker->isIdle());
    }
}

TEST_F(CapturePreservingProviderTest, WithoutATrackerFinishRunsTheSameSteps)
{
    // Cleared before provider() is called, because the provider takes its own copy of the pointer.
    tracker.reset();
    prepareJournal();
    const auto session = provider(inner).makeSession(configuration(), {});

    const Finished finished = finish(session);

    EXPECT_TRUE(finished.result);
    EXPECT_TRUE(retainedRequest);
    EXPECT_EQ(inner->lastSession->count(QStringLiteral("finish")), 1);
    EXPECT_FALSE(journalOnDisk());
}

TEST_F(CapturePreservingProviderTest, CancelInterruptsTheJournalThenTheInnerSessionAndFlushesTheTrace)
{
    prepareJournal();
    const auto session = traced();
    session->appendPCM(chunk(0));

    session->cancel();

    // The exact list also shows that cancelling does not finish the inner session.
    EXPECT_EQ(innerSession().calls(), (QStringList{QStringLiteral("append"), QStringLiteral("cancel")}));
    EXPECT_EQ(innerSession().trace->flushes(), std::vector{TraceOutcome::cancelled});
    // Waiting for the manifest lets the interruption settle before the lock and the folder are
    // checked. The audio stays on disk, and its lock must be free for another holder.
    EXPECT_TRUE(waitFor(journal->interruptedManifest()));
    EXPECT_TRUE(canLock(journal->directory() + QStringLiteral("/audio.pcm")));
    EXPECT_TRUE(journalOnDisk());
}

// Each way finish can fail: what stays on disk, what the inner session saw, what the driver is
// told and what reaches the engine.
TEST_F(CapturePreservingProviderTest, AFailedFinishKeepsWhatItMustAndReportsTheFailure)
{
    const QString providerError = QStringLiteral("The transcription service failed.");
    // One way to fail. arrange runs after the common reset and before the session is made, and the
    // remaining fields hold the expected outcome.
    struct Row {
        const char *name;
        std::function<void(CapturePreservingProviderTest &)> arrange;
        bool cancelDuringRetain = false;
        bool journalKept;
        bool innerFinished;
        bool cancelled;
        std::optional<QString> error;   // else a cancellation
    };
    // journalKept and innerFinished are opposites in each row, because the journal is retired
    // before the inner session finishes: a failure up to that point leaves the audio on disk, a
    // later one finds it gone. The third row swaps the prepared journal for one whose writes fail.
    const std::vector<Row> rows{
        {"retain throws", [](auto &test) { test.retainError = QStringLiteral("Saving failed."); },
         false, true, false, false, QStringLiteral("Saving failed.")},
        {"cancelled while retaining", [](auto &test) { test.holdRetain = true; },
         true, true, false, true, std::nullopt},
        {"the journal failed during the capture",
         [](auto &test) { test.journal.reset(); test.prepareJournal(failingWrites()); },
         false, true, false, false, ProductError::storage().description()},
        {"the inner finish throws",
         [providerError](auto &test) { test.inner->prepareSession = [providerError](auto &session) { session.error = providerError; }; },
         false, false, true, false, providerError},
        {"validate refuses", [](auto &test) { test.validateCancels = true; },
         false, false, true, true, std::nullopt},
    };

    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        CapturePreservingProviderTest &test = *this;
        // Everything a row may have changed is put back before arrange runs. The provider is
        // replaced as well, since the hook that makes the inner finish fail would otherwise carry
        // over to the next row.
        journal.reset();
        prepareJournal();
        retainError.reset();
        holdRetain = false;
        validateCancels = false;
        failures.clear();
        inner = std::make_shared<FakeTranscriptionProvider>();
        row.arrange(test);
        if (holdRetain) {
            retainRelease = std::make_shared<QPromise<void>>();
            retainRelease->start();
        }
        const auto session = traced();
        session->appendPCM(chunk(1));
        session->inputEnded();

        const Finished finished = finish(session, [&] {
            if (!row.cancelDuringRetain)
                return;
            // The order matters: wait until retention is entered, cancel while it is held, then
            // release it. Releasing first could let finish move on before the cancellation. A
            // failed ASSERT here leaves only the lambda.
            ASSERT_TRUE(runUntil([&] { return retainedRequest.has_value(); }));
            session->cancel();
            retainRelease->finish();
        });

        EXPECT_FALSE(finished.result);
        EXPECT_EQ(finished.error, row.error);
        // A row without an expected sentence is a cancellation, so exactly one of the two endings
        // is required.
        EXPECT_EQ(finished.cancelled, !row.error);
        EXPECT_EQ(journalOnDisk(), row.journalKept);
        EXPECT_EQ(innerSession().count(QStringLiteral("finish")), row.innerFinished ? 1 : 0);
        // At least one, because the test cancels the session itself in one row and the failing
        // finish may cancel it again.
        EXPECT_GE(innerSession().count(QStringLiteral("cancel")), 1);
        EXPECT_EQ(failures, (std::vector{Failure{kCaptureID, row.cancelled}}));
        EXPECT_EQ(innerSession().trace->flushes(),
                  std::vector{row.cancelled ? TraceOutcome::cancelled : TraceOutcome::failed});
        EXPECT_EQ(idleDuringFinish, false);
        EXPECT_TRUE(tracker->isIdle());
        // Otherwise the first row would leave its request behind, and the second row's wait would
        // end at once and cancel before retention had begun.
        retainedRequest.reset();
    }
}

TEST_F(CapturePreservingProviderTest, AJournalFailureStaysRecordedForTheDriver)
{
    prepareJournal(failingWrites());
    const auto session = provider(inner).makeSession(configuration(), {});
    session->appendPCM(chunk(0));

    // The ending is ignored here; what counts is that the failed journal stays on disk and is
    // still marked unresolved afterwards.
    finish(session);

    EXPECT_TRUE(journalOnDisk());
    EXPECT_TRUE(journal->isUnresolved());
}

TEST_F(CapturePreservingProviderTest, OnlyTheFirstTerminalLiveStateIsSettled)
{
    const auto reporting = std::make_shared<ReportingFakeProvider>();
    const auto session = provider(reporting).makeSession(configuration(), {});
    // Of these five, hostedLimit(1800) is the first that ends a capture. The available state
    // before it is passed over, and the billing issue after it comes too late to be settled.
    const std::vector<LiveTranscriptionState> states{
        LiveTranscriptionState::available(), LiveTranscriptionState::hostedLimit(1800),
        LiveTranscriptionState::unavailable(), LiveTranscriptionState::billingIssue(),
        LiveTranscriptionState::noSpeech()};
    std::thread providerThread([&] {
        for (const auto &state : states)
            reporting->report(state);
    });
    // Joining before finish makes sure the five states have arrived, and lets the test read the
    // list later without the lock.
    providerThread.join();

    EXPECT_TRUE(finish(session).result);

    EXPECT_EQ(reported, states);
    EXPECT_EQ(settled, std::vector{LiveTranscriptionState::hostedLimit(1800)});
}

TEST_F(CapturePreservingProviderTest, StatesThatNeverEndTheCaptureAreNeverSettled)
{
    const auto reporting = std::make_shared<ReportingFakeProvider>();
    const auto session = provider(reporting).makeSession(configuration(), {});
    // These states still reach the callback, three in all, but none of them ends the capture, so
    // finish has nothing to settle.
    for (const auto &state : {LiveTranscriptionState::available(), LiveTranscriptionState::unavailable(),
                              LiveTranscriptionState::noSpeech()})
        reporting->report(state);

    EXPECT_TRUE(finish(session).result);

    EXPECT_EQ(reported.size(), 3u);
    EXPECT_TRUE(settled.empty());
}

TEST_F(CapturePreservingProviderTest, StatesReportedDuringFinishLeaveOneClassification)
{
    const auto reporting = std::make_shared<ReportingFakeProvider>();
    // Holding the inner finish keeps the outer one open while the threads report.
    reporting->fake.prepareSession = [](FakeTranscriptionSession &fake) { fake.hold(); };
    const auto session = provider(reporting).makeSession(configuration(), {});

    const Finished finished = finish(session, [&] {
        // Once the inner finish has been called, retention is over, so the reports below arrive
        // late in the process.
        ASSERT_TRUE(runUntil([&] { return reporting->fake.lastSession->count(QStringLiteral("finish")) == 1; }));
        std::vector<std::thread> threads;
        // Threads 0 and 2 report limits of 60 and 62, threads 1 and 3 a billing issue. Four
        // threads with 200 reports each give the 800 expected below.
        for (int thread = 0; thread < 4; ++thread)
            threads.emplace_back([&, thread] {
                for (int index = 0; index < 200; ++index)
                    reporting->report(thread % 2 ? LiveTranscriptionState::billingIssue()
                                                 : LiveTranscriptionState::hostedLimit(60 + thread));
            });
        // The threads are joined before the release, so the reports all fall within the running
        // finish.
        for (auto &thread : threads)
            thread.join();
        reporting->fake.lastSession->release();
    });

    EXPECT_TRUE(finished.result);
    EXPECT_EQ(reported.size(), 800u);
    // Which thread comes first is not fixed, so the test asks for a single settled state that
    // stops the capture, not for a particular one.
    ASSERT_EQ(settled.size(), 1u);
    EXPECT_TRUE(settled.front().requiresCaptureStop());
}

TEST_F(CapturePreservingProviderTest, MakingASessionBindsTheJournalFirst)
{
    prepareJournal();
    // The ID is refused before the inner provider is asked, which is why no inner session exists
    // afterwards.
    EXPECT_THROW(provider(inner).makeSession(configuration(QStringLiteral("not-a-uuid")), {}), ProductError);
    EXPECT_FALSE(inner->lastSession);

    // The same journal is used again, so the refused ID must not have bound it. This time the
    // inner provider refuses after the binding, and the journal is expected to end as interrupted
    // under the valid capture ID.
    inner->refusal = QStringLiteral("No transcription is available.");
    const auto refused = thrownDescription([&] { provider(inner).makeSession(configuration(), {}); });
    EXPECT_EQ(refused, inner->refusal);
    const auto manifest = waitFor(journal->interruptedManifest());
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->captureID, kCaptureID);
}

TEST_F(CapturePreservingProviderTest, ChunksReachTheJournalAndThenTheInnerSessionInOrder)
{
    prepareJournal();
    const auto session = provider(inner).makeSession(configuration(), {});
    QByteArray captured;
    for (int index = 0; index < 10; ++index) {
        session->appendPCM(chunk(index));
        captured += chunk(index);
    }
    session->inputEnded();

    // The file is read only after the pending writes are done; earlier it could hold fewer than
    // the 48,000 bytes of the ten chunks.
    waitFor(journal->waitForPendingWrites());
    EXPECT_EQ(fileBytes(journal->directory() + QStringLiteral("/audio.pcm")), captured);
    EXPECT_EQ(inner->lastSession->appended(), captured);
    // The count shows that chunks are passed on one by one, which the joined bytes alone could not
    // prove.
    EXPECT_EQ(inner->lastSession->appendCalls(), 10);
    EXPECT_EQ(inner->lastSession->calls().last(), QStringLiteral("inputEnded"));
}

TEST_F(CapturePreservingProviderTest, AFailedJournalNeverHoldsBackAChunk)
{
    prepareJournal(failingWrites());
    const auto session = provider(inner).makeSession(configuration(), {});
    session->appendPCM(chunk(0));
    // Waiting here makes the second chunk meet a journal that has already failed, while the first
    // is appended before the failure is known. Both must reach the inner session in order.
    ASSERT_TRUE(runUntil([&] { return journal->isUnresolved(); }));

    session->appendPCM(chunk(1));
    session->inputEnded();

    EXPECT_EQ(inner->lastSession->appended(), chunk(0) + chunk(1));
    EXPECT_EQ(inner->lastSession->calls().last(), QStringLiteral("inputEnded"));
}

} // namespace
