// SPDX-License-Identifier: GPL-3.0-or-later
// The local session's live preview running the recognizer stand-in under the real sandbox
// launcher, on virtual time: the capture arrives a 100 ms chunk per 100 ms of the fake clock.
#include <QuorvantisLocalIntegration/preview/LocalLiveTranscript.h>
#include <QuorvantisLocalIntegration/preview/LocalPreviewPool.h>
#include <QuorvantisLocalIntegration/provider/LocalWhisperProvider.h>
#include <QuorvantisPlatform/linux/PosixSpawnSandboxLauncher.h>

#include <tests/QuorvantisLocalIntegration/LocalSessionFixture.h>
#include <tests/QuorvantisLocalIntegration/StageTrace.h>
#include <tests/support/FakeScheduler.h>
#include <tests/support/IncludedRuntime.h>
#include <tests/support/TemporaryHome.h>
#include <tests/support/WhisperStandIn.h>

#include <QtEndian>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using namespace local_session;
using namespace run_outcome;
using Stage = LocalTimingTrace::Stage;

const QString kCaptureID = QStringLiteral("5A0C7E21-9B3D-4E6F-8A12-3C4D5E6F7081");
constexpr qint64 kChunk = 4800;
constexpr qint64 kFiveSeconds = 240000;

// The capture's WAV as the engine writes it: 24 kHz mono 16-bit PCM.
QByteArray wav(const QByteArray &pcm)
{
    QByteArray bytes("RIFF....WAVEfmt ....................data....");
    const auto put16 = [&bytes](int offset, quint16 value) { qToLittleEndian(value, bytes.data() + offset); };
    const auto put32 = [&bytes](int offset, quint32 value) { qToLittleEndian(value, bytes.data() + offset); };
    put32(4, quint32(36 + pcm.size()));
    put32(16, 16);
    put16(20, 1);
    put16(22, 1);
    put32(24, 24000);
    put32(28, 48000);
    put16(32, 2);
    put16(34, 16);
    put32(40, quint32(pcm.size()));
    return bytes + pcm;
}

class LocalLiveTranscriptSandbox : public testing::Test {
protected:
    QString stateDirectory() const { return home.filePath(QStringLiteral("state")); }
    QString report() const { return stand_in::reportFolder(home.path()) + QStringLiteral("/report.jsonl"); }

    // A session of the included recognizer (a copy of the stand-in) or, with `userChosen`, of the
    // stand-in where the user keeps it.
    void open(stand_in::Behaviour behaviour, bool userChosen = false, double timeout = 20)
    {
        bundle->resources = home.filePath(QStringLiteral("share"));
        bundle->variant = QString::fromLatin1(included_runtime::kNativeStepVariant);
        const QString included = included_runtime::install(*bundle->resources);
        behaviour.report = report();
        stand_in::writeModel(home.filePath(QStringLiteral("model.bin")), behaviour);
        // The state folder is there before a capture, as it is on a used computer: a folder made
        // beside the runtime files later changes their parent's link count, which ends reuse.
        QDir().mkpath(stateDirectory() + QStringLiteral("/local-runtime"));
        const LocalWhisperConfiguration configuration = LocalWhisperConfiguration::validated(
            {.executableURL = QUrl::fromLocalFile(userChosen ? stand_in::executable() : included),
             .modelURL = QUrl::fromLocalFile(home.filePath(QStringLiteral("model.bin"))),
             .workingDirectory = QUrl::fromLocalFile(stateDirectory() + QStringLiteral("/local-runtime")),
             .timeout = timeout},
            {.bundle = bundle});
        provider = std::make_shared<LocalWhisperProvider>(
            configuration, LocalWhisperProvider::Services{.launcher = launcher,
                                                          .scheduler = scheduler,
                                                          .runtime = {.bundle = bundle},
                                                          .stateDirectory = stateDirectory(),
                                                          .timing = [this] { return trace; }});
        session = provider->makeSession({kCaptureID, QStringLiteral("en")},
                                        [this](const QString &text) { partials.append(text); });
    }

    qsizetype answered() const
    {
        return trace->count(Stage::previewRecognitionSucceeded) + trace->count(Stage::previewRecognitionFailed);
    }
    qsizetype offered() const { return trace->count(Stage::previewOffered); }

    // Until every offered round was answered and the worker took the answer: once the pool is
    // idle, the answer waits in the event queue.
    void settle()
    {
        do {
            ASSERT_TRUE(runUntil([this] {
                scheduler.runPending();
                return answered() == offered();
            }, 30s));
            localPreviewPool().waitForDone();
            QCoreApplication::processEvents();
            scheduler.runPending();
        } while (answered() != offered());
    }

    // Records `bytes` of speech a chunk per 100 ms of virtual time; with `settling`, each chunk
    // once the rounds are answered. The final WAV holds it all.
    void record(qint64 bytes, bool settling)
    {
        const QByteArray pcm = speech(bytes);
        for (qint64 done = 0; done < bytes; done += kChunk) {
            scheduler.advance(100ms);
            session->appendPCM(pcm.mid(done, kChunk));
            if (settling)
                settle();
        }
        stand_in::writeFile(home.filePath(QStringLiteral("capture.wav")), wav(pcm));
    }

    Finished stop()
    {
        session->inputEnded();
        SharedTask<RecordingProviderResult> task = startFinish(
            *session, {.captureID = kCaptureID,
                       .audioURL = QUrl::fromLocalFile(home.filePath(QStringLiteral("capture.wav"))),
                       .duration = 5s,
                       .language = QStringLiteral("en")});
        if (!runUntil([&] {
                scheduler.runPending();
                return task.isFinished();
            }, 60s))
            throw std::runtime_error("finish did not end");
        return local_session::settle(task);
    }

    qsizetype runs() const { return stand_in::readReports(report()).size(); }

    TemporaryHome home;
    FakeScheduler scheduler;
    std::shared_ptr<included_runtime::FixedBundle> bundle = std::make_shared<included_runtime::FixedBundle>();
    std::shared_ptr<PosixSpawnSandboxLauncher> launcher = stand_in::reportingLauncher(home.path());
    std::shared_ptr<StageTrace> trace = std::make_shared<StageTrace>();
    std::shared_ptr<LocalWhisperProvider> provider;
    std::shared_ptr<RecordingTranscriptionSession> session;
    QStringList partials;
};

TEST_F(LocalLiveTranscriptSandbox, AFiveSecondCaptureIsTranscribedAtStopFromItsIdleRound)
{
    open({.text = QStringLiteral("part of it"), .textsByFrames = {{kFiveSeconds / 3, QStringLiteral("the whole capture")}}});
    record(kFiveSeconds, true);
    for (int poll = 0; poll < 8; ++poll)
        scheduler.advance(LocalLiveTranscript::kIdlePoll);
    settle();
    ASSERT_FALSE(partials.isEmpty()) << trace->count(Stage::previewRecognitionFailed) << " failed rounds";
    ASSERT_EQ(partials.last(), QStringLiteral("the whole capture"));
    const qsizetype previewRuns = runs();

    const Finished finished = stop();
    EXPECT_EQ(finished.outcome, kSuccess);
    EXPECT_EQ(finished.result->rawText, QStringLiteral("the whole capture"));
    EXPECT_EQ(trace->count(Stage::cacheHit), 1);
    EXPECT_EQ(runs(), previewRuns) << "no recognizer run beyond the preview's rounds";
    EXPECT_EQ(runtimeEntries(stateDirectory()), QStringList());
}

TEST_F(LocalLiveTranscriptSandbox, AFinalWavThatIsNotThePreviewedAudioIsRecognizedByAFinalRun)
{
    open({.text = QStringLiteral("the final audio"), .textsByFrames = {{kFiveSeconds / 3, QStringLiteral("the whole capture")}}});
    record(kFiveSeconds, true);
    for (int poll = 0; poll < 8; ++poll)
        scheduler.advance(LocalLiveTranscript::kIdlePoll);
    settle();
    ASSERT_FALSE(partials.isEmpty()) << trace->count(Stage::previewRecognitionFailed) << " failed rounds";
    ASSERT_EQ(partials.last(), QStringLiteral("the whole capture")) << "a recognition of the whole capture is kept";
    const qsizetype previewRuns = runs();
    // The final WAV holds a chunk more than the preview heard.
    stand_in::writeFile(home.filePath(QStringLiteral("capture.wav")), wav(speech(kFiveSeconds + kChunk)));

    const Finished finished = stop();
    EXPECT_EQ(finished.outcome, kSuccess);
    EXPECT_EQ(finished.result->rawText, QStringLiteral("the final audio"));
    EXPECT_EQ(trace->count(Stage::cacheHit), 0);
    EXPECT_EQ(trace->count(Stage::cacheMiss), 1);
    EXPECT_EQ(runs(), previewRuns + 1) << "the preview's rounds and one final run";
    EXPECT_EQ(runtimeEntries(stateDirectory()), QStringList());
}

TEST_F(LocalLiveTranscriptSandbox, ACaptureStoppedDuringARoundKillsItsChildAndRunsTheRecognizer)
{
    open({.text = QStringLiteral("the words"), .sleepSeconds = 2});
    record(kFiveSeconds, false);
    ASSERT_TRUE(runUntil([this] { return runs() == 1; }, 30s));

    const Finished finished = stop();
    EXPECT_EQ(finished.outcome, kSuccess);
    EXPECT_EQ(finished.result->rawText, QStringLiteral("the words"));
    EXPECT_EQ(trace->count(Stage::previewRecognitionFailed), 1) << "the killed round";
    EXPECT_EQ(trace->count(Stage::cacheMiss), 1);
    const QList<QJsonObject> reports = stand_in::readReports(report());
    ASSERT_EQ(reports.size(), 2) << "the killed round and the final run";
    EXPECT_EQ(reports.last().value(QStringLiteral("input")).toObject().value(QStringLiteral("frames")).toInt(), kFiveSeconds / 3);
    EXPECT_EQ(partials, QStringList());
    EXPECT_EQ(runtimeEntries(stateDirectory()), QStringList());
}

TEST_F(LocalLiveTranscriptSandbox, ARecognizerTheUserChoseShowsLiveTextButKeepsNothing)
{
    open({.text = QStringLiteral("the words")}, true);
    record(kFiveSeconds, true);
    for (int poll = 0; poll < 8; ++poll)
        scheduler.advance(LocalLiveTranscript::kIdlePoll);
    settle();
    EXPECT_EQ(partials, QStringList({QStringLiteral("the words")}));
    const qsizetype previewRuns = runs();
    EXPECT_EQ(previewRuns, offered());

    const Finished finished = stop();
    EXPECT_EQ(finished.outcome, kSuccess);
    EXPECT_EQ(finished.result->rawText, QStringLiteral("the words"));
    EXPECT_EQ(trace->count(Stage::cacheMiss), 1);
    EXPECT_EQ(runs(), previewRuns + 1) << "the preview's rounds and one final run";
    EXPECT_EQ(runtimeEntries(stateDirectory()), QStringList());
}

TEST_F(LocalLiveTranscriptSandbox, ARoundPastItsTimeOutIsKilledAndThePreviewGoesOn)
{
    open({.text = QStringLiteral("too late"), .sleepSeconds = 2}, false, 0.5);
    record(kFiveSeconds, false);
    ASSERT_TRUE(runUntil([this] {
        scheduler.advance(LocalLiveTranscript::kIdlePoll);
        return trace->count(Stage::previewRecognitionFailed) >= 2;
    }, 30s));
    EXPECT_EQ(trace->count(Stage::previewRecognitionSucceeded), 0);
    EXPECT_EQ(partials, QStringList());
    // The final run has the same time-out.
    EXPECT_EQ(stop().outcome, failure(Case::timeout));
    EXPECT_EQ(runtimeEntries(stateDirectory()), QStringList());
}

} // namespace
