// SPDX-License-Identifier: GPL-3.0-or-later
// A capture of the shipped native-step recognizer streamed through the local session, with the
// stand-in answering every step under the real sandbox launcher, fed faster than real time.
#include <QuorvantisLib/capture/CaptureWav.h>
#include <QuorvantisLocalIntegration/preview/LocalPreviewPool.h>
#include <QuorvantisLocalIntegration/provider/LocalWhisperProvider.h>
#include <QuorvantisPlatform/linux/PosixSpawnSandboxLauncher.h>
#include <QuorvantisProduct/model/ProductUpdateSafety.h>

#include <tests/QuorvantisLocalIntegration/LocalSessionFixture.h>
#include <tests/support/FakeScheduler.h>
#include <tests/support/IncludedRuntime.h>
#include <tests/support/TemporaryHome.h>
#include <tests/support/WhisperStandIn.h>

#include <QJsonArray>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using namespace local_session;
using namespace run_outcome;

// Streams synthetic speech through a provider session and checks which kind of recognizer run
// produced the final text. The played model answers "word" to native steps and "full run" to
// ordinary runs, so the text itself tells the two paths apart. The capture helper feeds chunks,
// drives the fake scheduler by hand, writes the same audio as a WAV file and then finishes the
// session. The tests cover a stream that lasts to the end, a language changed at the finish, and a
// stream broken midway.
const QString kDegraded =
    QStringLiteral("Live preview is continuing. The complete recording will be transcribed after Stop.");
const QString kStreamCaptureID = QStringLiteral("0F6B2C3D-4E5F-4A1B-9C8D-7E6F5A4B3C2D");
// A tenth of a second at 48000 bytes per second. It is a whole number of 16-bit samples, so
// regular chunks never split one.
constexpr qint64 kStreamChunk = 4800;
// 24000 samples a second, one channel, two bytes a sample, matching the WAV header written in
// capture().
constexpr qint64 kBytesPerSecond = 48000;

// Tells a native step from a full run by the flag on the reported command line, whatever text the
// run returned.
bool isStep(const QJsonObject &report)
{
    return report.value(QStringLiteral("arguments")).toArray().contains(QStringLiteral("--quorvantis-step-v1"));
}

class LocalWhisperStreamSandbox : public testing::Test {
protected:
    void SetUp() override
    {
        const QString executable = included_runtime::installNativeStep(*bundle, home.filePath(QStringLiteral("share")));
        // The single step answer serves every step of a capture: the long test needs three steps
        // and expects the same word three times.
        stand_in::writeModel(model(), {.text = QStringLiteral("full run"),
                                       .report = report(),
                                       .steps = {stand_in::StepAnswer{.text = QStringLiteral("word")}}});
        QDir().mkpath(stateDirectory() + QStringLiteral("/local-runtime"));
        const LocalWhisperConfiguration configuration = LocalWhisperConfiguration::validated(
            {.executableURL = QUrl::fromLocalFile(executable),
             .modelURL = QUrl::fromLocalFile(model()),
             .workingDirectory = QUrl::fromLocalFile(stateDirectory() + QStringLiteral("/local-runtime"))},
            {.bundle = bundle});
        // The fake scheduler, the tracker and the notice list stay within reach of the fixture, so
        // tests can drive timers, wait for background work and count notices after the session has
        // been created.
        provider = std::make_shared<LocalWhisperProvider>(
            configuration,
            LocalWhisperProvider::Services{.launcher = launcher,
                                           .scheduler = scheduler,
                                           .runtime = {.bundle = bundle},
                                           .stateDirectory = stateDirectory(),
                                           .timing = [] { return nullptr; }},
            [this](const QString &notice) { notices.append(notice); }, LocalWhisperProvider::EnhancementHandler(), tracker);
    }

    QString stateDirectory() const { return home.filePath(QStringLiteral("state")); }
    QString report() const { return stand_in::reportFolder(home.path()) + QStringLiteral("/report.jsonl"); }
    QString model() const { return home.filePath(QStringLiteral("model.bin")); }

    // Records `seconds` of speech in 100 ms chunks, each once the live worker caught up, then
    // stops and finishes with `language`. With `oddChunkAt`, a chunk of one byte comes after the
    // chunk at that offset.
    Finished capture(qint64 seconds, const QString &language, std::optional<qint64> oddChunkAt = std::nullopt)
    {
        // The session opens with English, and the language passed to capture() is used only at the
        // finish. That gap is what lets a test change the language at Stop.
        std::shared_ptr<RecordingTranscriptionSession> session = provider->makeSession(
            {kStreamCaptureID, QStringLiteral("en")}, [this](const QString &text) { partials.append(text); });
        const QByteArray pcm = speech(seconds * kBytesPerSecond);
        for (qint64 done = 0; done < pcm.size(); done += kStreamChunk) {
            session->appendPCM(pcm.mid(done, kStreamChunk));
            // An empty optional equals no offset, so captures without an odd chunk skip this. A
            // given offset must be a multiple of 4800, or the loop never meets it.
            if (done == oddChunkAt)
                session->appendPCM(QByteArray(1, 'x'));
            // Order matters: due timers may hand work to the preview pool, the pool must then
            // drain, and results queued for this thread are delivered last. Without this the loop
            // would run ahead of the live worker.
            scheduler.runPending();
            localPreviewPool().waitForDone();
            QCoreApplication::processEvents();
        }
        const QString audio = home.filePath(QStringLiteral("capture.wav"));
        // The file holds the regular chunks alone. The extra odd byte goes to the live session and
        // not into the recording, so a full run still gets whole samples.
        stand_in::writeFile(audio, wavHeader(quint64(pcm.size()), 24000, 1, 16) + pcm);
        // Input is closed before the finish is requested, so the session knows that no more chunks
        // will follow.
        session->inputEnded();
        SharedTask<RecordingProviderResult> task = startFinish(
            *session, {.captureID = kStreamCaptureID, .audioURL = QUrl::fromLocalFile(audio), .duration = 1s * seconds,
                       .language = language});
        // Time on a fake scheduler does not run by itself, so pending work has to be pushed on
        // every poll for the finish to make progress.
        if (!runUntil([&] {
                scheduler.runPending();
                return task.isFinished();
            }, 120s))
            throw std::runtime_error("finish did not end");
        return local_session::settle(task);
    }

    TemporaryHome home;
    FakeScheduler scheduler;
    std::shared_ptr<included_runtime::FixedBundle> bundle = std::make_shared<included_runtime::FixedBundle>();
    std::shared_ptr<PosixSpawnSandboxLauncher> launcher = stand_in::reportingLauncher(home.path());
    std::shared_ptr<ProductWorkTracker> tracker = std::make_shared<ProductWorkTracker>();
    std::shared_ptr<LocalWhisperProvider> provider;
    QStringList partials;
    QStringList notices;
};

TEST_F(LocalWhisperStreamSandbox, ASeventySecondCaptureIsTheStreamedTextWithoutAFullRun)
{
    // 70 seconds are 3360000 bytes in 700 chunks. Two steps of thirty seconds leave ten seconds
    // for the final step, which gives three words.
    const Finished finished = capture(70, QStringLiteral("en"));
    ASSERT_EQ(finished.outcome, kSuccess);
    EXPECT_EQ(finished.result->rawText, QStringLiteral("word word word")) << "two thirty-second steps and the final one";

    const QList<QJsonObject> runs = stand_in::readReports(report());
    // Guards the loop below, which would pass without checking anything if no run had been
    // reported.
    ASSERT_FALSE(runs.isEmpty());
    for (const QJsonObject &run : runs)
        EXPECT_TRUE(isStep(run)) << "run " << run.value(QStringLiteral("run")).toInteger();
    ASSERT_FALSE(partials.isEmpty());
    EXPECT_TRUE(partials.first().startsWith(QStringLiteral("word")));
    EXPECT_FALSE(notices.contains(kDegraded));
    // Cleanup can still be going on after the finish has returned its text, so the folder check
    // waits until the tracker is idle.
    EXPECT_TRUE(runUntil([&] { return tracker->isIdle(); }, 10s));
    EXPECT_EQ(runtimeEntries(stateDirectory()), QStringList()) << "no step folder is left";
}

// Text streamed in English cannot serve a German result, so the finish has to transcribe the
// recorded file again. Steps may have run earlier, which is why only the last run is examined.
TEST_F(LocalWhisperStreamSandbox, AnotherLanguageAtStopIsTranscribedByOneFullRun)
{
    const Finished finished = capture(3, QStringLiteral("de"));
    ASSERT_EQ(finished.outcome, kSuccess);
    EXPECT_EQ(finished.result->rawText, QStringLiteral("full run"));
    const QList<QJsonObject> runs = stand_in::readReports(report());
    ASSERT_FALSE(runs.isEmpty());
    EXPECT_FALSE(isStep(runs.last())) << "the last run is the full one";
}

TEST_F(LocalWhisperStreamSandbox, ABrokenStreamWhileRecordingHandsOverToThePreviewAndOneFullRun)
{
    // The odd byte follows the chunk at offset 96000, after 2.1 seconds of audio. It is half a
    // 16-bit sample and breaks the stream with 39 regular chunks still to come.
    const Finished finished = capture(6, QStringLiteral("en"), 2 * kBytesPerSecond);
    ASSERT_EQ(finished.outcome, kSuccess);
    EXPECT_EQ(finished.result->rawText, QStringLiteral("full run"));
    // Exactly one notice, although recording goes on for almost four seconds after the break.
    EXPECT_EQ(notices.count(kDegraded), 1);
    // Partial text from an ordinary run shows that live preview carried on by another path after
    // the steps had stopped.
    EXPECT_TRUE(partials.contains(QStringLiteral("full run"))) << "the fall-back preview's text";
    const QList<QJsonObject> runs = stand_in::readReports(report());
    ASSERT_FALSE(runs.isEmpty());
    EXPECT_FALSE(isStep(runs.last()));
}

} // namespace
