// SPDX-License-Identifier: GPL-3.0-or-later
// From the user's stop to the paste of a 30 s standalone capture on the fast path, in real time:
// the fake recorder streams to the realtime stand-in over TLS on the loopback, which finishes every
// committed item at once, and the companion stand-in takes 2 s to save the pasted text. The paste
// must not wait for the save: "beyond_settle_ms" is how long after the finish's own wait for the
// final text ("settle_wait_ms") the paste began, and "companion_runs_at_paste" stays 0. The time
// is the stop to the text in the editor.
#include <QuorvantisFoundation/SystemScheduler.h>
#include <QuorvantisFoundation/Uuid.h>
#include <QuorvantisLib/diagnostics/NativeAppLog.h>
#include <QuorvantisLib/engine/RecordingEngine.h>
#include <QuorvantisLib/realtime/RealtimeTranscriptionClient.h>

#include <tests/doubles/realtime-stand-in/RealtimeStandIn.h>
#include <tests/support/RealtimeStandInOperations.h>
#include <tests/support/EventLoop.h>
#include <tests/support/FakeEngineDesktop.h>
#include <tests/support/FakeSecretStore.h>
#include <tests/support/IncludedRuntime.h>
#include <tests/support/TemporaryHome.h>
#include <tests/support/TestCertificates.h>

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <benchmark/benchmark.h>

#include <chrono>

namespace standalone_stop_to_paste {

using namespace std::chrono_literals;

constexpr qsizetype kCaptureBytes = 30 * 48000;
constexpr qsizetype kChunkBytes = 4800;
constexpr int kSaveMilliseconds = 2000;

// One capture at the editor in front, in its own home, with the companion's script beside it.
class StandaloneStopToPasteRun {
public:
    StandaloneStopToPasteRun()
    {
        writeCompanionScript();
        m_desktop.trusted = true;
        m_desktop.applications[kEditorPid] = FakeDesktop::editor();
        m_desktop.frontmost = FrontmostAppSnapshot{kEditorPid, kEditor, ProcessLaunchDate{100}};
        m_desktop.showEditorInFront();

        RecordingEngineOperations operations = m_desktop.fakeOperations();
        streamToRealtimeStandIn(operations, m_scheduler, m_standIn, QStringLiteral("OPENAI_API_KEY"), QStringLiteral("sk-bench-key"));
        auto bundle = std::make_shared<included_runtime::FixedBundle>();
        bundle->helpers = QFileInfo(QStringLiteral(QUORVANTIS_COMPANION_STAND_IN)).absolutePath();
        operations.companionServices = {
            .bundle = bundle,
            .preferences = PreferencesSuite::open(QStringLiteral("standard"), m_home.filePath(QStringLiteral("standard"))),
            .secrets = std::make_shared<FakeSecretStore>(),
        };
        m_standIn.onSession = [this](RealtimeStandInSession &session) {
            session.onEvent = [this](RealtimeStandInSession &self, const QJsonObject &event) {
                if (event[QStringLiteral("type")] == QStringLiteral("input_audio_buffer.append"))
                    m_received += QByteArray::fromBase64(event[QStringLiteral("audio")].toString().toLatin1()).size();
                if (event[QStringLiteral("type")] != QStringLiteral("input_audio_buffer.commit"))
                    return;
                ++m_items;
                self.completeCommittedItem(QStringLiteral("item-%1").arg(m_items),
                                           QStringLiteral("These are the words spoken in part %1 of the capture.").arg(m_items));
            };
        };
        const QString suiteName = QStringLiteral("standalone-stop-to-paste.") + newUuidText();
        m_engine = std::make_unique<RecordingEngine>(
            m_home.path(), PreferencesSuite::open(suiteName, m_home.filePath(QStringLiteral("preferences"))),
            std::nullopt, false, nullptr, std::move(operations), m_scheduler);
    }

    // Starts the capture and streams 30 s of PCM until the stand-in has all of it, as it has by the
    // stop of a capture that came in over 30 s; false when the capture never ran.
    bool record()
    {
        // The capture begins once its own key was read off the main thread.
        m_desktop.recorder.reset();
        m_engine->startRecording(RecordingTrigger::manual, RecordingPasteTargetSelection::frontmostApplication());
        if (!runUntil([this] { return m_desktop.recorder != nullptr; }))
            return false;
        m_desktop.recorder->deliver(QByteArray());
        if (!runUntil([this] { return m_engine->isRecording(); }))
            return false;
        // Each chunk once the last is through, as fast as the loopback carries them: the client
        // holds a bounded queue, which 30 s delivered at once would overflow.
        const QByteArray chunk(kChunkBytes, '\x01');
        for (qsizetype delivered = kChunkBytes; delivered <= kCaptureBytes; delivered += kChunkBytes) {
            m_desktop.recorder->deliver(chunk);
            if (!runUntil([&] { return m_received == delivered; }, 10s))
                return false;
        }
        return true;
    }

    struct Paste {
        std::chrono::duration<double, std::milli> afterStop;
        qsizetype companionRunsBegun = 0;
    };
    // Stops and runs the event loop until the text is in the editor; nothing when no text came.
    std::optional<Paste> stopAndAwaitPaste()
    {
        const auto stopped = std::chrono::steady_clock::now();
        m_engine->stopAndTranscribe();
        if (!runUntil([this] { return !m_desktop.accessibility.fields[kField].text.value_or(QString()).isEmpty(); }, 10s))
            return std::nullopt;
        return Paste{std::chrono::steady_clock::now() - stopped, companionRuns()};
    }

    // Lets the save end, so that nothing of this run outlives it.
    bool awaitSave()
    {
        return runUntil([this] { return log().contains(QStringLiteral("stage=async_persistence_complete")); },
                        std::chrono::milliseconds(kSaveMilliseconds) + 10s);
    }

    QString log() const
    {
        NativeAppLog::waitForWrites();
        QFile file(m_home.filePath(QStringLiteral(".tavro/quorvantis/Quorvantis.log")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private:
    // The companion's save sleeps, then answers with the text it stored.
    void writeCompanionScript()
    {
        const QJsonArray steps{QJsonObject{{QStringLiteral("sleepMs"), kSaveMilliseconds}},
                               QJsonObject{{QStringLiteral("stdout"), QStringLiteral("{\"processed_text\":\"Saved.\"}")}}};
        const QJsonObject save{{QStringLiteral("arguments"), QJsonArray{QStringLiteral("--json"), QStringLiteral("save-text")}},
                               {QStringLiteral("steps"), steps}};
        QFile script(m_scriptPath);
        script.open(QIODevice::WriteOnly);
        script.write(QJsonDocument(QJsonObject{{QStringLiteral("commands"), QJsonArray{save}}}).toJson());
        qputenv("QUORVANTIS_COMPANION_SCRIPT", m_scriptPath.toUtf8());
    }

    // Each run of the stand-in reports itself in one line before it does anything else.
    qsizetype companionRuns() const
    {
        QFile reports(m_scriptPath + QStringLiteral(".runs.jsonl"));
        return reports.open(QIODevice::ReadOnly) ? reports.readAll().count('\n') : 0;
    }

    TemporaryHome m_home;
    const QString m_scriptPath = m_home.filePath(QStringLiteral("companion-script.json"));
    QObject m_timers;
    SystemScheduler m_scheduler{&m_timers};
    FakeEngineDesktop m_desktop;
    RealtimeStandIn m_standIn{TestCertificates::shared().serverConfiguration};
    qsizetype m_received = 0;
    int m_items = 0;
    std::unique_ptr<RecordingEngine> m_engine;
};

// A number from the first log line of the pipeline stage `stage`: `field`'s value.
std::optional<double> loggedMilliseconds(const QString &log, const QString &stage, const QString &field)
{
    const QRegularExpression line(QStringLiteral(R"(stage=%1 [^\n]*\b%2=(\d+))").arg(stage, field));
    const QRegularExpressionMatch match = line.match(log);
    return match.hasMatch() ? std::optional(match.captured(1).toDouble()) : std::nullopt;
}

void standaloneStopToPasteOf30SecondCapture(benchmark::State &state)
{
    double settleSum = 0;
    double beyondSettleSum = 0;
    double runsAtPasteSum = 0;
    for (auto _ : state) {
        StandaloneStopToPasteRun run;
        if (!run.record()) {
            state.SkipWithError("the capture did not reach the realtime stand-in");
            return;
        }
        const auto pasted = run.stopAndAwaitPaste();
        const bool saved = run.awaitSave();
        const QString log = run.log();
        // The finish's wait for the final text, and when the paste began after the stop.
        const std::optional<double> settled = loggedMilliseconds(log, QStringLiteral("final_transcription_settled"), QStringLiteral("wait_ms"));
        const std::optional<double> pasteBegan = loggedMilliseconds(log, QStringLiteral("paste_requested"), QStringLiteral("elapsed_ms"));
        if (!pasted || !saved || !settled || !pasteBegan || !log.contains(QStringLiteral("stage=realtime_fast_path_ready"))) {
            state.SkipWithError("the capture was not pasted and saved on the fast path");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(pasted->afterStop).count());
        settleSum += *settled;
        beyondSettleSum += *pasteBegan - *settled;
        runsAtPasteSum += double(pasted->companionRunsBegun);
    }
    const auto average = [](double sum) { return benchmark::Counter(sum, benchmark::Counter::kAvgIterations); };
    state.counters["settle_wait_ms"] = average(settleSum);
    state.counters["beyond_settle_ms"] = average(beyondSettleSum);
    state.counters["companion_runs_at_paste"] = average(runsAtPasteSum);
}
BENCHMARK(standaloneStopToPasteOf30SecondCapture)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}
