// SPDX-License-Identifier: GPL-3.0-or-later
// What a sandboxed recognizer run costs beyond the recognizer: spawn-to-reap of a stand-in that
// exits at once, through the sandbox launcher (namespaces where allowed, and the filter) against a
// plain posix_spawn of the same program; and how long a cancel takes to end a running run. Each
// repetition is one run, so the median and p99 are over single runs.
#include <QuorvantisFoundation/Cancellation.h>
#include <QuorvantisLocalIntegration/process/LocalProcessRunner.h>
#include <QuorvantisPlatform/linux/PosixSpawnSandboxLauncher.h>

#include <tests/support/TemporaryHome.h>
#include <tests/support/WhisperStandIn.h>

#include <QFile>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

namespace {

constexpr int kRuns = 200;

double percentile99(const std::vector<double> &values)
{
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    return sorted[std::min(sorted.size() - 1, sorted.size() * 99 / 100)];
}

// A model telling the stand-in to exit at once, without input, as a step run does.
struct QuickRun {
    QuickRun()
    {
        stand_in::writeModel(model, {});
        arguments = {QStringLiteral("--model"), model, QStringLiteral("--quorvantis-step-v1")};
    }
    TemporaryHome home;
    QString model = home.filePath(QStringLiteral("model.bin"));
    QStringList arguments;
};

// A child that has not ended within this long is reported as a failed run, not waited for.
constexpr auto kExitDeadline = std::chrono::seconds(10);

bool waitForExit(SandboxedChild &child)
{
    const auto deadline = std::chrono::steady_clock::now() + kExitDeadline;
    while (child.poll().kind == SandboxedChildState::Kind::running) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return true;
}

void BM_SpawnToReapThroughTheLauncher(benchmark::State &state)
{
    QuickRun run;
    PosixSpawnSandboxLauncher launcher(stand_in::launcher());
    const SandboxedCommand command{.program = stand_in::executable(), .arguments = run.arguments,
                                   .workingDirectory = run.home.path(), .environment = {}};
    for (auto _ : state) {
        SandboxedStart start = launcher.start(command);
        if (!start.child) {
            state.SkipWithError("the launcher did not start");
            return;
        }
        if (!waitForExit(*start.child)) {
            start.child->killGroup();
            waitForExit(*start.child);
            state.SkipWithError("the child did not end");
            return;
        }
    }
}

void BM_SpawnToReapPlain(benchmark::State &state)
{
    QuickRun run;
    const QByteArray program = QFile::encodeName(stand_in::executable());
    std::vector<QByteArray> texts{program};
    for (const QString &argument : run.arguments)
        texts.push_back(argument.toUtf8());
    std::vector<char *> arguments;
    for (QByteArray &text : texts)
        arguments.push_back(text.data());
    arguments.push_back(nullptr);
    char *environment[] = {nullptr};
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    for (auto _ : state) {
        pid_t child = 0;
        if (posix_spawn(&child, program.constData(), nullptr, &attributes, arguments.data(), environment) != 0) {
            state.SkipWithError("posix_spawn failed");
            break;
        }
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + kExitDeadline;
        while (waitpid(child, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(child, SIGKILL);
                waitpid(child, &status, 0);
                state.SkipWithError("the child did not end");
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    }
    posix_spawnattr_destroy(&attributes);
}

void BM_CancelToReap(benchmark::State &state)
{
    TemporaryHome home;
    const QString model = home.filePath(QStringLiteral("model.bin"));
    const QString report = home.filePath(QStringLiteral("report.jsonl"));
    stand_in::writeModel(model, {.sleepForever = true, .report = report});
    PosixSpawnSandboxLauncher launcher(stand_in::launcher());
    for (auto _ : state) {
        QFile::remove(report);
        LocalProcessRunner runner(launcher);
        QFuture<void> running = runner.runInBackground(
            {.executable = stand_in::executable(),
             .arguments = {QStringLiteral("--model"), model, QStringLiteral("--quorvantis-step-v1")},
             .directory = home.path(),
             .timeout = std::chrono::seconds(30),
             .outputFile = home.filePath(QStringLiteral("transcript.txt"))});
        while (!QFile::exists(report))
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        const auto cancelled = std::chrono::steady_clock::now();
        runner.cancel();
        try {
            running.waitForFinished();
        } catch (const CancellationError &) {
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - cancelled).count());
    }
}

} // namespace

BENCHMARK(BM_SpawnToReapThroughTheLauncher)->Iterations(1)->Repetitions(kRuns)->ComputeStatistics("p99", percentile99)->ReportAggregatesOnly()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpawnToReapPlain)->Iterations(1)->Repetitions(kRuns)->ComputeStatistics("p99", percentile99)->ReportAggregatesOnly()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CancelToReap)->Iterations(1)->Repetitions(50)->UseManualTime()->ComputeStatistics("p99", percentile99)->ReportAggregatesOnly()->Unit(benchmark::kMillisecond);
