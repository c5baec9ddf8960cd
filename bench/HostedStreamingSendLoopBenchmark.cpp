// SPDX-License-Identifier: GPL-3.0-or-later
// A hosted stream's send loop against the hosted double over loopback TLS, in real time:
// - throughput by the window session.ready gives and the delay of the double's acknowledgements,
//   with the queue kept full by a capture thread, against the goal of 80 % of window / delay;
// - the time from an acknowledgement leaving the double to the next audio frame arriving there,
//   with a window of one chunk, so that every acknowledgement releases the next frame;
// - appendPCM() of 100 ms chunks on a capture thread while the sender and the receive loop run.

#include "HostedHourCredential.h"
#include "LatencyPercentiles.h"

#include <QuorvantisCloudIntegration/http/CloudHTTP.h>
#include <QuorvantisCloudIntegration/stream/HostedStreamingSession.h>
#include <QuorvantisFoundation/SystemScheduler.h>

#include <tests/QuorvantisCloudIntegration/stream/HostedStreamingSessionAccess.h>
#include <tests/doubles/hosted/HostedDouble.h>
#include <tests/support/EventLoop.h>
#include <tests/support/HostedStreamingParts.h>
#include <tests/support/TestCertificates.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;

namespace {

using Access = HostedStreamingSessionAccess;
using Clock = std::chrono::steady_clock;

constexpr qsizetype kFullChunk = HostedStreamingSession::kChunkBytes;

// One stream from the session to the double, open and ready once made.
class LoopbackStream {
public:
    LoopbackStream(qint64 window, std::chrono::milliseconds acknowledgementDelay)
    {
        m_hosted.stream.script.window = double(window);
        m_hosted.stream.script.ackDelay = acknowledgementDelay;
        const QString token = QString::fromLatin1(m_hosted.broker.grantAccessToken());
        HostedStreamingSession::Parts parts =
            hostedStreamingParts(m_scheduler, APIBase(m_hosted.apiBase()), QStringLiteral("5b0f0d4e-8f5e-4d52-9a4f-1b1cf3f0a003"),
                                 [token] { return hostedHourCredential(token); });
        parts.transport = m_transport.get();
        session = HostedStreamingSession::create(std::move(parts));
        // The first chunk's acknowledgement comes after session.ready.
        session->appendPCM(QByteArray(4'800, '\0'));
        awaitAcknowledged(4'800);
    }
    ~LoopbackStream()
    {
        session->cancel();
        runUntil([&] { return !Access::hasRunningTask(*session); }, 10s);
    }

    const HostedStreamRecord &record() const { return m_hosted.stream.sessions().front(); }

    void awaitAcknowledged(qint64 bytes)
    {
        if (!runUntil([&] {
                if (Access::hasOutcome(*session))
                    throw std::runtime_error("the stream ended");
                return !m_hosted.stream.sessions().empty() && record().acknowledgedBytes >= bytes;
            }, 60s))
            throw std::runtime_error("the audio was not acknowledged");
    }

    // Sends `bytes` more in full chunks, a capture thread keeping the queue as full as it may be,
    // and gives the time from the first append to the last acknowledgement.
    std::chrono::duration<double> sendFull(qint64 bytes)
    {
        const qint64 target = record().acknowledgedBytes + bytes;
        const QByteArray chunk(kFullChunk, '\x11');
        std::atomic<bool> stop = false;
        const auto started = Clock::now();
        std::thread capture([&] {
            for (qint64 queued = 0; queued < bytes && !stop;) {
                if (Access::pendingBytes(*session) + kFullChunk <= HostedStreamingSession::kMaximumPendingBytes) {
                    session->appendPCM(chunk);
                    queued += kFullChunk;
                } else {
                    std::this_thread::sleep_for(100us);
                }
            }
        });
        try {
            awaitAcknowledged(target);
        } catch (...) {
            stop = true;
            capture.join();
            throw;
        }
        const auto took = Clock::now() - started;
        capture.join();
        return took;
    }

    std::shared_ptr<HostedStreamingSession> session;

private:
    QObject m_context;
    SystemScheduler m_scheduler{&m_context};
    HostedDouble m_hosted{TestCertificates::shared().serverConfiguration};
    std::unique_ptr<CloudHTTPSession> m_transport =
        CloudHTTP::session(m_scheduler, {TestCertificates::shared().authority});
};

void BM_HostedSendLoopThroughput(benchmark::State &state)
{
    const qint64 window = state.range(0);
    const std::chrono::milliseconds delay(state.range(1));
    // 50 s of audio a run.
    const qint64 bytes = 2'400'000;
    for (auto _ : state) {
        LoopbackStream stream(window, delay);
        const std::chrono::duration<double> took = stream.sendFull(bytes);
        state.SetIterationTime(took.count());
        state.counters["MB_per_s"] = double(bytes) / took.count() / 1e6;
        if (delay.count() > 0)
            state.counters["goal_MB_per_s"] = 0.8 * double(window) / (double(delay.count()) / 1000) / 1e6;
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_HostedSendLoopThroughput)
    ->ArgNames({"window", "ack_delay_ms"})
    ->ArgsProduct({{24'000, 96'000, 192'000}, {0, 5, 20}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

void BM_HostedAcknowledgementToNextFrame(benchmark::State &state)
{
    for (auto _ : state) {
        LoopbackStream stream(kFullChunk, 0ms);
        const qsizetype framesBefore = stream.record().frames.size();
        const qsizetype acknowledgementsBefore = stream.record().acknowledgementTimes.size();
        stream.sendFull(500 * kFullChunk);
        const HostedStreamRecord &record = stream.record();
        std::vector<Clock::time_point> arrivals;
        for (qsizetype index = framesBefore; index < record.frames.size(); ++index) {
            if (!record.frames[index].text)
                arrivals.push_back(record.frames[index].time);
        }
        std::vector<double> microseconds;
        auto next = arrivals.cbegin();
        for (qsizetype index = acknowledgementsBefore; index < record.acknowledgementTimes.size(); ++index) {
            const Clock::time_point sent = record.acknowledgementTimes[index];
            next = std::find_if(next, arrivals.cend(), [&](Clock::time_point arrival) { return arrival >= sent; });
            if (next == arrivals.cend())
                break;
            microseconds.push_back(std::chrono::duration<double, std::micro>(*next - sent).count());
        }
        reportLatencyPercentiles(state, microseconds, "ack_to_frame");
        state.counters["goal_p50_us"] = 1'000;
    }
}
BENCHMARK(BM_HostedAcknowledgementToNextFrame)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_HostedAppendWhileSendingToTheDouble(benchmark::State &state)
{
    constexpr int kChunks = 1'200;   // two minutes of capture
    const QByteArray chunk(4'800, '\x22');
    for (auto _ : state) {
        LoopbackStream stream(HostedStreamingSession::kDefaultInFlightBytes, 0ms);
        const qint64 target = stream.record().acknowledgedBytes + kChunks * chunk.size();
        std::vector<double> microseconds;
        microseconds.reserve(kChunks);
        std::atomic<bool> done = false;
        std::thread capture([&] {
            for (int index = 0; index < kChunks; ++index) {
                const auto started = Clock::now();
                stream.session->appendPCM(chunk);
                microseconds.push_back(std::chrono::duration<double, std::micro>(Clock::now() - started).count());
                // Twenty times real time: the sender and the receive loop are busy throughout.
                std::this_thread::sleep_for(5ms);
            }
            done = true;
        });
        runUntil([&] { return done.load(); }, 60s);
        capture.join();
        stream.awaitAcknowledged(target);
        reportLatencyPercentiles(state, microseconds, "append");
        state.counters["goal_p99_us"] = 100;
    }
}
BENCHMARK(BM_HostedAppendWhileSendingToTheDouble)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
