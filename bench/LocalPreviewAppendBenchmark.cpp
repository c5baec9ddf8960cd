// SPDX-License-Identifier: GPL-3.0-or-later
// The live preview's cost on the audio path: append() of 4800-byte chunks (100 ms of capture
// each) while a preview round runs, over two minutes of audio, so the 30 s buffer overflows and
// the oldest audio is dropped on every chunk. A chunk's budget is the 100 ms it lasts.

#include "LatencyPercentiles.h"

#include <QuorvantisLocalIntegration/preview/LocalLiveTranscript.h>

#include <tests/support/EventLoop.h>
#include <tests/support/FakeScheduler.h>

#include <benchmark/benchmark.h>

#include <condition_variable>

using namespace std::chrono_literals;

namespace {

constexpr int kTwoMinutesOfChunks = 1200;
constexpr qsizetype kChunkBytes = 4800;

// The recognizer of the one round that runs while the chunks arrive: it waits until cancelled.
struct RunningRound {
    std::mutex mutex;
    std::condition_variable cancelled;
    bool started = false;
    bool stopped = false;

    QString recognize()
    {
        std::unique_lock lock(mutex);
        started = true;
        cancelled.wait_for(lock, 60s, [this] { return stopped; });
        throw CancellationError();
    }
    void cancel()
    {
        const std::lock_guard lock(mutex);
        stopped = true;
        cancelled.notify_all();
    }
    bool hasStarted()
    {
        const std::lock_guard lock(mutex);
        return started;
    }
};

std::vector<double> appendTwoMinutes()
{
    FakeScheduler scheduler;
    auto round = std::make_shared<RunningRound>();
    auto preview = std::make_shared<LocalLiveTranscript>(LocalLiveTranscript::Parts{
        .window = LocalPreviewWindow(),
        .recognize = [round](const QByteArray &) { return round->recognize(); },
        .cancelRecognition = [round] { round->cancel(); },
        .onPartial = [](const QString &) {},
        .reuse = nullptr,
        .timing = nullptr,
        .scheduler = scheduler,
        .synchronizationLock = std::make_shared<std::recursive_mutex>(),
        .backgroundWork = nullptr});
    QByteArray chunk(kChunkBytes, '\0');
    for (qsizetype i = 0; i < kChunkBytes; ++i)
        chunk[i] = char(i * 7 % 251);

    std::vector<double> microseconds;
    microseconds.reserve(kTwoMinutesOfChunks);
    for (int index = 0; index < kTwoMinutesOfChunks; ++index) {
        const auto started = std::chrono::steady_clock::now();
        preview->append(chunk);
        const auto took = std::chrono::steady_clock::now() - started;
        microseconds.push_back(std::chrono::duration<double, std::micro>(took).count());
        // The first round starts after 0.5 s of audio and runs until the end.
        if (index == 5 && !runUntil([&] {
                scheduler.runPending();
                return round->hasStarted();
            }, 10s))
            throw std::runtime_error("the round did not start");
    }
    const std::optional<SharedTask<void>> worker = preview->stop();
    if (worker)
        runUntil([&] {
            scheduler.runPending();
            return worker->isFinished();
        }, 10s);
    return microseconds;
}

void BM_PreviewAppendWhileARoundRuns(benchmark::State &state)
{
    for (auto _ : state) {
        reportLatencyPercentiles(state, appendTwoMinutes(), "append");
        state.counters["budget_us"] = 100000;
    }
}
BENCHMARK(BM_PreviewAppendWhileARoundRuns)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
