// SPDX-License-Identifier: GPL-3.0-or-later
// The longest saved recording a retry accepts, 30 minutes (86,400,000 payload bytes), streamed
// again through a retry-mode session to the hosted double over loopback TLS at the pace the send
// loop allows: the time from the call to the final text, against the goal of 30 s, and how far the
// peak resident size rises (one chunk in hand, at most 480,000 bytes queued).
#include "HostedHourCredential.h"
#include "LongCaptureFile.h"
#include "ResidentMemory.h"

#include <QuorvantisCloudIntegration/http/CloudHTTP.h>
#include <QuorvantisCloudIntegration/stream/HostedStreamingSession.h>
#include <QuorvantisFoundation/SharedTask.h>
#include <QuorvantisFoundation/SystemScheduler.h>

#include <tests/doubles/hosted/HostedDouble.h>
#include <tests/support/EventLoop.h>
#include <tests/support/HostedStreamingParts.h>
#include <tests/support/TestCertificates.h>

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace std::chrono_literals;

namespace {

constexpr qint64 kThirtyMinutes = 86'400'000;

void BM_HostedSavedAudioThirtyMinutes(benchmark::State &state)
{
    QTemporaryDir home;
    const QString path = home.filePath(QStringLiteral("saved.wav"));
    if (!writeLongCapture(path, kThirtyMinutes)) {
        state.SkipWithError("cannot write the capture");
        return;
    }
    const QUrl url = QUrl::fromLocalFile(path);
    const RetainedTranscriptionAudio fingerprint(url);

    QObject context;
    SystemScheduler scheduler(&context);
    HostedDouble hosted(TestCertificates::shared().serverConfiguration);
    hosted.stream.script.audioDurationMs = 3'600'000;
    const std::unique_ptr<CloudHTTPSession> transport = CloudHTTP::session(scheduler, {TestCertificates::shared().authority});
    const QString token = QString::fromLatin1(hosted.broker.grantAccessToken());

    resetPeakResidentSize();
    const qint64 residentBefore = statusKiB("VmRSS");
    for (auto _ : state) {
        HostedStreamingSession::Parts parts =
            hostedStreamingParts(scheduler, APIBase(hosted.apiBase()), QStringLiteral("5b0f0d4e-8f5e-4d52-9a4f-1b1cf3f0a004"),
                                 [token] { return hostedHourCredential(token); });
        parts.transport = transport.get();
        parts.retryRecordingID = QStringLiteral("0f1e2d3c-4b5a-4968-8776-655443322121");
        parts.retrySourceByteLength = kThirtyMinutes;
        const std::shared_ptr<HostedStreamingSession> session = HostedStreamingSession::create(std::move(parts));
        const SharedTask<RecordingProviderResult> feeding(session->finishSavedAudio(url, fingerprint));
        if (!runUntil([&] { return feeding.isFinished(); }, 120s)) {
            session->cancel();
            runUntil([&] { return feeding.isFinished(); }, 10s);
            state.SkipWithError("the saved audio did not finish in two minutes");
            break;
        }
        try {
            benchmark::DoNotOptimize(feeding.future().result().rawText);
        } catch (const std::exception &error) {
            state.SkipWithError(error.what());
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * kThirtyMinutes);
    state.counters["peak_rss_growth_MB"] = double(statusKiB("VmHWM") - residentBefore) / 1024.0;
    state.counters["goal_s"] = 30;
}
BENCHMARK(BM_HostedSavedAudioThirtyMinutes)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
