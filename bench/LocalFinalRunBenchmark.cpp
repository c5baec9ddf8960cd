// SPDX-License-Identifier: GPL-3.0-or-later
// The local share of stop-to-text: one session's finish over a 30 s capture, with the recognizer
// stand-in under the real sandbox answering at once. Each iteration is one finish; the counters
// are medians over the iterations, in milliseconds, taken from the session's own timing stages:
// conversion to 16 kHz, spawn to reap, and the transcript read (with the run folder's removal
// and the hop back to the main thread). It adds to StopToPasteBenchmarks' instant provider.
#include <QuorvantisFoundation/SharedTask.h>
#include <QuorvantisLocalIntegration/session/LocalWhisperSession.h>
#include <QuorvantisPlatform/linux/PosixSpawnSandboxLauncher.h>

#include <tests/support/EventLoop.h>
#include <tests/support/TemporaryHome.h>
#include <tests/support/WhisperStandIn.h>


#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <mutex>

namespace {

using Stage = LocalTimingTrace::Stage;
using Clock = std::chrono::steady_clock;

// Keeps when each stage of one finish was passed.
class StageClock final : public LocalTimingTrace {
public:
    void record(Stage stage, quint64) override
    {
        const std::lock_guard lock(m_lock);
        m_passed[stage] = Clock::now();
    }
    void flush(Outcome) override {}
    void delegateCompletionToRetention() override {}
    void flushUnlessRetentionOwnsCompletion(Outcome) override {}

    double milliseconds(Stage from, Stage to)
    {
        const std::lock_guard lock(m_lock);
        return std::chrono::duration<double, std::milli>(m_passed.at(to) - m_passed.at(from)).count();
    }

private:
    std::mutex m_lock;
    std::map<Stage, Clock::time_point> m_passed;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void BM_FinalRunOfA30SecondCapture(benchmark::State &state)
{
    TemporaryHome home;
    const QString capture = home.filePath(QStringLiteral("capture.wav"));
    stand_in::writeWav(capture, 30 * 24000, 24000);
    stand_in::writeModel(home.filePath(QStringLiteral("model.bin")), {.text = QStringLiteral("hello world")});
    const LocalWhisperConfiguration configuration = LocalWhisperConfiguration::validated(
        {.executableURL = QUrl::fromLocalFile(stand_in::executable()),
         .modelURL = QUrl::fromLocalFile(home.filePath(QStringLiteral("model.bin"))),
         .workingDirectory = QUrl::fromLocalFile(home.filePath(QStringLiteral("local-runtime")))},
        {});
    const auto launcher = std::make_shared<PosixSpawnSandboxLauncher>(stand_in::launcher());
    const QString captureID = QStringLiteral("0E3B9A71-5C2D-4F68-8B14-7D9E6A2C5F03");

    std::vector<double> conversion, spawnToReap, read;
    for (auto _ : state) {
        const auto stages = std::make_shared<StageClock>();
        const auto session = std::make_shared<LocalWhisperSession>(LocalWhisperSession::Parts{.configuration = configuration,
                                     .captureID = captureID,
                                     .onNotice = [](const QString &) {},
                                     .onEnhancement = [](const QString &, const QString &) {},
                                     .backgroundWork = nullptr,
                                     .launcher = launcher,
                                     .cleanup = nullptr,
                                     .localTiming = stages,
                                     .preview = nullptr});
        SharedTask<RecordingProviderResult> finishing(session->finish(
            {.captureID = captureID, .audioURL = QUrl::fromLocalFile(capture), .duration = std::chrono::seconds(30), .language = {}}));
        if (!runUntil([&] { return finishing.isFinished(); }, std::chrono::seconds(30))) {
            state.SkipWithError("finish did not end");
            return;
        }
        try {
            waitFor(finishing.future());
        } catch (const std::exception &error) {
            state.SkipWithError(error.what());
            return;
        }
        conversion.push_back(stages->milliseconds(Stage::finalConversionStarted, Stage::finalConversionFinished));
        spawnToReap.push_back(stages->milliseconds(Stage::finalSpawnStarted, Stage::finalReaped));
        read.push_back(stages->milliseconds(Stage::finalReaped, Stage::finalRecognitionFinished));
    }
    state.counters["conversion_ms"] = median(conversion);
    state.counters["spawn_to_reap_ms"] = median(spawnToReap);
    state.counters["transcript_read_ms"] = median(read);
}
BENCHMARK(BM_FinalRunOfA30SecondCapture)->Unit(benchmark::kMillisecond)->Iterations(30);

} // namespace
