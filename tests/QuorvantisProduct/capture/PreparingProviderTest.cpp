// SPDX-License-Identifier: GPL-3.0-or-later
// A provider whose checks are still running while the capture records: the audio reaches the made
// session whole and in order, a refusal ends the session with its sentence, a cancel does not
// wait for a slow check, and a check stuck past the limit (or a quit's shorter one) refuses the
// start.
#include <QuorvantisProduct/capture/PreparingProvider.h>
#include <QuorvantisProduct/capture/StartCheckGroup.h>
#include <QuorvantisProduct/capture/StorageProbe.h>

#include <QuorvantisFoundation/Cancellation.h>
#include <QuorvantisFoundation/UserFacingError.h>

#include <tests/support/EventLoop.h>
#include <tests/support/FakeScheduler.h>
#include <tests/support/FakeTranscriptionProvider.h>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <utility>
#include <vector>

namespace preparing_provider_test {

using namespace std::chrono_literals;

const QString kCaptureID = QStringLiteral("6F1D2C3B-4A59-4E68-8B7A-9C0D1E2F3A4B");
const QString kModelNotAnswering = QStringLiteral("The model's disk is not answering.");
// Files on storage that answers, standing for the model and the recognizer.
const QString kModelFile = QStringLiteral("/");
const QString kRecognizerFile = QStringLiteral("/tmp");

// Four bytes that say which chunk they are: any chunk lost, doubled or out of place shows.
QByteArray chunk(qint32 index)
{
    return QByteArray(reinterpret_cast<const char *>(&index), sizeof index);
}

// A preparation that blocks its worker until the test opens the gate, as a check on a slow disk
// does, then makes `made` or throws `refusal`.
struct GatedPreparation {
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    std::shared_ptr<FakeTranscriptionProvider> made = std::make_shared<FakeTranscriptionProvider>();
    std::optional<QString> refusal;

    // The checks, on files whose storage answers, with their limit kept on `scheduler`.
    PreparingProvider::Checks checks(Scheduler &scheduler)
    {
        const auto prepare = [opened = opened, made = made,
                              refusal = refusal]() -> std::shared_ptr<RecordingTranscriptionProvider> {
            if (opened.wait_for(10s) != std::future_status::ready)
                throw UserFacingError(QStringLiteral("the test never opened the gate"));
            if (refusal)
                throw UserFacingError(*refusal);
            return made;
        };
        return {.prepare = prepare,
                .files = {{.path = kModelFile, .notAnswering = kModelNotAnswering},
                          {.path = kRecognizerFile, .notAnswering = QStringLiteral("The recognizer's disk.")}},
                .scheduler = scheduler};
    }
    // Waits until the looks at both files' storage are done, so that a limit passing afterwards
    // finds only the checks themselves still running.
    static void storageAnswered()
    {
        StartCheckGroup looks;
        for (const QString &path : {kModelFile, kRecognizerFile})
            waitFor(storage_probe::answered(path, looks));
    }
    void open() { gate.set_value(); }
    // Once the test ends, a check still waiting at the gate ends too.
    ~GatedPreparation()
    {
        try {
            gate.set_value();
        } catch (const std::future_error &) {
        }
    }
};

// How an awaited outcome ended: nothing wrong, a sentence, or a cancellation.
std::optional<QString> outcome(const std::function<void()> &await)
{
    try {
        await();
    } catch (const CancellationError &) {
        return QStringLiteral("cancelled");
    } catch (const UserFacingError &error) {
        return error.description();
    }
    return std::nullopt;
}

RecordingTranscriptionRequest request()
{
    return {.captureID = kCaptureID,
            .audioURL = QUrl::fromLocalFile(QStringLiteral("/tmp/capture.wav")),
            .duration = std::chrono::duration<double>(1),
            .language = QStringLiteral("en")};
}

// The capture thread keeps appending while the made session takes what was held: every chunk
// arrives once, in capture order, and the end of input and the finish follow them.
TEST(PreparingProviderTest, TheAudioHeldDuringTheChecksReachesTheMadeSessionWholeAndInOrder)
{
    FakeScheduler scheduler;
    GatedPreparation checks;
    PreparingProvider provider(checks.checks(scheduler));
    const std::shared_ptr<RecordingTranscriptionSession> session =
        provider.makeSession({.captureID = kCaptureID, .language = QStringLiteral("en")}, {});
    ASSERT_TRUE(provider.verdict());

    // Appends before, during and for a while after the hand-over.
    constexpr qint32 kMostChunks = 1'000'000;
    std::atomic<qint32> appended = 0;
    std::atomic<qint32> handedOverAt = kMostChunks;
    std::thread capture([&] {
        for (qint32 index = 0; index < kMostChunks && index < handedOverAt + 1000; ++index) {
            session->appendPCM(chunk(index));
            appended = index + 1;
        }
    });
    ASSERT_TRUE(runUntil([&] { return appended >= 100; }));
    checks.open();
    waitFor(provider.verdict()->future());
    handedOverAt = appended.load();
    capture.join();
    session->inputEnded();
    const RecordingProviderResult result = waitForTask(session->finish(request()));

    QByteArray expected;
    for (qint32 index = 0; index < appended; ++index)
        expected += chunk(index);
    EXPECT_LT(handedOverAt, kMostChunks) << "the capture ended before the hand-over";
    ASSERT_TRUE(checks.made->lastSession);
    EXPECT_EQ(checks.made->lastSession->appended(), expected);
    EXPECT_EQ(checks.made->lastConfiguration->captureID, kCaptureID);
    const QStringList calls = checks.made->lastSession->calls();
    EXPECT_EQ(calls.mid(calls.size() - 2), QStringList({QStringLiteral("inputEnded"), QStringLiteral("finish")}));
    EXPECT_EQ(result.rawText, QStringLiteral("hello world"));
}

// A stop before the checks end: the end of input and the finish wait for the made session.
TEST(PreparingProviderTest, AFinishBeforeTheChecksEndWaitsForTheMadeSession)
{
    FakeScheduler scheduler;
    GatedPreparation checks;
    PreparingProvider provider(checks.checks(scheduler));
    const auto session = provider.makeSession({.captureID = kCaptureID, .language = QStringLiteral("en")}, {});
    session->appendPCM(chunk(1));
    session->inputEnded();
    const SharedTask<RecordingProviderResult> finishing(session->finish(request()));
    runUntil([] { return false; }, 50ms);
    EXPECT_FALSE(finishing.isFinished());

    checks.open();
    EXPECT_EQ(waitFor(finishing.future()).rawText, QStringLiteral("hello world"));
    EXPECT_EQ(checks.made->lastSession->calls(),
              QStringList({QStringLiteral("append"), QStringLiteral("inputEnded"), QStringLiteral("finish")}));
}

// Checks that refuse the recognizer or the model, and a made provider that refuses the session (a
// language it does not know): the verdict and the finish end with that sentence.
TEST(PreparingProviderTest, ARefusalEndsTheVerdictAndTheFinishWithItsSentence)
{
    const struct {
        const char *name;
        std::optional<QString> checks;
        std::optional<QString> session;
    } cases[] = {
        {"the checks refuse", QStringLiteral("Choose a complete model."), std::nullopt},
        {"the made provider refuses the session", std::nullopt, QStringLiteral("Unknown language.")},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        FakeScheduler scheduler;
        GatedPreparation checks;
        checks.refusal = row.checks;
        checks.made->refusal = row.session;
        PreparingProvider provider(checks.checks(scheduler));
        const auto session = provider.makeSession({.captureID = kCaptureID, .language = QStringLiteral("xx")}, {});
        session->appendPCM(chunk(1));
        EXPECT_EQ(provider.refusal(), nullptr);

        checks.open();
        const QString sentence = row.checks.value_or(row.session.value_or(QString()));
        EXPECT_EQ(outcome([&] { waitFor(provider.verdict()->future()); }), sentence);
        EXPECT_EQ(outcome([&] { waitForTask(session->finish(request())); }), sentence);
        // Only the checks' own failure refuses a start before its microphone opens.
        EXPECT_EQ(outcome([&] {
                      if (const std::exception_ptr refusal = provider.refusal())
                          std::rethrow_exception(refusal);
                  }),
                  row.checks);
    }
}

// A cancel does not wait for a check stuck on a slow disk; what the checks make afterwards gets
// none of the audio and nothing to do.
TEST(PreparingProviderTest, ACancelDuringTheChecksEndsTheSessionAtOnce)
{
    FakeScheduler scheduler;
    GatedPreparation checks;
    std::atomic<int> sessionsMade = 0;
    checks.made->prepareSession = [&sessionsMade](FakeTranscriptionSession &) { ++sessionsMade; };
    PreparingProvider provider(checks.checks(scheduler));
    const auto cancelled = provider.makeSession({.captureID = kCaptureID, .language = QStringLiteral("en")}, {});
    const SharedTask<void> cancelledVerdict = *provider.verdict();
    cancelled->appendPCM(chunk(1));
    cancelled->cancel();
    EXPECT_EQ(outcome([&] { waitFor(cancelledVerdict.future(), 1s); }), QStringLiteral("cancelled"));
    EXPECT_EQ(outcome([&] { waitForTask(cancelled->finish(request()), 1s); }), QStringLiteral("cancelled"));
    cancelled->appendPCM(chunk(2));

    // A second session of the provider is made after the first one's turn has passed.
    const auto later = provider.makeSession({.captureID = kCaptureID, .language = QStringLiteral("en")}, {});
    checks.open();
    waitFor(provider.verdict()->future());
    EXPECT_EQ(sessionsMade, 1);
    ASSERT_TRUE(checks.made->lastSession);
    EXPECT_TRUE(checks.made->lastSession->appended().isEmpty());
    EXPECT_EQ(checks.made->lastSession->calls(), QStringList());
    later->cancel();
    EXPECT_EQ(checks.made->lastSession->calls(), QStringList({QStringLiteral("cancel")}));
}

// Checks stuck on storage that stopped answering: the session is refused exactly when its limit
// passes (the whole one, or once a quit is asked the quit's shorter one, counted from the first ask:
// asking again does not put it off) with the storage's sentence, its finish ends with it, and the
// provider the checks make once the storage answers again gets neither the audio nor a session left
// running. Checks that end before the limit are not touched by it.
TEST(PreparingProviderTest, ChecksThatDoNotEndByTheLimitRefuseTheSession)
{
    const struct {
        const char *name;
        bool quitAsked;
        bool answersInTime;
    } cases[] = {
        {"the checks are stuck", false, false},
        {"the checks end in time", false, true},
        {"a quit is asked while the checks are stuck", true, false},
        {"a quit is asked and the checks end in time", true, true},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        FakeScheduler scheduler;
        GatedPreparation checks;
        std::atomic<int> sessionsMade = 0;
        checks.made->prepareSession = [&sessionsMade](FakeTranscriptionSession &) { ++sessionsMade; };
        PreparingProvider provider(checks.checks(scheduler));
        const auto session = provider.makeSession({.captureID = kCaptureID, .language = QStringLiteral("en")}, {});
        session->appendPCM(chunk(1));
        GatedPreparation::storageAnswered();
        std::chrono::milliseconds left = PreparingProvider::kCheckLimit;
        if (row.quitAsked) {
            scheduler.advance(1s);
            provider.limitForQuit();
            scheduler.advance(2s);
            provider.limitForQuit();
            left = PreparingProvider::kCheckLimitWhileQuitting - 2s;
        }
        if (row.answersInTime) {
            checks.open();
            waitFor(provider.verdict()->future());
        }

        scheduler.advance(left - 1ms);
        EXPECT_EQ(provider.verdict()->isFinished(), row.answersInTime);
        scheduler.advance(1ms);
        ASSERT_TRUE(provider.verdict()->isFinished());
        const std::optional<QString> sentence = row.answersInTime ? std::nullopt : std::optional(kModelNotAnswering);
        EXPECT_EQ(outcome([&] { waitFor(provider.verdict()->future()); }), sentence);
        EXPECT_EQ(outcome([&] { waitForTask(session->finish(request())); }), sentence);
        if (row.answersInTime)
            continue;

        // The storage answers again; this also lets the checks end before their scheduler goes.
        checks.open();
        ASSERT_TRUE(runUntil([&] { return sessionsMade == 1; }));
        ASSERT_TRUE(runUntil([&] { return !checks.made->lastSession->calls().isEmpty(); }));
        EXPECT_EQ(checks.made->lastSession->calls(), QStringList({QStringLiteral("cancel")}));
        EXPECT_TRUE(checks.made->lastSession->appended().isEmpty());
    }
}

// A made session whose finish ends only when it is cancelled, as a recognizer's does.
class CancelledOnlySession final : public FakeTranscriptionSession {
public:
    CancelledOnlySession() { hold(); }
    QCoro::Task<RecordingProviderResult> finish(RecordingTranscriptionRequest request) override
    {
        QCoro::Task<RecordingProviderResult> finished = FakeTranscriptionSession::finish(std::move(request));
        RecordingProviderResult result = co_await std::move(finished);
        if (m_cancelled)
            throw CancellationError();
        co_return result;
    }
    void cancel() override
    {
        FakeTranscriptionSession::cancel();
        if (!std::exchange(m_cancelled, true))
            release();
    }

private:
    bool m_cancelled = false;
};

// Once a quit is asked, a transcription still running kCheckLimitWhileQuitting after the ask, or
// after its finish began when that came later, is cancelled and fails with its own sentence; one
// that ends in time is left alone.
TEST(PreparingProviderTest, ATranscriptionStillRunningAtAQuitsLimitIsStopped)
{
    const struct {
        const char *name;
        bool quitBeforeFinish;
        bool endsInTime;
    } cases[] = {
        {"a quit while the transcription runs", false, false},
        {"a quit while the capture records", true, false},
        {"a transcription that ends in time", false, true},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        FakeScheduler scheduler;
        GatedPreparation checks;
        checks.made->makeFakeSession = [] { return std::make_shared<CancelledOnlySession>(); };
        checks.open();
        PreparingProvider provider(checks.checks(scheduler));
        const auto session = provider.makeSession({.captureID = kCaptureID, .language = QStringLiteral("en")}, {});
        waitFor(provider.verdict()->future());
        if (row.quitBeforeFinish) {
            provider.limitForQuit();
            scheduler.advance(PreparingProvider::kCheckLimitWhileQuitting * 2);
        }
        const SharedTask<RecordingProviderResult> finishing(session->finish(request()));
        ASSERT_TRUE(runUntil([&] { return checks.made->lastSession->count(QStringLiteral("finish")) == 1; }));
        scheduler.advance(1s);
        provider.limitForQuit();
        std::chrono::milliseconds left = PreparingProvider::kCheckLimitWhileQuitting;
        if (row.quitBeforeFinish)
            left -= 1s;
        if (row.endsInTime) {
            checks.made->lastSession->release();
            ASSERT_TRUE(runUntil([&] { return finishing.isFinished(); }));
        }

        scheduler.advance(left - 1ms);
        deliverPostedEvents();
        EXPECT_EQ(finishing.isFinished(), row.endsInTime);
        scheduler.advance(1ms);
        ASSERT_TRUE(runUntil([&] { return finishing.isFinished(); }));
        const std::optional<QString> sentence =
            row.endsInTime ? std::nullopt : std::optional(PreparingSession::kStoppedForQuit);
        EXPECT_EQ(outcome([&] { waitFor(finishing.future()); }), sentence);
        EXPECT_EQ(checks.made->lastSession->count(QStringLiteral("cancel")), row.endsInTime ? 0 : 1);
    }
}

// Checks stuck on storage that stopped answering, of more starts than the pool has places, hold
// none once their starts gave them up (cancelled, or refused at the limit): a later start's checks
// run at once. Once kHangingLimit of them hang, a start is refused at once with the sentence of
// the storage that did not answer, until they end.
TEST(PreparingProviderTest, StuckChecksTheirStartsGaveUpHoldNoLaterStart)
{
    // Outlives the test: the checks it gave up end once their storage answers, after the test.
    static FakeScheduler scheduler;
    // A start whose checks answer at once, and its session.
    struct AnsweringStart {
        explicit AnsweringStart(Scheduler &scheduler)
        {
            checks.open();
            provider.emplace(checks.checks(scheduler));
            session = provider->makeSession({.captureID = kCaptureID, .language = QStringLiteral("en")}, {});
        }
        GatedPreparation checks;
        std::optional<PreparingProvider> provider;
        std::shared_ptr<RecordingTranscriptionSession> session;
    };
    std::vector<std::unique_ptr<GatedPreparation>> stuck;
    std::vector<std::unique_ptr<PreparingProvider>> givenUp;
    std::atomic<int> preparing = 0;
    for (int start = 1; start <= StartCheckPool::kHangingLimit; ++start) {
        SCOPED_TRACE(start);
        stuck.push_back(std::make_unique<GatedPreparation>());
        PreparingProvider::Checks checks = stuck.back()->checks(scheduler);
        checks.prepare = [&preparing, prepare = checks.prepare] {
            ++preparing;
            return prepare();
        };
        givenUp.push_back(std::make_unique<PreparingProvider>(std::move(checks)));
        const auto session = givenUp.back()->makeSession({.captureID = kCaptureID, .language = QStringLiteral("en")}, {});
        GatedPreparation::storageAnswered();
        ASSERT_TRUE(runUntil([&] { return preparing == start; }));
        if (start % 2 == 0) {
            session->cancel();
        } else {
            scheduler.advance(PreparingProvider::kCheckLimit);
            EXPECT_EQ(outcome([&] { waitFor(givenUp.back()->verdict()->future()); }), kModelNotAnswering);
        }
        if (start == StartCheckPool::kPlaces + 1) {
            const AnsweringStart answering(scheduler);
            EXPECT_EQ(outcome([&] { waitFor(answering.provider->verdict()->future(), 5s); }), std::nullopt);
        }
    }

    const AnsweringStart refused(scheduler);
    ASSERT_NE(refused.provider->refusal(), nullptr);
    EXPECT_EQ(outcome([&] { std::rethrow_exception(refused.provider->refusal()); }), kModelNotAnswering);

    // The storage answers again: the checks end, and starts are checked again.
    for (const auto &checks : stuck)
        checks->open();
    ASSERT_TRUE(runUntil([] { return startCheckPool().refusalWhileFull() == nullptr; }));
    const AnsweringStart answering(scheduler);
    EXPECT_EQ(outcome([&] { waitFor(answering.provider->verdict()->future(), 5s); }), std::nullopt);
}

} // namespace preparing_provider_test
