// SPDX-License-Identifier: GPL-3.0-or-later
// A 10-minute own-key capture fed at ten times real time through the PCM pipe and the realtime
// client, with the live stream committing it, to the realtime stand-in over TLS on the loopback,
// which answers each commit with its item at once and the item's transcript 300 ms later. Reported:
// the most audio held back and queued at any time against their bounds, whether a transport
// failure (an overflow among them) was recorded, the time from the end of the input to the finish's
// result, and how long after the last transcript went out the result came.
#include <QuorvantisFoundation/SystemScheduler.h>
#include <QuorvantisLib/engine/RealtimeLiveStream.h>
#include <QuorvantisLib/realtime/RealtimeTranscriptRules.h>
#include <QuorvantisLib/realtime/RealtimeTranscriptionClient.h>
#include <QuorvantisLib/transcription/PCMStreamPipe.h>
#include <QuorvantisPlatform/network/QtHostedSocket.h>

#include <tests/doubles/realtime-stand-in/RealtimeStandIn.h>
#include <tests/support/EventLoop.h>
#include <tests/support/FakeRealtimeLiveStreamHost.h>
#include <tests/support/TemporaryHome.h>
#include <tests/support/TestCertificates.h>

#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

constexpr qsizetype kCaptureBytes = 600 * 48000;
constexpr qsizetype kChunkBytes = 4800;
// 100 ms of audio every 10 ms.
constexpr std::chrono::milliseconds kChunkInterval{10};
constexpr std::chrono::milliseconds kTranscriptionDelay{300};

double millisecondsBetween(SteadyClock::time_point from, SteadyClock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

void realtimeTenMinuteCaptureAtTenTimesRealTime(benchmark::State &state)
{
    for (auto _ : state) {
        TemporaryHome home;
        QObject context;
        SystemScheduler scheduler{&context};
        RealtimeStandIn standIn{TestCertificates::shared().serverConfiguration};
        int items = 0;
        SteadyClock::time_point lastCompletion;
        standIn.onSession = [&items, &lastCompletion](RealtimeStandInSession &session) {
            session.onEvent = [&items, &lastCompletion](RealtimeStandInSession &self, const QJsonObject &event) {
                if (event[QStringLiteral("type")] != QStringLiteral("input_audio_buffer.commit"))
                    return;
                const QString item = QStringLiteral("item-%1").arg(++items);
                self.sendEvent({{QStringLiteral("type"), QStringLiteral("input_audio_buffer.committed")},
                                {QStringLiteral("item_id"), item}});
                QTimer::singleShot(kTranscriptionDelay, &self, [&self, &lastCompletion, item] {
                    self.sendEvent({{QStringLiteral("type"), QStringLiteral("conversation.item.input_audio_transcription.completed")},
                                    {QStringLiteral("item_id"), item},
                                    {QStringLiteral("transcript"), QStringLiteral("Words of %1.").arg(item)}});
                    lastCompletion = SteadyClock::now();
                });
            };
        };
        const auto client = std::make_shared<RealtimeTranscriptionClient>(
            QStringLiteral("sk-bench-key"), home.path(), scheduler, QtHostedSocket::factory(scheduler),
            RealtimeEndpoint{QStringLiteral("127.0.0.1"), standIn.port(), {TestCertificates::shared().authority}});
        FakeRealtimeLiveStreamHost host(home.path());
        CancellationSource wake;
        const SharedTask<void> stream(
            RealtimeLiveStream::run(QPointer<QObject>(&host), host, client, QStringLiteral("en"), scheduler, wake.token()));
        if (!runUntil([&] { return client->isStreaming() && !standIn.sessions().empty(); })) {
            state.SkipWithError("the session did not open");
            return;
        }

        PCMStreamPipe pipe({}, [client](const QByteArray &block) { client->sendAudio(block); });
        qint64 mostPending = 0;
        qint64 mostQueued = 0;
        qsizetype fed = 0;
        QTimer feeder;
        feeder.setTimerType(Qt::PreciseTimer);
        QObject::connect(&feeder, &QTimer::timeout, [&] {
            pipe.yield(QByteArray(kChunkBytes, char(fed / kChunkBytes % 251)));
            fed += kChunkBytes;
            mostPending = std::max(mostPending, client->pendingAudio().byteCount);
            mostQueued = std::max(mostQueued, client->outboundEvents().byteCount);
        });
        feeder.start(kChunkInterval);
        runUntil([&] { return fed >= kCaptureBytes; }, 120s);
        feeder.stop();
        const SharedTask<QByteArray> draining(pipe.drain());
        runUntil([&] { return draining.isFinished(); }, 30s);

        const SteadyClock::time_point inputEnded = SteadyClock::now();
        host.recording = false;
        const SharedTask<RealtimeFinishResult> finishing(
            client->finish(RealtimeTranscriptRules::realtimeSettleBudgetMilliseconds(kCaptureBytes)));
        runUntil([&] { return finishing.isFinished(); }, 30s);
        const SteadyClock::time_point resulted = SteadyClock::now();
        if (!finishing.isFinished()) {
            state.SkipWithError("the finish did not end");
            return;
        }
        const RealtimeFinishResult result = finishing.future().result();
        runUntil([&] { return stream.isFinished(); }, 5s);

        state.SetIterationTime(millisecondsBetween(inputEnded, resulted) / 1000);
        state.counters["input_end_to_result_ms"] = millisecondsBetween(inputEnded, resulted);
        state.counters["result_after_last_completion_ms"] = millisecondsBetween(lastCompletion, resulted);
        state.counters["settled"] = result.settled;
        state.counters["transport_failure"] = result.error.has_value();
        state.counters["items"] = items;
        state.counters["most_pending_bytes"] = double(mostPending);
        state.counters["pending_bound_bytes"] = double(RealtimeTranscriptionClient::kPendingAudioBytes);
        state.counters["most_queued_bytes"] = double(mostQueued);
        state.counters["queued_bound_bytes"] = double(RealtimeTranscriptionClient::kOutboundBytes);
    }
}
BENCHMARK(realtimeTenMinuteCaptureAtTenTimesRealTime)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
