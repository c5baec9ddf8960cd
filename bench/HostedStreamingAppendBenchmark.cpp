// SPDX-License-Identifier: GPL-3.0-or-later
// A hosted stream's cost on the audio path: appendPCM() of 4800-byte chunks (100 ms of capture
// each) on a capture thread while a sender on the scheduler's thread drains the queue into a
// fake socket, over two minutes of audio.

#include "LatencyPercentiles.h"

#include <QuorvantisCloudIntegration/stream/HostedStreamingSession.h>

#include <tests/QuorvantisCloudIntegration/stream/HostedStreamingSessionAccess.h>
#include <tests/support/EventLoop.h>
#include <tests/support/FakeHostedSocket.h>
#include <tests/support/FakeScheduler.h>
#include <tests/support/HostedStreamingParts.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Times each appendPCM() call on a capture thread while the calling thread runs the fake scheduler
// and, through it, a coroutine that empties the same session's queue into a fake socket. A run
// goes in a fixed order: open the stream, mark it ready, start the sender, append, drain, cancel,
// wait for the tasks to end. The times then go to the shared percentile report.
constexpr int kTwoMinutesOfChunks = 1200;
constexpr qsizetype kChunkBytes = 4800;

QCoro::Task<HostedAccessCredential> benchmarkCredential()
{
    co_return HostedAccessCredential{QStringLiteral("access-token"), ReferenceDate{1e9}, std::nullopt};
}

// Sends every queued chunk on each wake-up, as the stream's sender does once its window allows.
QCoro::Task<void> drainQueue(std::shared_ptr<HostedStreamingSession> session, std::shared_ptr<FakeHostedSocket> socket)
{
    // The reference outlives each suspension because the coroutine holds its own shared_ptr to the
    // session, passed by value.
    HostedSenderSignal &signal = HostedStreamingSessionAccess::signal(*session);
    for (;;) {
        QCoro::Task<bool> woken = signal.next();
        // A false wake-up is the only way out of the loop; the teardown in appendTwoMinutes()
        // waits for this return.
        if (!co_await woken)
            co_return;
        for (QByteArray &chunk : HostedStreamingSessionAccess::takePending(*session)) {
            QCoro::Task<void> sent = socket->send(HostedSocketMessage::binary(std::move(chunk)));
            // Waiting for each send before starting the next keeps the chunks in the order they
            // were taken.
            co_await sent;
        }
    }
}

std::vector<double> appendTwoMinutes()
{
    FakeScheduler scheduler;
    FakeHostedSockets sockets;
    HostedStreamingSession::Parts parts =
        hostedStreamingParts(scheduler, APIBase(QStringLiteral("https://api.example.test/")),
                             QStringLiteral("5b0f0d4e-8f5e-4d52-9a4f-1b1cf3f0a002"), [] { return benchmarkCredential(); });
    parts.socketFactory = sockets.factory();
    const auto session = HostedStreamingSession::create(std::move(parts));
    // The sender below takes sockets.made.front(), so a socket must exist before going on.
    if (!runUntil([&] { return !sockets.made.empty(); }, 10s))
        throw std::runtime_error("the stream did not open");
    HostedStreamingSessionAccess::setReady(*session);
    const SharedTask<void> sender(drainQueue(session, sockets.made.front()));

    QByteArray chunk(kChunkBytes, '\0');
    // A pattern that repeats every 251 bytes: i = 35 gives 245, i = 36 gives 252 % 251 = 1.
    for (qsizetype i = 0; i < kChunkBytes; ++i)
        chunk[i] = char(i * 7 % 251);
    std::vector<double> microseconds;
    // Reserved up front so that the capture thread never reallocates between appends. Only that
    // thread touches the vector until join().
    microseconds.reserve(kTwoMinutesOfChunks);
    std::atomic<bool> done = false;
    std::thread capture([&] {
        for (int index = 0; index < kTwoMinutesOfChunks; ++index) {
            const auto started = std::chrono::steady_clock::now();
            session->appendPCM(chunk);
            const auto took = std::chrono::steady_clock::now() - started;
            microseconds.push_back(std::chrono::duration<double, std::micro>(took).count());
            // Paced faster than the microphone, so the sender is busy throughout.
            std::this_thread::sleep_for(2ms);
        }
        done = true;
    });
    // The scheduler is run here, on the calling thread, or the sender would make no progress. The
    // pauses alone take 1200 * 2 ms = 2.4 s, well within the limit.
    runUntil([&] {
        scheduler.runPending();
        return done.load();
    }, 60s);
    capture.join();
    // The last append may leave chunks in the queue, so they are given time to go out before
    // cancel() ends the stream.
    const bool drained = runUntil([&] {
        scheduler.runPending();
        return HostedStreamingSessionAccess::pendingBytes(*session) == 0;
    }, 10s);
    session->cancel();
    // The scheduler and sockets are locals of this function, so the tasks using them have to end
    // before it returns.
    runUntil([&] {
        scheduler.runPending();
        return sender.isFinished() && !HostedStreamingSessionAccess::hasRunningTask(*session);
    }, 10s);
    // Checked only after the teardown, so that the exception does not leave while the stream is
    // still running.
    if (!drained)
        throw std::runtime_error("the queue was not drained");
    return microseconds;
}

void BM_HostedAppendWhileTheSenderDrains(benchmark::State &state)
{
    for (auto _ : state) {
        // The counters are overwritten by each iteration, so the figures shown are those of the
        // last run.
        reportLatencyPercentiles(state, appendTwoMinutes(), "append");
        state.counters["budget_p99_us"] = 20;
    }
}
BENCHMARK(BM_HostedAppendWhileTheSenderDrains)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
