// SPDX-License-Identifier: GPL-3.0-or-later
// The whole application as a user starts it on the test desktop (scripts/ci-services): from the
// process's start to its main window on screen, in normal mode with a state folder of its own,
// beside the least Qt Widgets program that shows a main window (MinimalMainWindow.cpp), started
// and watched the same way in the same run, and the ratio of the two;
// then its resident memory after 30 s of idling and the processor time it takes over the next 60 s;
// and a launch over a large Library, from the window to the Library and how the window answers
// meanwhile.
#include "ResidentMemory.h"

#include <tests/QuorvantisProduct/LargeLibrary.h>
#include <tests/support/ApplicationProcess.h>
#include <tests/support/ControlTestClient.h>
#include <tests/support/PolledWait.h>
#include <tests/support/ProcessorTime.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

// Last: X11's macros clash with Qt's names.
#include <tests/support/WindowPings.h>

#include <unistd.h>

namespace {
const QString kApplication = QStringLiteral(QUORVANTIS_APP);
const QString kMinimalMainWindow = QStringLiteral(QUORVANTIS_MINIMAL_MAIN_WINDOW);

// Processor time of `pid` in seconds (user and system), from /proc.
double processorSeconds(qint64 pid)
{
    const qint64 ticks = processorTicks(pid);
    return ticks < 0 ? -1 : double(ticks) / double(::sysconf(_SC_CLK_TCK));
}

// Starts `program` (in `environment`) and waits (checking every 2 ms) for its main window titled
// `title` on screen; the time it took, or a negative one after 30 s.
double startToWindow(std::unique_ptr<ApplicationProcess> &application, const QString &program, const QString &title,
                     const QProcessEnvironment &environment = {})
{
    QElapsedTimer started;
    started.start();
    application = std::make_unique<ApplicationProcess>(program, QStringList {}, environment);
    if (!window_pings::waitForViewableWindow(application->pid(), title, std::chrono::seconds(30)))
        return -1;
    return double(started.nsecsElapsed()) / 1e9;
}

double startToWindow(std::unique_ptr<ApplicationProcess> &application, const QProcessEnvironment &environment = {})
{
    return startToWindow(application, kApplication, QStringLiteral("Quorvantis"), environment);
}

// The minimal program's start to its window, which it ends at once; negative when it did not show.
double minimalStartToWindow()
{
    std::unique_ptr<ApplicationProcess> minimal;
    const double seconds = startToWindow(minimal, kMinimalMainWindow, QStringLiteral("Minimal main window"));
    // Killed by the signal, as a program without a handler of its own is: its status says nothing.
    static_cast<void>(minimal->terminate());
    return seconds;
}

// The application's start to its main window (the time reported), and in each repetition the
// minimal program's the same way, one before the other in turn, so that both see the same load:
// "minimal_ms" and "ratio" (the application's time over the minimal program's).
void BM_StartToMainWindow(benchmark::State &state)
{
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const bool minimalFirst = round++ % 2 == 0;
        double minimal = minimalFirst ? minimalStartToWindow() : 0;
        state.ResumeTiming();
        std::unique_ptr<ApplicationProcess> application;
        const double seconds = startToWindow(application);
        state.PauseTiming();
        application->terminate();
        if (!minimalFirst)
            minimal = minimalStartToWindow();
        state.ResumeTiming();
        if (seconds < 0 || minimal < 0) {
            state.SkipWithError("a main window did not appear");
            return;
        }
        state.SetIterationTime(seconds);
        state.counters["minimal_ms"] = minimal * 1000;
        state.counters["ratio"] = seconds / minimal;
    }
}
BENCHMARK(BM_StartToMainWindow)->UseManualTime()->Iterations(1)->Repetitions(10)->ReportAggregatesOnly()
    ->Unit(benchmark::kMillisecond);

void BM_IdleCost(benchmark::State &state)
{
    for (auto _ : state) {
        std::unique_ptr<ApplicationProcess> application;
        if (startToWindow(application) < 0) {
            state.SkipWithError("the main window did not appear");
            return;
        }
        QThread::sleep(30);
        state.counters["resident_MiB_after_30s"] = statusMiB(application->pid(), "VmRSS");
        const double before = processorSeconds(application->pid());
        QThread::sleep(60);
        state.counters["cpu_seconds_over_60s"] = processorSeconds(application->pid()) - before;
        application->terminate();
    }
}
BENCHMARK(BM_IdleCost)->Iterations(1)->Unit(benchmark::kSecond);

// The number of recordings the application at `socket` holds; none while it does not answer.
std::optional<qint64> recordingCount(const QString &socket)
{
    const QByteArray request = R"({"version":1,"id":"count","operation":"status","parameters":{}})" "\n";
    const QJsonObject answer = QJsonDocument::fromJson(controlTestClient::exchange(socket, {request}).result()).object();
    const QJsonValue count = answer.value(QStringLiteral("result")).toObject().value(QStringLiteral("recordingCount"));
    return count.isDouble() ? std::optional(count.toInteger()) : std::nullopt;
}

// A launch over a Library of 10,000 recordings of twenty segments (a 30 MB library.json): the time
// from the main window on screen to the whole Library in the session (asked over the control
// socket every 10 ms), the longest the window took meanwhile to answer a ping sent every 20 ms,
// and the resident size with the Library held (VmRSS) and at its peak (VmHWM), a second after it
// arrived.
void BM_LaunchWithLargeLibrary(benchmark::State &state)
{
    const int recordings = 10000;
    QTemporaryDir data;
    largeLibrary(recordings, ReferenceDate::fromDateTime(QDateTime::currentDateTimeUtc()))
        .write(QDir(data.path()).filePath(QStringLiteral("Quorvantis/Local Library")));
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
    const QString socket = QDir(data.path()).filePath(QStringLiteral("Quorvantis/control/control.sock"));
    double longestPing = 0;
    double resident = 0;
    double peak = 0;
    for (auto _ : state) {
        std::unique_ptr<ApplicationProcess> application;
        QElapsedTimer launched;
        launched.start();
        application = std::make_unique<ApplicationProcess>(kApplication, QStringList {}, environment);
        const std::optional<Window> window =
            window_pings::waitForViewableWindow(application->pid(), QStringLiteral("Quorvantis"), std::chrono::seconds(30));
        if (!window) {
            state.SkipWithError("the main window did not appear");
            return;
        }
        const qint64 shown = launched.nsecsElapsed();
        window_pings::Prober pings(*window, std::chrono::milliseconds(20));
        const bool arrivedInTime = runUntilAskingEvery(
            std::chrono::milliseconds(10), [&] { return recordingCount(socket) == recordings; }, std::chrono::seconds(60));
        const qint64 arrived = launched.nsecsElapsed();
        const std::optional<std::chrono::microseconds> longest = window_pings::longest(pings.stop(std::chrono::seconds(2)));
        if (!arrivedInTime || !longest) {
            state.SkipWithError("the Library did not arrive, or the window never answered a ping");
            return;
        }
        state.SetIterationTime(double(arrived - shown) / 1e9);
        longestPing += double(longest->count()) / 1000;
        // A second after the Library arrived, with this process's event loop running meanwhile.
        runUntil([] { return false; }, std::chrono::seconds(1));
        resident += statusMiB(application->pid(), "VmRSS");
        peak += statusMiB(application->pid(), "VmHWM");
        application->terminate();
    }
    state.counters["longest_ping_ms"] = benchmark::Counter(longestPing, benchmark::Counter::kAvgIterations);
    state.counters["resident_MiB"] = benchmark::Counter(resident, benchmark::Counter::kAvgIterations);
    state.counters["peak_MiB"] = benchmark::Counter(peak, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_LaunchWithLargeLibrary)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
}
