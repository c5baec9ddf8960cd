// SPDX-License-Identifier: GPL-3.0-or-later
// A "status" request over the real control socket, from connect to close: one client at a time,
// sixteen at once, and one while fifteen others trickle their requests a byte at a time (the
// server serves sixteen at once, so fifteen is as many as leave the measured client a slot).
// Reports the 50th and 99th percentile round trip, and the longest stall of the main thread, which
// accepts and routes, measured as the longest gap between the ticks of a 1 ms timer.
#include <QuorvantisControlIntegration/server/LocalControlServer.h>
#include <QuorvantisProduct/session/ProductSession.h>

#include <QuorvantisPlatform/linux/UnixSocket.h>

#include <tests/support/ControlTestClient.h>
#include <tests/support/FakeScheduler.h>
#include <tests/support/FakeSessionDriver.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFutureSynchronizer>
#include <QFutureWatcher>
#include <QTemporaryDir>
#include <QTimer>
#include <QtConcurrent>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

const QByteArray statusRequest = R"({"version":1,"id":"bench","operation":"status","parameters":{}})" "\n";

struct ServedSession {
    ServedSession()
        : session(ProductSession::Configuration { .driver = driver, .isPreview = false, .scheduler = &scheduler })
        , server(session, state.path(), scheduler)
    {
        server.start();
    }
    ~ServedSession()
    {
        server.stop();
        QElapsedTimer waited;
        waited.start();
        while (server.clientCount() > 0 && waited.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    QTemporaryDir state;
    FakeScheduler scheduler;
    std::shared_ptr<FakeSessionDriver> driver = std::make_shared<FakeSessionDriver>();
    ProductSession session;
    LocalControlServer server;
};

// The longest gap between the ticks of a 1 ms timer on the main thread while it lives.
class StallMeter {
public:
    StallMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_longest = std::max(m_longest, m_sinceTick.nsecsElapsed());
            m_sinceTick.restart();
        });
        m_sinceTick.start();
        m_timer.start();
    }
    double longestMicroseconds() const { return double(m_longest) / 1000.0; }

private:
    QTimer m_timer;
    QElapsedTimer m_sinceTick;
    qint64 m_longest = 0;
};

// Connect, send, read to the server's close; the seconds it took, or a negative number when the
// answer was not a response line.
double roundTrip(const QString &socketPath)
{
    QElapsedTimer elapsed;
    elapsed.start();
    const FileDescriptor socket = controlTestClient::connectTo(socketPath);
    if (!socket.isValid()
        || !unixSocket::sendAll(socket, statusRequest, Deadline(systemClock(), systemClock().now() + 2s)))
        return -1;
    const QByteArray answer = controlTestClient::readToEnd(socket);
    const double seconds = double(elapsed.nsecsElapsed()) / 1e9;
    return answer.endsWith('\n') ? seconds : -1;
}

// Runs the main loop until every future has finished.
void serveUntilFinished(const QList<QFuture<double>> &futures)
{
    for (const QFuture<double> &future : futures) {
        if (future.isFinished())
            continue;
        QEventLoop loop;
        QFutureWatcher<double> watcher;
        QObject::connect(&watcher, &QFutureWatcher<double>::finished, &loop, &QEventLoop::quit);
        watcher.setFuture(future);
        if (!future.isFinished())
            loop.exec();
    }
}

QThreadPool &clientPool()
{
    static QThreadPool pool;
    pool.setMaxThreadCount(32);
    return pool;
}

// Clients that each send a request one byte every 100 ms until stopped; the server answers each
// after two seconds and the client connects again.
class Tricklers {
public:
    Tricklers(const QString &socketPath, int count)
    {
        for (int index = 0; index < count; ++index) {
            m_threads.emplace_back([this, socketPath] {
                while (!m_stop) {
                    const FileDescriptor socket = controlTestClient::connectTo(socketPath);
                    for (int byte = 0; socket.isValid() && !m_stop && byte < statusRequest.size() - 1; ++byte) {
                        if (::send(socket.get(), statusRequest.constData() + byte, 1, MSG_NOSIGNAL) != 1)
                            break;
                        std::this_thread::sleep_for(100ms);
                    }
                }
            });
        }
    }
    ~Tricklers()
    {
        m_stop = true;
        for (std::thread &thread : m_threads)
            thread.join();
    }

private:
    std::atomic<bool> m_stop = false;
    std::vector<std::thread> m_threads;
};

void reportPercentiles(benchmark::State &state, std::vector<double> seconds, const StallMeter &stalls, int failures)
{
    std::sort(seconds.begin(), seconds.end());
    const auto at = [&seconds](double fraction) {
        return seconds.empty() ? 0.0 : seconds[std::size_t(fraction * double(seconds.size() - 1))] * 1e6;
    };
    state.counters["p50_us"] = at(0.50);
    state.counters["p99_us"] = at(0.99);
    state.counters["main_stall_max_us"] = stalls.longestMicroseconds();
    state.counters["failed"] = failures;
}

// `concurrent` clients at once per iteration, with `trickling` others holding slots.
void measure(benchmark::State &state, int concurrent, int trickling)
{
    ServedSession served;
    const QString socketPath = served.server.socketPath();
    std::optional<Tricklers> tricklers;
    if (trickling > 0) {
        tricklers.emplace(socketPath, trickling);
        QElapsedTimer settling;
        settling.start();
        while (served.server.clientCount() < trickling && settling.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    const StallMeter stalls;
    std::vector<double> seconds;
    int failures = 0;
    for (auto _ : state) {
        QElapsedTimer batch;
        batch.start();
        QList<QFuture<double>> clients;
        for (int client = 0; client < concurrent; ++client)
            clients.append(QtConcurrent::run(&clientPool(), [socketPath] { return roundTrip(socketPath); }));
        serveUntilFinished(clients);
        state.SetIterationTime(double(batch.nsecsElapsed()) / 1e9);
        for (const QFuture<double> &client : clients) {
            if (client.result() < 0)
                ++failures;
            else
                seconds.push_back(client.result());
        }
    }
    reportPercentiles(state, std::move(seconds), stalls, failures);
}

void BM_StatusRoundTripOneClient(benchmark::State &state)
{
    measure(state, 1, 0);
}

void BM_StatusRoundTripSixteenClients(benchmark::State &state)
{
    measure(state, 16, 0);
}

void BM_StatusRoundTripBesideFifteenTricklers(benchmark::State &state)
{
    measure(state, 1, 15);
}

}

BENCHMARK(BM_StatusRoundTripOneClient)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(2000);
BENCHMARK(BM_StatusRoundTripSixteenClients)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(300);
BENCHMARK(BM_StatusRoundTripBesideFifteenTricklers)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(1000);
