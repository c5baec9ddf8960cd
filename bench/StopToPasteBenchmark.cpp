// SPDX-License-Identifier: GPL-3.0-or-later
// From the user's stop to the confirmed paste of a 30 s capture, in real time, with a provider
// that answers at once and a desktop whose target is already in front. Each stage's share comes
// from the pipeline's "pipeline_timing" log lines; "beyond_delays_ms" is what remains of the total
// once the activation wait and the first read-back delay are taken out.
#include <QuorvantisFoundation/SystemScheduler.h>
#include <QuorvantisFoundation/Uuid.h>
#include <QuorvantisLib/diagnostics/NativeAppLog.h>
#include <QuorvantisLib/engine/RecordingEngine.h>

#include <tests/support/EventLoop.h>
#include <tests/support/FakeDesktop.h>
#include <tests/support/FakeRecorder.h>
#include <tests/support/FakeTranscriptionProvider.h>
#include <tests/support/TemporaryHome.h>

#include <QApplication>
#include <QFile>
#include <QRegularExpression>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;

constexpr qsizetype kCaptureBytes = 30 * 48000;
constexpr qsizetype kChunkBytes = 1024;
constexpr double kFirstReadBackDelayMs = 150;
const QStringList kStages { QStringLiteral("pcm_drain_complete"), QStringLiteral("provider_input_ended"),
    QStringLiteral("wav_write_complete"), QStringLiteral("provider_finish_complete"), QStringLiteral("paste_requested"),
    QStringLiteral("paste_delivery_confirmed") };

// One capture on the real scheduler, in its own home: an editor in front whose empty focused
// field takes the clipboard when Ctrl+V arrives, so the first read-back confirms the paste.
class StopToPasteRun {
public:
    StopToPasteRun()
    {
        m_desktop.showEditorInFront();
        const RunningApplication editor = FakeDesktop::editor();

        RecordingEngineOperations operations;
        operations.microphoneAuthorization = [] { return MicrophoneAuthorization::authorized; };
        operations.accessibilityTrustCheck = [] { return true; };
        operations.protectedOperationTrust = [] { return AccessibilityTrustResult { true, false }; };
        operations.pasteFallbackWriter = defaultPasteFallbackWriter(m_desktop.clipboard);
        operations.deliveryDesktop = m_desktop.services();
        operations.frontmostAppSnapshot = [] {
            return FrontmostAppSnapshot { kEditorPid, kEditor, ProcessLaunchDate { 100 } };
        };
        operations.pasteTargetApplicationLookup = [editor](qint32 pid) -> std::optional<PasteApplicationObservation> {
            return pid == kEditorPid ? std::optional(editor)
                                     : std::nullopt;
        };
        operations.focusedWindowTitleLookup = [](qint32) { return std::optional<QString>(); };
        operations.recorderFactory = [this](PCMChunkHandler onChunk) -> std::shared_ptr<PCMRecordingSource> {
            m_recorder = std::make_shared<FakeRecorder>(std::move(onChunk));
            return m_recorder;
        };
        operations.providerAudioWriter = writeCaptureWav;

        const QString suiteName = QStringLiteral("stop-to-paste.") + newUuidText();
        m_engine = std::make_unique<RecordingEngine>(m_home.path(),
            PreferencesSuite::open(suiteName, m_home.filePath(QStringLiteral("preferences"))), suiteName, false,
            m_provider, std::move(operations), m_scheduler);
    }

    // Starts a capture at the editor and hands it 30 s of PCM, then waits until the provider has
    // taken all of it, as it has by the stop of a capture that came in over 30 s; false when the
    // capture never ran.
    bool record()
    {
        m_engine->startRecording(RecordingTrigger::manual, RecordingPasteTargetSelection::frontmostApplication());
        if (!m_recorder)
            return false;
        const QByteArray chunk(kChunkBytes, '\x01');
        m_recorder->deliver(chunk);
        if (!runUntil([this] { return m_engine->isRecording(); }))
            return false;
        for (qsizetype delivered = kChunkBytes; delivered < kCaptureBytes; delivered += kChunkBytes)
            m_recorder->deliver(chunk.first(std::min(kChunkBytes, kCaptureBytes - delivered)));
        return runUntil([this] { return m_provider->lastSession->appended().size() == kCaptureBytes; });
    }

    // Stops and runs the event loop until the paste is confirmed; the wall-clock time it took, or
    // nothing when the paste was not confirmed.
    std::optional<std::chrono::duration<double, std::milli>> stopAndAwaitPaste()
    {
        const auto stopped = std::chrono::steady_clock::now();
        m_engine->stopAndTranscribe();
        const bool confirmed = runUntil([this] {
            return !m_engine->recentPastes().isEmpty()
                && m_engine->recentPastes().first().deliveryStatus == RecentPasteDeliveryStatus::confirmed;
        });
        if (!confirmed)
            return std::nullopt;
        return std::chrono::steady_clock::now() - stopped;
    }

    QString log() const
    {
        NativeAppLog::waitForWrites();
        QFile file(m_home.filePath(QStringLiteral(".tavro/quorvantis/Quorvantis.log")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private:
    TemporaryHome m_home;
    QObject m_timers;
    SystemScheduler m_scheduler { &m_timers };
    FakeDesktop m_desktop;
    std::shared_ptr<FakeRecorder> m_recorder;
    std::shared_ptr<FakeTranscriptionProvider> m_provider = std::make_shared<FakeTranscriptionProvider>();
    std::unique_ptr<RecordingEngine> m_engine;
};

// The elapsed_ms of each stage of the first pipeline in `log`, counted from the release.
std::map<QString, double> stageElapsed(const QString &log)
{
    static const QRegularExpression line(
        QStringLiteral(R"(pipeline_timing pipeline_id=(\S+) stage=(\S+) elapsed_ms=(\d+))"));
    std::map<QString, double> elapsed;
    QString pipelineID;
    for (auto match = line.globalMatch(log); match.hasNext();) {
        const QRegularExpressionMatch stage = match.next();
        if (pipelineID.isEmpty())
            pipelineID = stage.captured(1);
        if (stage.captured(1) == pipelineID)
            elapsed[stage.captured(2)] = stage.captured(3).toDouble();
    }
    return elapsed;
}

// The elapsed_ms of the paste activation, from its wait for the target to its readiness.
std::optional<double> activationElapsed(const QString &log)
{
    static const QRegularExpression line(
        QStringLiteral(R"(paste activation request=\S+ readiness=ready elapsed_ms=(\d+))"));
    const QRegularExpressionMatch match = line.match(log);
    return match.hasMatch() ? std::optional(match.captured(1).toDouble()) : std::nullopt;
}

void stopToPasteOf30SecondCapture(benchmark::State &state)
{
    std::map<QString, double> stageSums;
    double activationSum = 0;
    double beyondDelaysSum = 0;
    for (auto _ : state) {
        StopToPasteRun run;
        if (!run.record()) {
            state.SkipWithError("the capture did not reach the provider");
            return;
        }
        const auto total = run.stopAndAwaitPaste();
        const QString log = run.log();
        const std::map<QString, double> elapsed = stageElapsed(log);
        const std::optional<double> activation = activationElapsed(log);
        if (!total || !activation || elapsed.size() != std::size_t(kStages.size()) + 1) {
            state.SkipWithError("the paste was not confirmed with every stage logged");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(*total).count());

        // Each stage's own share: its elapsed time less that of the stage before it.
        double previous = elapsed.at(QStringLiteral("release"));
        for (const QString &stage : kStages) {
            stageSums[stage] += elapsed.at(stage) - previous;
            previous = elapsed.at(stage);
        }
        activationSum += *activation;
        beyondDelaysSum += total->count() - *activation - kFirstReadBackDelayMs;
    }
    const auto average = [](double sum) { return benchmark::Counter(sum, benchmark::Counter::kAvgIterations); };
    for (const auto &[stage, sum] : stageSums)
        state.counters[stage.toStdString() + "_ms"] = average(sum);
    state.counters["activation_ms"] = average(activationSum);
    state.counters["beyond_delays_ms"] = average(beyondDelaysSum);
}
BENCHMARK(stopToPasteOf30SecondCapture)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}

// The engine's timers and queued work need a Qt application; it draws nothing.
int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    benchmark::Initialize(&argc, argv);
    QApplication application(argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
