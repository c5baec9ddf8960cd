// SPDX-License-Identifier: GPL-3.0-or-later
// A companion run's own cost, on the companion stand-in: from spawn to reap for a companion that
// exits at once, and the peak resident memory's rise for one that prints a stream up to its cap.
#include "ResidentMemory.h"

#include <QuorvantisLib/companion/ExecutableRun.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {
using namespace CLIRunner;

// The stand-in told by a script in a folder of its own to write `bytes` bytes on standard output.
class PrintingCompanion {
public:
    // The script has the form {"commands":[{"arguments":["print"],"steps":[{"stdoutBytes":N}]}]}.
    // The QFile is local, so it is flushed and closed when the constructor returns, before a run
    // can read it.
    explicit PrintingCompanion(qint64 bytes)
    {
        QFile script(m_folder.filePath(QStringLiteral("script.json")));
        script.open(QIODevice::WriteOnly);
        const QJsonObject steps { { QStringLiteral("arguments"), QJsonArray { QStringLiteral("print") } },
                                  { QStringLiteral("steps"),
                                    QJsonArray { QJsonObject { { QStringLiteral("stdoutBytes"), bytes } } } } };
        script.write(QJsonDocument(QJsonObject { { QStringLiteral("commands"), QJsonArray { steps } } }).toJson());
        // The environment starts out empty rather than as a copy of this process's own, so this
        // variable is its only entry.
        m_environment.insert(QStringLiteral("QUORVANTIS_COMPANION_SCRIPT"), script.fileName());
    }

    // The argument repeats the one in the script's command entry, so the two have to change
    // together.
    ExecutionRequest request() const
    {
        return ExecutionRequest {
            .executable = QStringLiteral(QUORVANTIS_COMPANION_STAND_IN),
            .arguments = { QStringLiteral("print") },
            .environment = m_environment,
            .executionTimeout = 120,
            .terminationGracePeriod = 0.5,
            .forceKillGracePeriod = 1,
            .pipeDrainTimeout = 2,
        };
    }

private:
    // Deleted with its contents when this object is destroyed, so the companion has to outlive
    // each run that reads its script.
    QTemporaryDir m_folder;
    QProcessEnvironment m_environment;
};

void spawnToReapOfACompanionThatExitsAtOnce(benchmark::State &state)
{
    const PrintingCompanion companion(0);
    std::vector<double> latencies;
    for (auto _ : state) {
        // The interval also covers building the request, which is made anew for each run.
        const auto start = std::chrono::steady_clock::now();
        runExecutable(companion.request());
        const std::chrono::duration<double, std::milli> latency = std::chrono::steady_clock::now() - start;
        latencies.push_back(latency.count());
        // The latency is in milliseconds and manual time is in seconds: 2.5 ms is passed as
        // 0.0025.
        state.SetIterationTime(latency.count() / 1e3);
    }
    std::sort(latencies.begin(), latencies.end());
    // With 300 sorted samples, p50 reads index 150 and p99 reads index 300 * 99 / 100 = 297. Both
    // lines need at least one sample, which the fixed iteration count provides.
    state.counters["p50_ms"] = latencies[latencies.size() / 2];
    state.counters["p99_ms"] = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
}
BENCHMARK(spawnToReapOfACompanionThatExitsAtOnce)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(300);

void peakMemoryOfARunThatPrintsUpToTheCap(benchmark::State &state)
{
    const PrintingCompanion companion(PipeCaptureReader::captureLimit);
    qint64 peakRise = 0;
    for (auto _ : state) {
        // VmHWM is a high-water mark that doesn't fall by itself. Without a reset before each run,
        // an earlier peak would hide the rise of a later one.
        resetPeakResidentSize();
        const qint64 before = statusKiB("VmHWM");
        const ProcessOutput output = runExecutable(companion.request());
        peakRise = std::max(peakRise, statusKiB("VmHWM") - before);
        // The script prints exactly the cap, so any other size means that the memory figure
        // doesn't describe a full capture.
        if (output.standardOutput.size() != PipeCaptureReader::captureLimit) {
            state.SkipWithError("the output was not captured whole");
            break;
        }
    }
    state.counters["peak_rise_KiB"] = double(peakRise);
}
BENCHMARK(peakMemoryOfARunThatPrintsUpToTheCap)->Unit(benchmark::kMillisecond)->Iterations(5);
}
