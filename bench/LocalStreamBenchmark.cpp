// SPDX-License-Identifier: GPL-3.0-or-later
// Streamed recognition on the audio path and at stop.
// - BM_StreamAppendWhileStepsRun: a session's appendPCM with the stream attached, per 4800-byte
//   chunk (100 ms of capture, its budget), over 60 s fed at once while a recognizer that answers
//   at once runs the ledger's jobs on the pool under the same lock.
// - BM_LedgerAcceptOfTheLargestFinalJob: the longest the runner holds that lock for one answer,
//   the ledger's accept of a 2,928,000-byte final job against the pending audio; a chunk arriving
//   then waits this long at most.
// - BM_StopToText/stream and /full_run: from the end of a 60 s capture to its text, with the
//   recognizer stand-in under the real sandbox answering at once: the streamed road (the shipped
//   native-step recognizer) against the road of one full run (the same recognizer without steps).
#include "LatencyPercentiles.h"

#include <QuorvantisLib/capture/CaptureWav.h>
#include <QuorvantisLocalIntegration/preview/LocalLiveTranscript.h>
#include <QuorvantisLocalIntegration/preview/LocalPreviewPool.h>
#include <QuorvantisLocalIntegration/provider/LocalWhisperProvider.h>
#include <QuorvantisLocalIntegration/stream/LocalWhisperStream.h>
#include <QuorvantisPlatform/linux/PosixSpawnSandboxLauncher.h>

#include <tests/QuorvantisLocalIntegration/stream/StepAnswers.h>
#include <tests/support/EventLoop.h>
#include <tests/support/FakeScheduler.h>
#include <tests/support/IncludedRuntime.h>
#include <tests/support/TemporaryHome.h>
#include <tests/support/WhisperStandIn.h>

#include <QDir>

#include <benchmark/benchmark.h>

#include <algorithm>

using namespace std::chrono_literals;

namespace {

using Job = LocalWhisperStreamLedger::Job;

constexpr qint64 kChunkBytes = 4800;
constexpr qint64 kSixtySeconds = 60 * 48000;

QByteArray speech(qint64 bytes, qint64 offset = 0)
{
    QByteArray pcm(bytes, '\0');
    for (qint64 i = 0; i < bytes; ++i)
        pcm[i] = char((offset + i) * 7 % 251);
    return pcm;
}

void BM_StreamAppendWhileStepsRun(benchmark::State &state)
{
    for (auto _ : state) {
        FakeScheduler scheduler;
        auto lock = std::make_shared<std::recursive_mutex>();
        auto stream = std::make_shared<LocalWhisperStream>(LocalWhisperStream::Parts{
            .recognize = [](const Job &job) { return step_answers::keepingUp(job, QStringLiteral("word")); },
            .cancelRecognition = [] {},
            .validateIdentity = [](const QString &, const LocalWhisperStream::CancellationCheck &) { return true; },
            .expireIdentity = [] {},
            .stopTimeoutSeconds = 60,
            .scheduler = scheduler,
            .synchronizationLock = lock,
            .fallback = nullptr,
            .onDegraded = [] {},
            .onPartial = [](const QString &) {},
            .backgroundWork = nullptr});
        const QByteArray pcm = speech(kSixtySeconds);
        std::vector<double> microseconds;
        for (qint64 done = 0; done < pcm.size(); done += kChunkBytes) {
            const QByteArray chunk = pcm.mid(done, kChunkBytes);
            const auto started = std::chrono::steady_clock::now();
            stream->append(chunk);
            microseconds.push_back(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - started).count());
        }
        stream->cancel();
        localPreviewPool().waitForDone();
        reportLatencyPercentiles(state, std::move(microseconds), "append");
        state.counters["budget_us"] = 100000;
    }
}
BENCHMARK(BM_StreamAppendWhileStepsRun)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_LedgerAcceptOfTheLargestFinalJob(benchmark::State &state)
{
    for (auto _ : state) {
        LocalWhisperStreamLedger ledger;
        ledger.append(speech(LocalWhisperStreamLedger::kMaximumFinalBytes));
        ledger.endInput();
        std::optional<Job> job = ledger.next();
        while (job && job->preview) {
            ledger.accept(step_answers::answer(*job, 0, QStringLiteral("word")), *job);
            job = ledger.next();
        }
        if (!job || job->pcm.size() != LocalWhisperStreamLedger::kMaximumFinalBytes)
            throw std::runtime_error("no final job of the largest size");
        const LocalWhisperStepResponse response = step_answers::finished(*job, QStringLiteral("word"));
        const auto started = std::chrono::steady_clock::now();
        ledger.accept(response, *job);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        if (!ledger.complete())
            throw std::runtime_error("the final job was not accepted");
    }
}
BENCHMARK(BM_LedgerAcceptOfTheLargestFinalJob)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(50);

// From inputEnded to the transcript of a 60 s capture, fed chunk by chunk with the live worker
// kept up to date, as it is while a user speaks.
double stopToText(bool streaming)
{
    TemporaryHome home;
    FakeScheduler scheduler;
    auto bundle = std::make_shared<included_runtime::FixedBundle>();
    const QString resources = home.filePath(QStringLiteral("share"));
    const QString executable =
        streaming ? included_runtime::installNativeStep(*bundle, resources) : included_runtime::install(resources);
    const QString model = home.filePath(QStringLiteral("model.bin"));
    stand_in::writeModel(model, {.text = QStringLiteral("word"), .steps = {stand_in::StepAnswer{.text = QStringLiteral("word")}}});
    const QString state = home.filePath(QStringLiteral("state"));
    QDir().mkpath(state + QStringLiteral("/local-runtime"));
    const auto launcher = std::make_shared<PosixSpawnSandboxLauncher>(stand_in::launcher());
    LocalWhisperProvider provider(
        LocalWhisperConfiguration::validated({.executableURL = QUrl::fromLocalFile(executable),
                                              .modelURL = QUrl::fromLocalFile(model),
                                              .workingDirectory = QUrl::fromLocalFile(state + QStringLiteral("/local-runtime"))},
                                             {.bundle = bundle}),
        {.launcher = launcher, .scheduler = scheduler, .runtime = {.bundle = bundle}, .stateDirectory = state,
         .timing = [] { return nullptr; }});
    const QString captureID = QStringLiteral("6C1D2E3F-4A5B-4C6D-8E7F-9A0B1C2D3E4F");
    std::shared_ptr<RecordingTranscriptionSession> session =
        provider.makeSession({captureID, QStringLiteral("en")}, [](const QString &) {});

    const QByteArray pcm = speech(kSixtySeconds);
    for (qint64 done = 0; done < pcm.size(); done += kChunkBytes) {
        session->appendPCM(pcm.mid(done, kChunkBytes));
        scheduler.runPending();
        localPreviewPool().waitForDone();
        QCoreApplication::processEvents();
    }
    const QString audio = home.filePath(QStringLiteral("capture.wav"));
    stand_in::writeFile(audio, wavHeader(quint64(pcm.size()), 24000, 1, 16) + pcm);

    const auto started = std::chrono::steady_clock::now();
    session->inputEnded();
    const SharedTask<RecordingProviderResult> finished(session->finish(
        {.captureID = captureID, .audioURL = QUrl::fromLocalFile(audio), .duration = 60s, .language = QStringLiteral("en")}));
    if (!runUntil([&] {
            scheduler.runPending();
            return finished.isFinished();
        }, 60s))
        throw std::runtime_error("finish did not end");
    const double milliseconds = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    if (waitFor(finished.future()).rawText.isEmpty())
        throw std::runtime_error("no transcript");
    return milliseconds;
}

void BM_StopToText(benchmark::State &state)
{
    std::vector<double> milliseconds;
    for (auto _ : state)
        milliseconds.push_back(stopToText(state.range(0) == 1));
    std::sort(milliseconds.begin(), milliseconds.end());
    state.counters["stop_to_text_median_ms"] = milliseconds[milliseconds.size() / 2];
}
BENCHMARK(BM_StopToText)->ArgName("stream")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
