// SPDX-License-Identifier: GPL-3.0-or-later
// The capture journal's cost on the audio path: append() latency over ten minutes of 4800-byte
// chunks, on a healthy disk and on one slowed through the beforeWrite hook, and how often the
// disk is flushed per second of audio. Chunks are appended 100 times faster than the engine
// delivers them (one every 10 ms), and the checkpoint timer runs on virtual time: one
// second of it per ten chunks, as while recording.

#include <QuorvantisFoundation/FileFlush.h>
#include <QuorvantisFoundation/SharedTask.h>
#include <QuorvantisProduct/journal/CaptureJournal.h>

#include <tests/support/EventLoop.h>
#include <tests/support/FakeScheduler.h>

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <thread>

using namespace std::chrono_literals;

namespace {

constexpr int kTenMinutesOfChunks = 6000;
constexpr int kChunksPerSecond = 10;
constexpr qsizetype kChunkBytes = 4800;
constexpr auto kAppendPace = 10ms;

struct Run {
    std::vector<double> appendMicroseconds;
    int chunksBeforeFailure = -1;
    FlushCounts flushes;
};

Run journalTenMinutes(CaptureJournal::Hooks hooks)
{
    QTemporaryDir library;
    FakeScheduler scheduler;
    std::atomic<bool> failed{false};
    CaptureJournal::PrepareRequest request{
        .libraryFolder = library.path(),
        .originStation = std::nullopt,
        .originDeviceID = std::nullopt,
        .limits = {},
        .hooks = std::move(hooks),
        .onInterruptionSettled = {},
        .onFailure = [&failed] { failed = true; },
        .scheduler = &scheduler,
    };
    const auto journal = waitFor(SharedTask<std::shared_ptr<CaptureJournal>>(CaptureJournal::prepare(request)).future());
    journal->bind({.captureID = QStringLiteral("0C1B9F4E-51D7-4C69-9F06-8D2B0C0E5A11"), .language = QStringLiteral("en")},
                  ReferenceDate::now());

    Run run;
    const QByteArray chunk(kChunkBytes, '\x11');
    const FlushCounts before = flushCounts();
    auto next = std::chrono::steady_clock::now();
    for (int index = 0; index < kTenMinutesOfChunks; ++index) {
        std::this_thread::sleep_until(next);
        next += kAppendPace;
        const auto started = std::chrono::steady_clock::now();
        journal->append(chunk);
        const auto took = std::chrono::steady_clock::now() - started;
        run.appendMicroseconds.push_back(std::chrono::duration<double, std::micro>(took).count());
        if (failed && run.chunksBeforeFailure < 0)
            run.chunksBeforeFailure = index;
        if ((index + 1) % kChunksPerSecond == 0)
            scheduler.advance(1s);
    }
    try {
        waitFor(journal->waitForPendingWrites(), 60s);
    } catch (const std::exception &) {
    }
    const FlushCounts after = flushCounts();
    run.flushes = {after.files - before.files, after.folders - before.folders};
    return run;
}

void report(benchmark::State &state, Run run)
{
    std::sort(run.appendMicroseconds.begin(), run.appendMicroseconds.end());
    const auto at = [&](double fraction) {
        return run.appendMicroseconds[std::size_t(fraction * double(run.appendMicroseconds.size() - 1))];
    };
    state.counters["append_p50_us"] = at(0.50);
    state.counters["append_p99_us"] = at(0.99);
    state.counters["append_max_us"] = run.appendMicroseconds.back();
    state.counters["failed_at_chunk"] = run.chunksBeforeFailure;
    const double seconds = double(kTenMinutesOfChunks) / kChunksPerSecond;
    state.counters["file_flushes_per_audio_s"] = double(run.flushes.files) / seconds;
    state.counters["folder_flushes_per_audio_s"] = double(run.flushes.folders) / seconds;
}

void BM_JournalHealthyDisk(benchmark::State &state)
{
    for (auto _ : state)
        report(state, journalTenMinutes({}));
}

// A disk that takes 30 ms per 4800-byte write while chunks arrive every 10 ms: the queue
// falls behind, and the journal must fail once 480000 bytes wait, not grow.
void BM_JournalSlowDisk(benchmark::State &state)
{
    CaptureJournal::Hooks hooks;
    hooks.beforeWrite = [] { std::this_thread::sleep_for(30ms); };
    for (auto _ : state)
        report(state, journalTenMinutes(hooks));
}

}

BENCHMARK(BM_JournalHealthyDisk)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_JournalSlowDisk)->Iterations(1)->Unit(benchmark::kSecond);
