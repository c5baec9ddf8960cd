// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ProcessLifecycleEvent.h"

#include <QtGlobal>

#include <sys/types.h>

// Waiting for and reaping the leader of a companion's process group. The leader is reaped by its
// pid only, so no code in the process may reap with waitpid(-1) or set SIGCHLD to SIG_IGN.
namespace CLIRunner {
// The monotonic uptime in nanoseconds `seconds` from now, rounded up to the next nanosecond and
// limited so that it cannot wrap.
quint64 monotonicUptimeDeadline(double seconds);

// Waits, without reaping, until `leader` has exited or `timeout` seconds have passed, woken by the
// leader's process descriptor; tells the observer `leaderExited` when it has. Throws PosixError
// "Failed to observe command exit: …".
bool waitForUnreapedLeaderExit(pid_t leader, double timeout, const LifecycleObserver &observer = {});

// Waits for `leader` and reaps it; returns its status (the exit code, or 128 plus the signal) and
// tells the observer `leaderReaped`. Throws PosixError "Failed to reap command: …".
qint32 reapLeader(pid_t leader, const LifecycleObserver &observer = {});

// Reaps `leader` on a utility-priority pool of its own whenever it exits, so that a leader that
// outlives its run never stays a zombie. Returns at once.
void reapLeaderInBackground(pid_t leader);
}
