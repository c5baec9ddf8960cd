// SPDX-License-Identifier: GPL-3.0-or-later
// The live preview on virtual time, with rounds played by a scripted recognizer on the preview's
// own pool threads.
#include <QuorvantisFoundation/MainThread.h>
#include <QuorvantisLocalIntegration/preview/LocalLiveTranscript.h>
#include <QuorvantisLocalIntegration/preview/LocalPreviewPool.h>
#include <QuorvantisLocalIntegration/reuse/LocalRecognitionReuse.h>

#include <tests/QuorvantisLocalIntegration/LocalSessionFixture.h>
#include <tests/QuorvantisLocalIntegration/StageTrace.h>
#include <tests/support/EventLoop.h>
#include <tests/support/FakeScheduler.h>
#include <tests/support/IncludedRuntime.h>
#include <tests/support/TemporaryHome.h>

#include <QMap>

#include <gtest/gtest.h>

#include <condition_variable>

namespace {

using namespace std::chrono_literals;
using local_session::speech;
using Stage = LocalTimingTrace::Stage;

// Plays the recognizer of the rounds: each answers with the text scripted for its PCM length
// ("heard <bytes>" when none is) or fails when its length is scripted to fail. While `hold` is on,
// and always for a length in `held`, a round waits until released or cancelled; a cancelled round
// fails, as a killed child does.
class ScriptedRounds {
public:
    // The key in all three is the PCM length in bytes, which tells the rounds of a test apart
    // without looking at the audio.
    struct Script {
        QMap<qint64, QString> texts;
        QList<qint64> failing;
        QList<qint64> held;
    };

    explicit ScriptedRounds(Script script = {}) : m_script(std::move(script)) {}
    // Handed out without the lock, so tests fill in the script before they append the audio that
    // starts a round.
    Script &script() { return m_script; }

    QString recognize(const QByteArray &pcm)
    {
        std::unique_lock lock(m_mutex);
        // Counted before the wait, so a test can see that a round has started while it is still
        // held.
        ++m_started;
        // The wait gives up the lock, which lets hold, cancel and the counters in while a round is
        // blocked. A length in `held` does not pass when hold is switched off; it needs a cancel.
        // After 20 s the round goes on regardless, so a broken test cannot block a pool thread for
        // good.
        m_changed.wait_for(lock, 20s, [&] { return (!m_holding && !m_script.held.contains(pcm.size())) || m_cancelled; });
        // Checked first, so a cancelled round fails as cancelled even when its length has a
        // scripted text or failure.
        if (m_cancelled)
            throw CancellationError();
        if (m_script.failing.contains(pcm.size()))
            throw LocalTranscriptionError(LocalTranscriptionError::Case::output);
        return m_script.texts.value(pcm.size(), QStringLiteral("heard %1").arg(pcm.size()));
    }
    // The flag stays set, so later rounds on this object fail as well. The count goes up with each
    // call, whether or not a round is running.
    void cancel()
    {
        const std::lock_guard lock(m_mutex);
        m_cancelled = true;
        ++m_cancels;
        m_changed.notify_all();
    }
    void hold(bool holding)
    {
        const std::lock_guard lock(m_mutex);
        m_holding = holding;
        // Wakes the blocked rounds so that they test the condition again; without it they would
        // sleep on until a cancel or the 20 s limit.
        m_changed.notify_all();
    }
    int cancels() const
    {
        const std::lock_guard lock(m_mutex);
        return m_cancels;
    }
    int started() const
    {
        const std::lock_guard lock(m_mutex);
        return m_started;
    }

private:
    Script m_script;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_started = 0;
    bool m_holding = false;
    bool m_cancelled = false;
    int m_cancels = 0;
};

// Fixture that drives a preview on two clocks: the preview's own waits run on the fake scheduler,
// while the rounds run on real pool threads. Waiting for something therefore takes both runPending
// for the virtual side and the event loop with a real time limit for the other.
class LocalLiveTranscriptTest : public testing::Test {
public:
    void SetUp() override
    {
        // Installs an executable and a model file for the configuration to be validated against.
        // The configuration serves only the reuse object in make; the rounds themselves are
        // answered by ScriptedRounds.
        auto bundle = std::make_shared<included_runtime::FixedBundle>();
        bundle->resources = home.filePath(QStringLiteral("share"));
        bundle->variant = QString::fromLatin1(included_runtime::kNativeStepVariant);
        const QString executable = included_runtime::install(*bundle->resources);
        local_session::writeModel(home.filePath(QStringLiteral("model.bin")), local_session::kMultilingual);
        configuration = LocalWhisperConfiguration::validated(
            {.executableURL = QUrl::fromLocalFile(executable),
             .modelURL = QUrl::fromLocalFile(home.filePath(QStringLiteral("model.bin"))),
             .workingDirectory = QUrl::fromLocalFile(home.filePath(QStringLiteral("local-runtime")))},
            {.bundle = bundle});
    }

    void TearDown() override
    {
        // A held round must be let go before the preview is stopped and awaited.
        rounds->hold(false);
        if (preview)
            end(true);
    }

    std::shared_ptr<LocalLiveTranscript> make(LocalLiveTranscript::PartialHandler onPartial, bool withReuse = true)
    {
        // The two recognition functions copy the shared pointer, so a preview keeps the rounds it
        // was made with when start puts new ones into the member. Without reuse the pointer is
        // null, which is how a recognizer that cannot reuse a result is presented.
        return std::make_shared<LocalLiveTranscript>(LocalLiveTranscript::Parts{
            .window = LocalPreviewWindow(),
            .recognize = [rounds = rounds](const QByteArray &pcm) { return rounds->recognize(pcm); },
            .cancelRecognition = [rounds = rounds] { rounds->cancel(); },
            .onPartial = std::move(onPartial),
            .reuse = withReuse ? std::make_shared<LocalRecognitionReuse>(configuration, QStringLiteral("en")) : nullptr,
            .timing = trace,
            .scheduler = scheduler,
            .synchronizationLock = std::make_shared<std::recursive_mutex>(),
            .backgroundWork = nullptr});
    }

    // A fresh preview, trace and text; the rounds' script stays.
    void start(bool withReuse = true)
    {
        // The old preview must have ended before the lists are reset, because its handler appends
        // to the same partials.
        if (preview)
            end(true);
        trace = std::make_shared<StageTrace>();
        partials.clear();
        appended = 0;
        // A cancel is final: the next preview's rounds are new ones, with the same script.
        rounds = std::make_shared<ScriptedRounds>(rounds->script());
        preview = make([this](const QString &text) { partials.append(text); }, withReuse);
    }

    std::vector<quint64> offered() const { return trace->values(Stage::previewOffered); }

    // A failed round counts as answered too; otherwise settle would wait in vain after a scripted
    // failure.
    qsizetype answered() const
    {
        return trace->count(Stage::previewRecognitionSucceeded) + trace->count(Stage::previewRecognitionFailed);
    }

    // Runs posted work and the event loop until every offered round was answered and the worker
    // took the answer: once the pool is idle, the answer waits in the event queue.
    void settle()
    {
        // Repeats because taking one answer can make the worker offer the next round. The order
        // inside matters: the pool goes idle, the event loop delivers the answer, then the
        // scheduler runs what the worker does with it, and only then are the counts compared
        // again.
        do {
            ASSERT_TRUE(runUntil([this] {
                scheduler.runPending();
                return answered() == qsizetype(offered().size());
            }, 20s)) << "rounds offered: " << offered().size();
            localPreviewPool().waitForDone();
            QCoreApplication::processEvents();
            scheduler.runPending();
        } while (answered() != qsizetype(offered().size()));
    }

    // Records the next `bytes` of the capture as it arrives, a 100 ms chunk every 100 ms of
    // virtual time; with `settling`, each chunk once the rounds are answered.
    void record(qint64 bytes, bool settling = true)
    {
        for (qint64 done = 0; done < bytes; done += kChunk) {
            // The last chunk may be shorter: 23998 bytes are four chunks of 4800 and one of 4798.
            const qint64 chunk = std::min(kChunk, bytes - done);
            scheduler.advance(100ms);
            // The running offset makes the speech continue across chunks and across several calls
            // of record.
            preview->append(speech(chunk, appended));
            appended += chunk;
            if (settling)
                settle();
        }
    }

    // Virtual time passes without audio, in the worker's idle polls.
    void idle(std::chrono::milliseconds duration)
    {
        // Steps by one poll at a time so the worker wakes at each of them. A duration that is not
        // a multiple of the poll is rounded up to the next one.
        for (auto passed = 0ms; passed < duration; passed += LocalLiveTranscript::kIdlePoll)
            scheduler.advance(LocalLiveTranscript::kIdlePoll);
    }

    // Ends input (or stops) and waits for the worker.
    void end(bool stopping = false)
    {
        // Both calls return the worker's task, or nothing when no worker is left, and then there
        // is nothing to wait for. The worker finishes on the scheduler, so the wait has to keep
        // running its posted work.
        const std::optional<SharedTask<void>> worker = stopping ? preview->stop() : preview->endInput();
        if (worker) {
            ASSERT_TRUE(runUntil([&] {
                scheduler.runPending();
                return worker->isFinished();
            }, 20s));
        }
    }

    // One chunk per 100 ms makes 48000 bytes a second, the key to the numbers below: 24000 bytes
    // are 0.5 s, 240000 are 5 s and 960000 are 20 s.
    static constexpr qint64 kChunk = 4800;

    TemporaryHome home;
    LocalWhisperConfiguration configuration;
    FakeScheduler scheduler;
    std::shared_ptr<StageTrace> trace = std::make_shared<StageTrace>();
    std::shared_ptr<ScriptedRounds> rounds = std::make_shared<ScriptedRounds>();
    QStringList partials;
    std::shared_ptr<LocalLiveTranscript> preview;
    qint64 appended = 0;
};

TEST_F(LocalLiveTranscriptTest, ShortCapturesGiveAtMostTheEarlyRoundAndNothingToReuse)
{
    struct Row {
        qint64 bytes;
        std::vector<quint64> offered;
    };
    // 23998 bytes stay just below the 24000 of the early round, so nothing is offered. One second
    // of audio gets that round and no more, even after a second of idling, so no round has covered
    // the whole capture.
    const std::vector<Row> rows = {{23998, {}}, {48000, {24000}}};
    for (const Row &row : rows) {
        start();
        record(row.bytes);
        idle(1s);
        settle();
        EXPECT_EQ(offered(), row.offered) << row.bytes;
        end();
        EXPECT_FALSE(preview->takeCompleted()) << row.bytes;
    }
}

TEST_F(LocalLiveTranscriptTest, AnIdleRoundRecognizesAFiveSecondCaptureOnceForReuse)
{
    start();
    record(240000);
    // Rounds at 0.5, 1.5, 3 and 4.5 s. The last 24000 bytes have not been heard by any of them,
    // which leaves something for the idle round.
    EXPECT_EQ(offered(), (std::vector<quint64>{24000, 72000, 144000, 216000}));
    idle(300ms);
    EXPECT_EQ(offered().size(), 4u) << "no idle round before 0.35 s without audio";
    // Brings the pause to 400 ms, past the 0.35 s; the idle round then covers the capture from its
    // start, 240000 bytes.
    idle(100ms);
    settle();
    EXPECT_EQ(offered().back(), 240000u);
    EXPECT_EQ(partials.back(), QStringLiteral("heard 240000"));

    end();
    const std::optional<LocalCompletedRecognition> completed = preview->takeCompleted();
    ASSERT_TRUE(completed);
    EXPECT_EQ(completed->pcmBytes, 240000);
    EXPECT_EQ(completed->text, QStringLiteral("heard 240000"));
    EXPECT_FALSE(preview->takeCompleted()) << "handed over once";
}

TEST_F(LocalLiveTranscriptTest, NothingIsKeptUnlessARoundCoveredTheWholeCaptureWithReuse)
{
    // Each row is a capture that comes close to a reusable result but misses one condition. The
    // function gets the fixture, so it can record, hold rounds and check on its own.
    struct Row {
        const char *name;
        bool withReuse;
        std::function<void(LocalLiveTranscriptTest &)> capture;
    };
    const std::vector<Row> rows = {
        {"audio after the idle round started", true,
         [](LocalLiveTranscriptTest &test) {
             test.record(240000);
             test.rounds->hold(true);
             test.idle(400ms);
             // Four rounds during the capture and the idle one make five. It must be running, and
             // held, when the next chunk arrives, or the chunk would not come after its start.
             ASSERT_TRUE(runUntil([&] { return test.rounds->started() == 5; }, 20s));
             // Recorded without settling: settle would wait for the answer of the round that is
             // being held.
             test.record(kChunk, false);
             test.rounds->hold(false);
             test.settle();
         }},
        {"a capture longer than 20 s", true, [](LocalLiveTranscriptTest &test) { test.record(1008000); }},
        {"an odd chunk", true,
         [](LocalLiveTranscriptTest &test) {
             // Appended directly, since record sends chunks of 4800 bytes. After it the capture
             // has 244799 bytes, an odd length; the four usual rounds still run, but no idle round
             // follows.
             test.preview->append(speech(4799));
             test.record(240000);
             test.idle(1s);
             test.settle();
             EXPECT_EQ(test.offered().size(), 4u) << "no idle round";
             EXPECT_EQ(test.partials.back(), QStringLiteral("heard 216000")) << "the preview goes on";
         }},
        {"a recognizer without reuse", false,
         [](LocalLiveTranscriptTest &test) {
             // The same capture and a longer pause than in the test that gets a fifth round, so
             // the missing reuse object makes the difference.
             test.record(240000);
             test.idle(1s);
             test.settle();
             EXPECT_EQ(test.offered().size(), 4u) << "no idle round";
         }},
    };
    for (const Row &row : rows) {
        start(row.withReuse);
        row.capture(*this);
        // Input ends before the result is asked for, as it does in the test where a result is
        // handed over.
        end();
        EXPECT_FALSE(preview->takeCompleted()) << row.name;
    }
}

TEST_F(LocalLiveTranscriptTest, AFailedRoundGivesNoTextAndThePreviewGoesOn)
{
    // The second round fails. The third is still offered at its usual 144000 bytes, and the
    // partials simply skip from the first text to the third.
    rounds->script().failing = {72000};
    start();
    record(150000);
    EXPECT_EQ(offered(), (std::vector<quint64>{24000, 72000, 144000}));
    EXPECT_EQ(trace->count(Stage::previewRecognitionFailed), 1);
    EXPECT_EQ(partials, QStringList({QStringLiteral("heard 24000"), QStringLiteral("heard 144000")}));
}

TEST_F(LocalLiveTranscriptTest, PartialTextsFollowTheWindowsInOrderWithOverlapsJoinedOnce)
{
    // The first text belongs to a full 20 s. The shorter lengths after it, 168000, 240000 and
    // 312000, are the rounds of the following window, each 1.5 s longer than the one before.
    rounds->script().texts = {{960000, QStringLiteral("alpha beta gamma delta")},
                     {168000, QStringLiteral("Gamma delta epsilon")},
                     {240000, QStringLiteral("gamma delta epsilon zeta")},
                     {312000, QStringLiteral("gamma delta epsilon zeta eta.")}};
    start();
    record(1200000);
    ASSERT_GE(partials.size(), 4);
    // Only the last four texts are compared, as earlier rounds answer with the default text. The
    // overlap is found regardless of case and the later wording wins: "alpha beta gamma delta" and
    // "Gamma delta epsilon" give "alpha beta Gamma delta epsilon", with the two shared words once.
    EXPECT_EQ(partials.mid(partials.size() - 4),
              QStringList({QStringLiteral("alpha beta gamma delta"), QStringLiteral("alpha beta Gamma delta epsilon"),
                           QStringLiteral("alpha beta gamma delta epsilon zeta"),
                           QStringLiteral("alpha beta gamma delta epsilon zeta eta.")}));
    end();
    EXPECT_FALSE(preview->takeCompleted());
}

TEST_F(LocalLiveTranscriptTest, AudioLostWhileARoundRanIsMarked)
{
    rounds->script().texts = {{24000, QStringLiteral("first words")}, {960000, QStringLiteral("later words")}};
    start();
    record(24000);
    // Switched on after the first round was answered, so the second one is the round that blocks
    // while audio keeps arriving.
    rounds->hold(true);
    record(48000, false);
    ASSERT_TRUE(runUntil([&] {
        scheduler.runPending();
        return rounds->started() == 2;
    }, 20s));
    // 36 s in all while the second round runs: the buffer keeps the last 30 s only.
    record(1656000, false);
    rounds->hold(false);
    settle();
    ASSERT_TRUE(runUntil([&] { return partials.size() >= 2; }, 20s));
    // 36 s are 1728000 bytes and 30 s are 1440000, so the first 288000 are gone. Audio past the
    // first round is lost with them, and the ellipsis marks that gap between the two texts. No
    // text from the held round is expected between them.
    EXPECT_EQ(partials.mid(0, 2), QStringList({QStringLiteral("first words"), QStringLiteral("first words … later words")}));
}

TEST_F(LocalLiveTranscriptTest, EndingInputKillsTheRoundAndWhateverFollowsIsHarmless)
{
    start();
    rounds->hold(true);
    // Not settled, because the round is held and would give no answer.
    record(24000, false);
    ASSERT_TRUE(runUntil([&] {
        scheduler.runPending();
        return rounds->started() == 1;
    }, 20s));

    // The hold is still on, so only the cancel can let the round finish; without it this wait
    // would run into its time limit.
    end();
    EXPECT_EQ(rounds->cancels(), 1) << "the running recognition is killed";
    EXPECT_FALSE(preview->endInput()) << "a second end finds no worker";
    EXPECT_FALSE(preview->stop());
    // The two calls above found no worker but still cancelled the recognition, once each, which
    // adds two to the first.
    EXPECT_EQ(rounds->cancels(), 3);

    record(240000, false);
    idle(1s);
    scheduler.runPending();
    // The one round from before the end remains the only one, in spite of five more seconds of
    // audio and a long pause.
    EXPECT_EQ(offered().size(), 1u) << "appends after the end change nothing";
    EXPECT_EQ(partials, QStringList());
    EXPECT_FALSE(preview->takeCompleted());
}

TEST_F(LocalLiveTranscriptTest, EndingInputEndsAnIdleWaitAndStoppingDropsTheKeptRecognition)
{
    start();
    // The rounds at 24000 and 72000 leave 28000 bytes unheard. Ending now must finish the worker
    // without waiting for the pause to pass, and without a round over the whole capture there is
    // nothing to hand over.
    record(100000);
    ASSERT_EQ(offered().size(), 2u);
    // Audio no round has heard keeps the worker waiting for an idle round.
    end();
    EXPECT_FALSE(preview->takeCompleted());

    start();
    record(240000);
    idle(400ms);
    settle();
    // Up to here this is the capture that does yield a completed recognition after endInput; stop
    // is the one difference, and it discards the result.
    end(true);
    EXPECT_FALSE(preview->takeCompleted());
}

TEST_F(LocalLiveTranscriptTest, AStopPostedToTheMainThreadByTheReportEndsThePreview)
{
    QObject mainThread;
    QStringList seen;
    // As the engine's callback does: the text only travels to the main thread, and a stop comes
    // from there, before or while the next round runs (which one depends on the pool's timing).
    preview = make([this, &mainThread, &seen](const QString &text) {
        // The text is captured by value, since the reference from the handler may be gone by the
        // time the posted function runs.
        postToMainThread(&mainThread, [this, &seen, text] {
            seen.append(text);
            preview->stop();
        });
    });
    // Makes a round over the full 96000 bytes wait even after the hold is lifted, so if it starts
    // before the stop arrives, the cancel is what ends it.
    rounds->script().held = {96000};
    rounds->hold(true);
    // The first round is held at 24000 bytes while the rest arrives, so the audio for a second
    // round is complete before the first text is reported.
    record(96000, false);
    rounds->hold(false);
    ASSERT_TRUE(runUntil([&] {
        scheduler.runPending();
        // A use count of 1 means that the fixture holds the last reference: the worker has let go
        // of the preview, and it has ended and not merely been told to.
        return rounds->cancels() > 0 && preview.use_count() == 1;
    }, 20s));
    // One round if the stop arrives first, two if the next had already started. In both cases a
    // single text is reported, as the second round can only be cancelled.
    EXPECT_LE(rounds->started(), 2);
    EXPECT_EQ(seen, QStringList({QStringLiteral("heard 24000")}));
}

} // namespace
