// SPDX-License-Identifier: GPL-3.0-or-later
// What a sandboxed recognizer run costs beyond the recognizer: spawn-to-reap of a stand-in that
// exits at once, through the sandbox launcher (namespaces and Landlock where the kernel offers
// them, and the filter) against a plain posix_spawn of the same program; and how long a cancel
// takes to end a running run. Each repetition is one run, so the median, p90 and p99 are over
// single runs.
//
// BM_LauncherAddsToSpawnToReap pairs the two spawns in each repetition, one right after the other
// (which goes first alternates), so that both meet the same load. Its time is the spawn-to-reap
// through the launcher; "plain_ms" the plain one; "added_ms" what the launcher added to it, the
// figure to read from the median row; "addedCpu_ms" the CPU time the launcher added to the reaped
// children's, which grows less with the load of a shared machine than the wall time does.
#include <QuorvantisFoundation/Cancellation.h>
#include <QuorvantisFoundation/FileDescriptor.h>
#include <QuorvantisLocalIntegration/process/LocalProcessRunner.h>
#include <QuorvantisPlatform/linux/PosixSpawnSandboxLauncher.h>

#include <tests/support/TemporaryHome.h>
#include <tests/support/WhisperStandIn.h>

#include <QDir>
#include <QFile>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace {

constexpr int kRuns = 200;

template<std::size_t Percent>
double percentile(const std::vector<double> &values)
{
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    return sorted[std::min(sorted.size() - 1, sorted.size() * Percent / 100)];
}

// The CPU time of every child reaped so far, in milliseconds.
double reapedChildrenCpu()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto milliseconds = [](const timeval &time) { return double(time.tv_sec) * 1e3 + double(time.tv_usec) / 1e3; };
    return milliseconds(usage.ru_utime) + milliseconds(usage.ru_stime);
}

// A model telling the stand-in to answer at once, for a tenth of a second of input.
struct QuickRun {
    QuickRun()
    {
        stand_in::writeModel(model, {});
        stand_in::writeWav(home.filePath(QStringLiteral("input.wav")), 1600);
        arguments = stand_in::oneShotArguments(model, home.filePath(QStringLiteral("input.wav")),
                                               home.filePath(QStringLiteral("transcript")));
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
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        child.waitForEnd(left);
    }
    return true;
}

// Reaps a plain child the way the launcher's children are waited for: on a process descriptor.
bool reapWithinDeadline(pid_t child)
{
    const FileDescriptor ended(int(::syscall(SYS_pidfd_open, child, 0)));
    pollfd readable{.fd = ended.get(), .events = POLLIN, .revents = 0};
    const int timeout = int(std::chrono::duration_cast<std::chrono::milliseconds>(kExitDeadline).count());
    if (!ended.isValid() || ::poll(&readable, 1, timeout) != 1)
        return false;
    int status = 0;
    return waitpid(child, &status, 0) == child;
}

// The stand-in spawned plainly, as posix_spawn starts any program: its own process group, no
// environment.
class PlainSpawn {
public:
    explicit PlainSpawn(const QuickRun &run)
    {
        m_texts.push_back(QFile::encodeName(stand_in::executable()));
        for (const QString &argument : run.arguments)
            m_texts.push_back(argument.toUtf8());
        for (QByteArray &text : m_texts)
            m_arguments.push_back(text.data());
        m_arguments.push_back(nullptr);
        posix_spawnattr_init(&m_attributes);
        posix_spawnattr_setflags(&m_attributes, POSIX_SPAWN_SETPGROUP);
    }
    PlainSpawn(const PlainSpawn &) = delete;
    PlainSpawn &operator=(const PlainSpawn &) = delete;
    ~PlainSpawn() { posix_spawnattr_destroy(&m_attributes); }

    // Spawns and reaps the stand-in; false when it did not start or end.
    bool run()
    {
        char *environment[] = {nullptr};
        pid_t child = 0;
        if (posix_spawn(&child, m_arguments.front(), nullptr, &m_attributes, m_arguments.data(), environment) != 0)
            return false;
        if (reapWithinDeadline(child))
            return true;
        ::kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        return false;
    }

private:
    std::vector<QByteArray> m_texts;
    std::vector<char *> m_arguments;
    posix_spawnattr_t m_attributes{};
};

// Spawns and reaps the stand-in through the launcher; false when it did not start or end.
bool runThroughTheLauncher(PosixSpawnSandboxLauncher &launcher, const SandboxedCommand &command)
{
    SandboxedStart start = launcher.start(command);
    if (!start.child)
        return false;
    if (waitForExit(*start.child))
        return true;
    start.child->killGroup();
    waitForExit(*start.child);
    return false;
}

// How long `spawn` took, wall and CPU time of the reaped children, in milliseconds; nothing when it
// failed.
struct SpawnCost {
    double wall;
    double cpu;
};
template<typename Spawn>
std::optional<SpawnCost> measured(Spawn spawn)
{
    const double cpuBefore = reapedChildrenCpu();
    const auto started = std::chrono::steady_clock::now();
    if (!spawn())
        return std::nullopt;
    const std::chrono::duration<double, std::milli> wall = std::chrono::steady_clock::now() - started;
    return SpawnCost{.wall = wall.count(), .cpu = reapedChildrenCpu() - cpuBefore};
}

void BM_LauncherAddsToSpawnToReap(benchmark::State &state)
{
    static bool plainFirst = true;
    QuickRun run;
    PlainSpawn plain(run);
    PosixSpawnSandboxLauncher launcher(stand_in::launcher());
    const SandboxedCommand command{.program = stand_in::executable(), .arguments = run.arguments,
                                   .workingDirectory = run.home.path(), .environment = {}};
    for (auto _ : state) {
        std::optional<SpawnCost> plainCost;
        std::optional<SpawnCost> sandboxedCost;
        const auto spawnPlainly = [&] { plainCost = measured([&] { return plain.run(); }); };
        const auto spawnSandboxed = [&] { sandboxedCost = measured([&] { return runThroughTheLauncher(launcher, command); }); };
        if (plainFirst) {
            spawnPlainly();
            spawnSandboxed();
        } else {
            spawnSandboxed();
            spawnPlainly();
        }
        plainFirst = !plainFirst;
        if (!plainCost || !sandboxedCost) {
            state.SkipWithError(plainCost ? "the stand-in did not run through the launcher" : "the stand-in did not run");
            return;
        }
        state.SetIterationTime(sandboxedCost->wall / 1e3);
        state.counters["plain_ms"] = plainCost->wall;
        state.counters["added_ms"] = sandboxedCost->wall - plainCost->wall;
        state.counters["addedCpu_ms"] = sandboxedCost->cpu - plainCost->cpu;
    }
}

void BM_CancelToReap(benchmark::State &state)
{
    TemporaryHome home;
    const QString model = home.filePath(QStringLiteral("model.bin"));
    // Beside the run folder, whose files end with the run but for its transcript.
    const QString reports = home.filePath(QStringLiteral("reports"));
    const QString report = reports + QStringLiteral("/report.jsonl");
    const QString folder = home.filePath(QStringLiteral("run"));
    QDir().mkpath(reports);
    QDir().mkpath(folder);
    stand_in::writeModel(model, {.sleepForever = true, .report = report});
    const QString input = folder + QStringLiteral("/input.wav");
    stand_in::writeWav(input, 1600);
    PosixSpawnSandboxLauncher launcher(stand_in::launcher(), {reports});
    for (auto _ : state) {
        QFile::remove(report);
        LocalProcessRunner runner(launcher);
        QFuture<void> running = runner.runInBackground(
            {.executable = stand_in::executable(),
             .arguments = stand_in::oneShotArguments(model, input, folder + QStringLiteral("/transcript")),
             .directory = folder,
             .timeout = std::chrono::seconds(30),
             .outputFile = folder + QStringLiteral("/transcript.txt")});
        // The stand-in writes its report once it runs.
        const auto deadline = std::chrono::steady_clock::now() + kExitDeadline;
        while (!QFile::exists(report) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        const bool started = QFile::exists(report);
        const auto cancelled = std::chrono::steady_clock::now();
        runner.cancel();
        try {
            running.waitForFinished();
        } catch (const CancellationError &) {
        }
        if (!started) {
            state.SkipWithError("the recognizer did not start");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - cancelled).count());
    }
}

} // namespace

BENCHMARK(BM_LauncherAddsToSpawnToReap)->Iterations(1)->Repetitions(kRuns)->UseManualTime()->ComputeStatistics("p90", percentile<90>)->ComputeStatistics("p99", percentile<99>)->ReportAggregatesOnly()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CancelToReap)->Iterations(1)->Repetitions(50)->UseManualTime()->ComputeStatistics("p99", percentile<99>)->ReportAggregatesOnly()->Unit(benchmark::kMillisecond);
