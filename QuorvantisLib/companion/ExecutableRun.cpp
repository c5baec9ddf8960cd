// SPDX-License-Identifier: GPL-3.0-or-later
#include "ExecutableRun.h"

#include "ProcessGroupSpawn.h"
#include "ProcessLeader.h"

#include <algorithm>
#include <chrono>
#include <csignal>

namespace CLIRunner {
namespace {
using Readers = std::vector<std::shared_ptr<PipeCaptureReader>>;
using SteadyDeadline = std::chrono::steady_clock::time_point;

// What a budget keeps back from a run's time-out.
constexpr double budgetReserveSeconds = 1;

SteadyDeadline steadyDeadlineAfter(double seconds)
{
    return std::chrono::steady_clock::now()
        + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
}

// Whether the reader's thread ended by `deadline`; the semaphore is given back, so it still reads
// as ended.
bool stoppedBy(PipeCaptureReader &reader, SteadyDeadline deadline)
{
    if (!reader.exited.try_acquire_until(deadline))
        return false;
    reader.exited.release();
    return true;
}

QString decoded(PipeCaptureReader &reader)
{
    const std::lock_guard locked(reader.capture.lock);
    return QString::fromUtf8(reader.capture.storage);
}

// Ends the captures of a run that failed before or at its spawn.
void abandonCaptures(const Readers &readers)
{
    for (const auto &reader : readers)
        reader->closeWriteDescriptor();
    finishCaptures(readers, 0);
}

// One started leader and its group until the leader is reaped. Signals go to the group only while
// the leader is unreaped, so that its id cannot have passed to another process.
class LeaderGroup {
public:
    LeaderGroup(pid_t leader, const ExecutionRequest &request, const std::optional<WallClockDeadline> &deadline,
                const Readers &readers)
        : m_leader(leader)
        , m_request(request)
        , m_deadline(deadline)
        , m_readers(readers)
    {
    }

    // Waits, sends SIGTERM, gives the grace, sends SIGKILL: returns the leader's status when it
    // exited within the time-out, none when it outlived it.
    std::optional<qint32> terminate(double executionTimeout)
    {
        bool exited = failingWith([&] { return waitForExit(executionTimeout); }, SIGKILL);
        const bool timedOut = !exited;
        // After every wait, also after a leader that exited by itself, so that descendants it left
        // behind are stopped too.
        signal(SIGTERM);
        if (exited) {
            // Descendants that hold a pipe open get the grace period to let go of it.
            const SteadyDeadline graceEnds = steadyDeadlineAfter(limited(m_request.terminationGracePeriod));
            for (const auto &reader : m_readers)
                stoppedBy(*reader, graceEnds);
        } else {
            exited = failingWith([&] { return waitForExit(limited(m_request.terminationGracePeriod)); }, SIGKILL);
        }
        signal(SIGKILL);
        if (!exited)
            exited = failingWith([&] { return waitForExit(limited(m_request.forceKillGracePeriod)); });
        if (timedOut && !exited) {
            // No status is needed of a run that ends with its time-out.
            reapLeaderInBackground(m_leader);
            return std::nullopt;
        }
        const qint32 status = failingWith([&] {
            return m_request.leaderReaper ? m_request.leaderReaper(m_leader, m_request.lifecycleObserver)
                                          : reapLeader(m_leader, m_request.lifecycleObserver);
        });
        return timedOut ? std::nullopt : std::optional(status);
    }

    // `period`, cut to what is left of the budget.
    double limited(double period) const
    {
        return m_deadline ? std::min(period, m_deadline->remainingSeconds()) : period;
    }

    // Runs `step`; when it throws, sends `signalFirst` to the group, leaves the leader to the
    // background reap and ends the captures before the error goes on.
    template<typename Step>
    auto failingWith(Step step, std::optional<int> signalFirst = std::nullopt) const -> decltype(step())
    {
        try {
            return step();
        } catch (...) {
            if (signalFirst)
                signal(*signalFirst);
            reapLeaderInBackground(m_leader);
            finishCaptures(m_readers, limited(m_request.pipeDrainTimeout));
            throw;
        }
    }

private:
    void signal(int number) const
    {
        if (m_request.lifecycleObserver)
            m_request.lifecycleObserver(ProcessLifecycleEvent::signalSent(number));
        ::kill(-m_leader, number);
    }

    bool waitForExit(double timeout) const
    {
        return waitForUnreapedLeaderExit(m_leader, timeout, m_request.lifecycleObserver);
    }

    const pid_t m_leader;
    const ExecutionRequest &m_request;
    const std::optional<WallClockDeadline> &m_deadline;
    const Readers &m_readers;
};
}

ProcessOutput runExecutable(const ExecutionRequest &request)
{
    const std::optional<WallClockDeadline> deadline
        = budgetDeadline(request.totalWallClockBudget, request.wallClockDeadline);
    checkRemainingBudget(deadline);

    Readers readers { PipeCaptureReader::make(request.captureSystemCalls) };
    try {
        readers.push_back(PipeCaptureReader::make(request.captureSystemCalls));
    } catch (...) {
        abandonCaptures(readers);
        throw;
    }
    PipeCaptureReader &standardOutput = *readers[0];
    PipeCaptureReader &standardError = *readers[1];
    pid_t leader = 0;
    try {
        checkRemainingBudget(deadline);
        leader = spawnProcessGroup({
            .executable = request.executable,
            .arguments = request.arguments,
            .environment = request.environment,
            .standardOutput = { standardOutput.writeDescriptor(), standardOutput.readDescriptor() },
            .standardError = { standardError.writeDescriptor(), standardError.readDescriptor() },
        });
    } catch (...) {
        abandonCaptures(readers);
        throw;
    }
    // The pipes end once the child's side of them is gone.
    for (const auto &reader : readers)
        reader->closeWriteDescriptor();
    LeaderGroup group(leader, request, deadline, readers);
    if (request.beforeExecutionDeadline)
        group.failingWith(request.beforeExecutionDeadline, SIGKILL);
    double executionTimeout = request.executionTimeout;
    if (deadline)
        executionTimeout = std::min(executionTimeout, std::max(0.0, deadline->remainingSeconds() - budgetReserveSeconds));
    const std::optional<qint32> status = group.terminate(executionTimeout);
    const std::optional<ExecutionError> captureFailure = finishCaptures(readers, group.limited(request.pipeDrainTimeout));
    if (!status) {
        const double reported = request.totalWallClockBudget
            ? std::min(request.executionTimeout, *request.totalWallClockBudget - budgetReserveSeconds)
            : request.executionTimeout;
        throw ExecutionError::timedOut(request.executable, reported);
    }
    if (captureFailure)
        throw *captureFailure;
    return ProcessOutput { decoded(standardOutput), decoded(standardError), *status };
}

std::optional<ExecutionError> finishCaptures(const Readers &readers, double pipeDrainTimeout)
{
    const SteadyDeadline drainEnds = steadyDeadlineAfter(pipeDrainTimeout);
    for (const auto &reader : readers)
        stoppedBy(*reader, drainEnds);
    for (const auto &reader : readers)
        reader->requestStop();
    for (const auto &reader : readers) {
        reader->exited.acquire();
        reader->exited.release();
        reader->closeWakeupDescriptors();
    }
    for (const auto &reader : readers) {
        if (std::optional<ExecutionError> failure = reader->storedTerminalError())
            return failure;
    }
    return std::nullopt;
}
}
