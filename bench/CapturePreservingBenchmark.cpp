// SPDX-License-Identifier: GPL-3.0-or-later
// What journaling costs the capture thread: appendPCM() of one 4800-byte chunk through the
// capture-preserving session and its journal, next to the inner session alone. The journal's
// queue is drained (untimed) every 50 chunks, well below its queued-bytes limit, so every timed
// append is one the journal accepts.

#include <QuorvantisFoundation/SharedTask.h>
#include <QuorvantisProduct/capture/CapturePreservingProvider.h>

#include <tests/support/EventLoop.h>
#include <tests/support/FakeScheduler.h>

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr qsizetype kChunkBytes = 4800;
// At 4800 bytes a chunk, 50 chunks queue at most 240,000 bytes between two drains. Raising either
// constant raises that figure, and a queue that reaches the journal's limit would end the run in
// an error.
constexpr int kChunksBetweenDrains = 50;

// An inner session that takes chunks and does nothing with them.
class DiscardingSession final : public RecordingTranscriptionSession {
public:
    // DoNotOptimize makes the pointer count as used, so the compiler can't reduce the baseline
    // loop to nothing.
    void appendPCM(const QByteArray &chunk) override { benchmark::DoNotOptimize(chunk.constData()); }
    QCoro::Task<RecordingProviderResult> finish(RecordingTranscriptionRequest) override { co_return {}; }
    void cancel() override {}
};

class DiscardingProvider final : public RecordingTranscriptionProvider {
public:
    std::shared_ptr<RecordingTranscriptionSession> makeSession(const RecordingProviderSessionConfiguration &,
                                                               PartialTranscriptHandler) override
    {
        return std::make_shared<DiscardingSession>();
    }
};

const RecordingProviderSessionConfiguration kConfiguration{
    .captureID = QStringLiteral("0C1B9F4E-51D7-4C69-9F06-8D2B0C0E5A11"), .language = QStringLiteral("en")};

void BM_AppendInnerSessionAlone(benchmark::State &state)
{
    const auto session = DiscardingProvider().makeSession(kConfiguration, {});
    const QByteArray chunk(kChunkBytes, '\x11');
    for (auto _ : state)
        session->appendPCM(chunk);
    state.SetBytesProcessed(state.iterations() * kChunkBytes);
}

void BM_AppendThroughJournal(benchmark::State &state)
{
    // The folder and the scheduler are declared before the journal and the provider that use them.
    // Locals are destroyed in reverse order, so both outlive their users.
    QTemporaryDir library;
    // Nothing here calls advance(), so virtual time stands still during the timed appends.
    FakeScheduler scheduler;
    CaptureJournal::PrepareRequest request{
        .libraryFolder = library.path(),
        .originStation = std::nullopt,
        .originDeviceID = std::nullopt,
        .limits = {},
        .hooks = {},
        .onInterruptionSettled = {},
        .onFailure = {},
        .scheduler = &scheduler,
    };
    const auto journal = waitFor(SharedTask<std::shared_ptr<CaptureJournal>>(CaptureJournal::prepare(request)).future());
    CapturePreservingProvider provider({
        .provider = std::make_shared<DiscardingProvider>(),
        .retention = {},
        .onTranscriptionState = {},
        .journal = journal,
        .backgroundWork = {},
        .clock = &scheduler.clock(),
    });
    // The configuration, the empty handler and the kind of inner session match the baseline, so
    // the difference between the two results is the cost of the wrapper and the journal.
    const auto session = provider.makeSession(kConfiguration, {});
    const QByteArray chunk(kChunkBytes, '\x11');
    int sinceDrain = 0;
    for (auto _ : state) {
        session->appendPCM(chunk);
        // The 20,000 iterations give 400 drains, the last one right after the final append, so the
        // loop leaves no chunk waiting.
        if (++sinceDrain == kChunksBetweenDrains) {
            state.PauseTiming();
            waitFor(journal->waitForPendingWrites(), std::chrono::seconds(30));
            sinceDrain = 0;
            state.ResumeTiming();
        }
    }
    state.SetBytesProcessed(state.iterations() * kChunkBytes);
    // Checked after the last drain, so a failure while writing any chunk marks the whole result as
    // an error.
    if (journal->isUnresolved())
        state.SkipWithError("the journal failed");
    // The session is never finished, so the journal is interrupted instead, and its manifest is
    // awaited while the folder and the scheduler still exist.
    journal->interrupt();
    waitFor(journal->interruptedManifest());
}

}

BENCHMARK(BM_AppendInnerSessionAlone);
BENCHMARK(BM_AppendThroughJournal)->Iterations(20000);
