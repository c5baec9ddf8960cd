// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PipeCaptureReader.h"
#include "ProcessLifecycleEvent.h"
#include "ProcessOutput.h"
#include "WallClockDeadline.h"

#include <QProcessEnvironment>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace CLIRunner {
// One execution of a program in a process group of its own. Periods are seconds: the time-out
// finite and above 0, the grace periods finite and not negative. With a budget (finite, above
// 1 s) the run measures against `wallClockDeadline`, or a deadline the budget from now, and each
// period is cut to what is left of it.
struct ExecutionRequest {
    QString executable {};
    QStringList arguments {};
    std::optional<QProcessEnvironment> environment {}; // none: this process's own
    double executionTimeout = 0;
    double terminationGracePeriod = 0; // after SIGTERM
    double forceKillGracePeriod = 0; // after SIGKILL
    double pipeDrainTimeout = 0;
    std::optional<double> totalWallClockBudget {};
    std::optional<WallClockDeadline> wallClockDeadline {};
    // Runs once the child is started, before its time-out is measured.
    std::function<void()> beforeExecutionDeadline {};
    LifecycleObserver lifecycleObserver {};
    // Reaps the exited leader in place of reapLeader.
    std::function<qint32(pid_t leader, const LifecycleObserver &observer)> leaderReaper {};
    PipeCaptureReader::SystemCalls captureSystemCalls {};
};

// Spawns the program with its output captured, waits for the leader until the time-out, then
// always sends SIGTERM to the whole group, gives it the termination grace (or, once the leader is
// gone, until both pipes end), sends SIGKILL, reaps the leader here or in the background, and
// finishes the captures. Throws ExecutionError (`timedOut` when the leader outlived the time-out,
// whatever was captured; `deadlineExhausted` before the spawn when 1 s or less of the budget is
// left; the first capture failure) or PosixError. No descriptor of the run stays open after it.
ProcessOutput runExecutable(const ExecutionRequest &request);

// Gives the readers until one drain deadline to reach the end of their pipes, then stops each,
// waits for its thread and closes its wake-up pipe. Returns the first stored capture failure in
// reader order.
std::optional<ExecutionError> finishCaptures(const std::vector<std::shared_ptr<PipeCaptureReader>> &readers,
                                             double pipeDrainTimeout);
}
