// SPDX-License-Identifier: GPL-3.0-or-later
// The streaming worker on virtual time, with steps played by a scripted recognizer on the pool
// thread the worker runs its jobs on, and a fall-back preview whose rounds are scripted too.
#include <QuorvantisLib/capture/CaptureWav.h>
#include <QuorvantisLocalIntegration/preview/LocalLiveTranscript.h>
#include <QuorvantisLocalIntegration/preview/LocalPreviewPool.h>
#include <QuorvantisLocalIntegration/stream/LocalWhisperStream.h>
#include <QuorvantisProduct/model/ProductUpdateSafety.h>

#include <tests/QuorvantisLocalIntegration/LocalSessionFixture.h>
#include <tests/QuorvantisLocalIntegration/stream/StepAnswers.h>
#include <tests/support/EventLoop.h>
#include <tests/support/FakeScheduler.h>
#include <tests/support/TemporaryHome.h>

#include <QFile>

#include <gtest/gtest.h>

#include <condition_variable>

namespace {

using namespace std::chrono_literals;
using local_session::speech;
using Job = LocalWhisperStreamLedger::Job;

// Runs the streaming worker against scripted steps and checks which text it hands out while
// recording, at the end and after failures. The fixture feeds 100 ms chunks; the worker turns them
// into jobs that run on a real pool thread, while its timers follow a fake clock. Answers come
// back as partial texts, and finishing checks the streamed audio against a WAV before the final
// text is given. The stream must be made before audio is recorded. The fall-back preview shares
// the worker's lock, scheduler, work tracker and list of partial texts.
constexpr qint64 kChunk = 4800;

// Plays the step recognizer: a preview answers "heard <end of its audio>" with nothing settled,
// a final step settles its whole input with the scripted final text, a non-final step settles its
// whole input as "step". A job matching `failing` fails; one matching `held` waits until cancelled.
// A cancel is final, as the transport's is.
class ScriptedSteps {
public:
    // Both predicates run inside recognize() with the mutex held, so they must not call jobs(),
    // answered() or cancelled() on the same object: the mutex is not recursive and the call would
    // deadlock.
    std::function<bool(const Job &)> failing = [](const Job &) { return false; };
    std::function<bool(const Job &)> held = [](const Job &) { return false; };
    // The outer spaces show the trimming: the tests expect "hello world" from finish().
    QString finalText = QStringLiteral(" hello world ");

    LocalWhisperStepResponse recognize(const Job &job)
    {
        // A unique_lock, because wait_for must release the mutex while a job is held; otherwise
        // cancel() and jobs() would block until the wait ended.
        std::unique_lock lock(m_mutex);
        // Recorded before the job can be held or fail, so jobs() holds each attempt while
        // answered() holds only those that gave text.
        m_jobs.append(job);
        m_changed.notify_all();
        // The limit of 20 s of real time keeps a job that is not cancelled from occupying its
        // thread for good; after it the job goes on and answers as usual.
        if (held(job))
            m_changed.wait_for(lock, 20s, [&] { return m_cancelled; });
        // Tested after the wait, so a held job that cancel() releases throws instead of answering.
        // A scripted failure throws the same type.
        if (m_cancelled || failing(job))
            throw CancellationError();
        // Offset plus size is the position in the capture where the audio ends, so a preview of
        // 12,000 bytes from 1,440,000 says "heard 1452000".
        const QString text = job.preview ? QStringLiteral("heard %1").arg(job.offsetBytes + job.pcm.size())
                                         : job.final ? finalText : QStringLiteral("step");
        m_answered.append(text);
        return step_answers::keepingUp(job, text);
    }
    void cancel()
    {
        const std::lock_guard lock(m_mutex);
        // The flag is not reset, so later jobs throw as well; a test that makes several streams
        // needs a new script for each.
        m_cancelled = true;
        m_changed.notify_all();
    }
    bool cancelled() const
    {
        const std::lock_guard lock(m_mutex);
        return m_cancelled;
    }
    QList<Job> jobs() const
    {
        // The copy is taken under the lock because the pool thread may be appending at the same
        // time.
        const std::lock_guard lock(m_mutex);
        return m_jobs;
    }
    QStringList answered() const
    {
        const std::lock_guard lock(m_mutex);
        return m_answered;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    QList<Job> m_jobs;
    QStringList m_answered;
    bool m_cancelled = false;
};

// The fall-back preview's rounds: each records its audio and answers "fallback <bytes>".
class FallbackRounds {
public:
    QString recognize(const QByteArray &pcm)
    {
        const std::lock_guard lock(m_mutex);
        m_rounds.append(pcm);
        // The prefix tells these partial texts from the steps' "heard ..." when both end up in one
        // list.
        return QStringLiteral("fallback %1").arg(pcm.size());
    }
    QList<QByteArray> rounds() const
    {
        const std::lock_guard lock(m_mutex);
        return m_rounds;
    }

private:
    mutable std::mutex m_mutex;
    QList<QByteArray> m_rounds;
};

// The worker's callbacks capture `this` and write to the members below, so no work may still run
// when the fixture is destroyed; TearDown() sees to that.
class LocalWhisperStreamTest : public testing::Test {
public:
    void TearDown() override
    {
        // The script is cancelled first to release a held job. settle() waits for the pool and
        // would otherwise sit there until the job's 20 s limit. `stream` is null if the test did
        // not call make().
        steps->cancel();
        if (stream)
            stream->cancel();
        settle();
    }

    // The script is captured as a shared pointer: predicates changed after make() still take
    // effect, but a new object in `steps` reaches only a stream made after it. The fall-back is
    // built first because the stream's parts include it.
    void make(double stopTimeoutSeconds = 60)
    {
        auto lock = std::make_shared<std::recursive_mutex>();
        auto onPartial = [this](const QString &text) { partials.append(text); };
        fallback = std::make_shared<LocalLiveTranscript>(LocalLiveTranscript::Parts{
            .window = LocalPreviewWindow(),
            .recognize = [rounds = rounds](const QByteArray &pcm) { return rounds->recognize(pcm); },
            .cancelRecognition = [] {},
            .onPartial = onPartial,
            .reuse = nullptr,
            .timing = nullptr,
            .scheduler = scheduler,
            .synchronizationLock = lock,
            .backgroundWork = tracker});
        stream = std::make_shared<LocalWhisperStream>(LocalWhisperStream::Parts{
            .recognize = [steps = steps](const Job &job) { return steps->recognize(job); },
            .cancelRecognition = [steps = steps] { steps->cancel(); },
            .validateIdentity =
                [this](const QString &language, const LocalWhisperStream::CancellationCheck &check) {
                    check();
                    validatedLanguages.append(language);
                    return identityUnchanged;
                },
            .expireIdentity = [this] { ++expired; },
            .stopTimeoutSeconds = stopTimeoutSeconds,
            .scheduler = scheduler,
            .synchronizationLock = lock,
            .fallback = fallback,
            .onDegraded = [this] { ++degraded; },
            .onPartial = onPartial,
            .backgroundWork = tracker});
    }

    // Runs posted work and waits until no job and no preview round is running.
    void settle()
    {
        // Posted work can start a pool job, and its result can be posted back in turn, so one pass
        // is not enough. waitForDone() blocks while a job is held; tests that hold a job must not
        // settle before it is cancelled.
        for (int pass = 0; pass < 3; ++pass) {
            scheduler.runPending();
            localPreviewPool().waitForDone();
            QCoreApplication::processEvents();
        }
    }

    // Records the next `bytes` of the capture in 100 ms chunks, each once the worker is idle.
    void record(qint64 bytes)
    {
        // The last chunk is shorter when `bytes` is no multiple of 4,800. `appended` is both the
        // position speech() continues from and the length of the capture, so it grows by what was
        // really sent.
        for (qint64 done = 0; done < bytes; done += kChunk) {
            const qint64 chunk = std::min(kChunk, bytes - done);
            stream->append(speech(chunk, appended));
            appended += chunk;
            settle();
        }
    }

    // The final WAV of the capture so far.
    QUrl wav(const QByteArray &pcm)
    {
        const QString path = home.filePath(QStringLiteral("capture.wav"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The header states the format of the streamed audio: 24 kHz, mono, 16-bit. Each call
        // overwrites the same file, and `file` closes on return, so the bytes are written out
        // before the caller uses the URL.
        file.write(wavHeader(quint64(pcm.size()), 24000, 1, 16) + pcm);
        return QUrl::fromLocalFile(path);
    }

    // An empty optional means that the stream gave no text; a cancelled stream makes this throw
    // CancellationError instead.
    std::optional<QString> finish(const QUrl &url, const QString &language = QStringLiteral("en"))
    {
        return waitForTask(stream->finish(url, language), 20s);
    }

    // Ends the input, lets the final step run, and finishes with the capture's WAV.
    std::optional<QString> endAndFinish()
    {
        stream->endInput();
        settle();
        return finish(wav(speech(appended)));
    }

    TemporaryHome home;
    FakeScheduler scheduler;
    std::shared_ptr<ScriptedSteps> steps = std::make_shared<ScriptedSteps>();
    std::shared_ptr<FallbackRounds> rounds = std::make_shared<FallbackRounds>();
    std::shared_ptr<ProductWorkTracker> tracker = std::make_shared<ProductWorkTracker>();
    std::shared_ptr<LocalLiveTranscript> fallback;
    std::shared_ptr<LocalWhisperStream> stream;
    QStringList partials;
    QStringList validatedLanguages;
    bool identityUnchanged = true;
    int expired = 0;
    int degraded = 0;
    qint64 appended = 0;
};

// 144,000 bytes are 3 s. Previews fall due at 24,000 bytes, at 72,000 and then 72,000 later, each
// on a chunk boundary. The last one covers the whole capture but settles nothing, so a final step
// still has to supply the text.
TEST_F(LocalWhisperStreamTest, AStreamedCaptureGivesItsTrimmedTextOnceAndKeepsNothing)
{
    make();
    record(144000);
    EXPECT_EQ(partials, steps->answered()) << "every preview's text, in the order the steps answered";
    EXPECT_EQ(partials, (QStringList{QStringLiteral("heard 24000"), QStringLiteral("heard 72000"),
                                     QStringLiteral("heard 144000")}));

    EXPECT_EQ(endAndFinish(), QStringLiteral("hello world"));
    EXPECT_EQ(validatedLanguages, QStringList{QStringLiteral("en")});
    EXPECT_EQ(expired, 1);
    EXPECT_EQ(degraded, 0);
    EXPECT_TRUE(rounds->rounds().isEmpty()) << "the fall-back never ran";
    EXPECT_TRUE(tracker->isIdle());

    // The text is given once: the same matching WAV now yields nothing, though the identity is
    // expired again.
    EXPECT_EQ(finish(wav(speech(appended))), std::nullopt) << "a second finish";
    EXPECT_EQ(expired, 2);
}

TEST_F(LocalWhisperStreamTest, FinishGivesNothingWhenAnythingFailsToVouchForTheStream)
{
    struct Row {
        const char *name;
        std::function<void(LocalWhisperStreamTest &)> arrange;
        std::function<QUrl(LocalWhisperStreamTest &)> finalWAV;
    };
    const auto capture = [](LocalWhisperStreamTest &test) { return test.wav(speech(test.appended)); };
    const std::vector<Row> rows = {
        {"one sample differs", [](LocalWhisperStreamTest &) {},
         [](LocalWhisperStreamTest &test) {
             // One byte among 96,000 changes, so the lengths agree and only a comparison of the
             // contents can tell the two apart.
             QByteArray pcm = speech(test.appended);
             pcm[1000] = char(pcm[1000] + 1);
             return test.wav(pcm);
         }},
        {"the final WAV holds one sample more", [](LocalWhisperStreamTest &) {},
         [](LocalWhisperStreamTest &test) { return test.wav(speech(test.appended + 2)); }},
        {"the recognizer's files changed", [](LocalWhisperStreamTest &test) { test.identityUnchanged = false; }, capture},
        {"a text of white space only",
         [](LocalWhisperStreamTest &test) { test.steps->finalText = QStringLiteral(" \n\t "); }, capture},
        {"the final step fails after the input ended",
         [](LocalWhisperStreamTest &test) { test.steps->failing = [](const Job &job) { return job.final && !job.preview; }; },
         capture},
    };
    for (const Row &row : rows) {
        steps = std::make_shared<ScriptedSteps>();
        partials.clear();
        expired = 0;
        appended = 0;
        make();
        // Runs after make() but before any audio. The scripted predicates are read at each job, so
        // that is early enough.
        row.arrange(*this);
        record(96000);
        stream->endInput();
        settle();
        EXPECT_EQ(finish(row.finalWAV(*this)), std::nullopt) << row.name;
        // A failure after the end of input does not start the fall-back, not even that of the
        // final step.
        EXPECT_EQ(degraded, 0) << row.name;
        EXPECT_EQ(expired, 1) << row.name;
        EXPECT_TRUE(tracker->isIdle()) << row.name;
    }
}

// Only the first preview has 24,000 bytes, so only it fails. That costs its partial text and
// nothing else: later previews and the final step go on.
TEST_F(LocalWhisperStreamTest, AFailedPreviewNeitherInvalidatesNorDegrades)
{
    steps->failing = [](const Job &job) { return job.preview && job.pcm.size() == 24000; };
    make();
    record(144000);
    EXPECT_EQ(partials, (QStringList{QStringLiteral("heard 72000"), QStringLiteral("heard 144000")}));
    EXPECT_EQ(endAndFinish(), QStringLiteral("hello world"));
    EXPECT_EQ(degraded, 0);
}

TEST_F(LocalWhisperStreamTest, AStepFailingWhileRecordingHandsOverToTheFallbackOnce)
{
    // Previews carry the final flag too, so this fails only the non-final step that the 30 s
    // backlog makes due, and previews before it still answer.
    steps->failing = [](const Job &job) { return !job.final; };
    make();
    record(LocalWhisperStreamLedger::kNonFinalStepBytes);
    ASSERT_EQ(degraded, 1);
    const qsizetype stepsAtDegradation = steps->jobs().size();

    // The fall-back starts from its window of the last 30 s and goes on with every later chunk, in order.
    const qint64 later = LocalPreviewWindow::kIntervalBytes * 2;
    record(later);
    EXPECT_EQ(degraded, 1);
    EXPECT_EQ(steps->jobs().size(), stepsAtDegradation) << "later chunks reach only the fall-back";
    const QList<QByteArray> heard = rounds->rounds();
    // Must stop the test on failure, since back() on an empty list is undefined.
    ASSERT_FALSE(heard.isEmpty());
    EXPECT_GT(heard.back().size(), later) << "the window's audio came first";
    EXPECT_EQ(heard.back(), speech(heard.back().size(), appended - heard.back().size()))
        << "the latest round is the capture's tail, in order";
    EXPECT_TRUE(partials.last().startsWith(QStringLiteral("fallback ")));

    // The WAV matches the capture, yet a stream that has handed over gives no final text.
    EXPECT_EQ(endAndFinish(), std::nullopt);
    EXPECT_EQ(degraded, 1);
    EXPECT_EQ(expired, 1);
}

TEST_F(LocalWhisperStreamTest, TheStopDeadlineCancelsTheRunningStep)
{
    struct Row {
        double configured;
        std::chrono::nanoseconds effective;
    };
    // The configured seconds are held between 10 ms and 60 s: 600 becomes 60 s, 0 becomes 10 ms,
    // and 5 stays as it is.
    const std::vector<Row> rows = {{600, 60s}, {0, 10ms}, {5, 5s}};
    for (const Row &row : rows) {
        steps = std::make_shared<ScriptedSteps>();
        steps->held = [](const Job &job) { return job.final && !job.preview; };
        appended = 0;
        make(row.configured);
        record(96000);
        stream->endInput();
        stream->endInput();
        // Not settle(), which would wait for the pool while the final step is held there.
        scheduler.runPending();
        EXPECT_EQ(scheduler.pendingTimers(), 1u) << "one waiter for two ends of input; " << row.configured;
        // The step starts on a pool thread in real time, which the fake clock does not drive, so
        // the test waits for it before it moves the clock.
        ASSERT_TRUE(runUntil([&] {
            const QList<Job> jobs = steps->jobs();
            return !jobs.isEmpty() && jobs.back().final && !jobs.back().preview;
        }, 20s));

        // Stops one nanosecond before the deadline; the next advance reaches it exactly, which
        // pins the limit from both sides.
        scheduler.advance(row.effective - 1ns);
        EXPECT_FALSE(steps->cancelled()) << row.configured;
        scheduler.advance(1ns);
        settle();
        EXPECT_TRUE(steps->cancelled()) << row.configured;
        EXPECT_EQ(finish(wav(speech(appended))), std::nullopt) << row.configured;
        EXPECT_EQ(degraded, 0);
    }
}

TEST_F(LocalWhisperStreamTest, AFinishedStreamCancelsItsDeadline)
{
    make();
    record(96000);
    EXPECT_EQ(endAndFinish(), QStringLiteral("hello world"));
    // Lets posted work run before the count, so that a cancelled timer has been removed.
    scheduler.runPending();
    EXPECT_EQ(scheduler.pendingTimers(), 0u);
}

TEST_F(LocalWhisperStreamTest, NothingComesAfterCancel)
{
    // Matches the second preview, the one due at 72,000 bytes; the first, at 24,000, answers
    // normally and leaves one partial text.
    steps->held = [](const Job &job) { return job.pcm.size() == 72000; };
    make();
    record(72000 - kChunk);
    // The chunk that makes the held preview due; it runs on while the stream is cancelled.
    stream->append(speech(kChunk, appended));
    appended += kChunk;
    // Waits until the held job has really started; cancelling earlier would not test a running
    // step.
    ASSERT_TRUE(runUntil([&] { return steps->jobs().size() == 2; }, 20s));
    stream->cancel();
    settle();
    const QStringList before = partials;
    stream->append(speech(kChunk, appended));
    settle();
    EXPECT_EQ(partials, before) << "no partial after cancel";
    EXPECT_EQ(steps->jobs().size(), 2) << "a chunk after cancel is ignored";
    // After a cancel, finish() throws instead of returning an empty result, so a caller can tell
    // the two apart.
    EXPECT_THROW(finish(wav(speech(appended))), CancellationError);
    EXPECT_EQ(expired, 1);
    EXPECT_TRUE(tracker->isIdle());
}

} // namespace
