// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProcessLeader.h"

#include "ExecutionError.h"

#include <QuorvantisFoundation/BlockingPool.h>
#include <QuorvantisFoundation/Clock.h>
#include <QuorvantisFoundation/FileDescriptor.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <limits>

#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace CLIRunner {
namespace {
// Handles the end of a process-group leader in two steps: one wait sees the exit and leaves the
// zombie, and a later call reaps it by pid. Until that reap the pid cannot be reused, so a caller
// can still name the leader or its group in between. Both reaping paths share the same retrying
// wait, but only the foreground one reports a status and tells an observer. The background path
// runs on the pool below and returns to its caller at once.
BlockingPool &backgroundReaps()
{
    static BlockingPool pool(QStringLiteral("quorvantis.companion-reaps"), 4, BlockingPool::Priority::Utility);
    return pool;
}

// Retries when a signal handler interrupts the wait; any other failure comes back as -1 with errno
// still set for the caller.
pid_t waitRetryingInterrupted(pid_t leader, int &waitStatus)
{
    pid_t result = -1;
    do {
        result = ::waitpid(leader, &waitStatus, 0);
    } while (result == -1 && errno == EINTR);
    return result;
}

// The low seven bits hold the ending signal, the next byte the exit code: 0x0009 gives 128 + 9 =
// 137, 0x0300 gives 3.
qint32 statusOfWait(int waitStatus)
{
    const int signal = waitStatus & 0x7f;
    return signal != 0 ? 128 + signal : (waitStatus >> 8) & 0xff;
}
}

quint64 monotonicUptimeDeadline(double seconds)
{
    const quint64 now = uptimeNanoseconds();
    // Room is at most 2^63 - 1, even for a small `now`, so the conversion from double below stays
    // in range and the sum cannot pass the type's maximum.
    const quint64 room = std::numeric_limits<quint64>::max() - std::max(now, quint64(1) << 63);
    const double nanoseconds = std::ceil(seconds * 1e9);
    return now + (nanoseconds >= double(room) ? room : quint64(std::max(nanoseconds, 0.0)));
}

bool waitForUnreapedLeaderExit(pid_t leader, double timeout, const LifecycleObserver &observer)
{
    const quint64 deadline = monotonicUptimeDeadline(timeout);
    // The leader's descriptor becomes readable when it exits, reaped or not: the wait sleeps until
    // then or the deadline instead of looking again and again.
    const FileDescriptor exitNotice(int(::syscall(SYS_pidfd_open, leader, 0)));
    if (!exitNotice.isValid())
        throw PosixError(errno, QStringLiteral("Failed to observe command exit"));
    for (;;) {
        siginfo_t info {};
        int result = -1;
        do {
            // WNOWAIT leaves the leader to be reaped later. WNOHANG returns at once, with si_pid 0
            // while it still runs, so even a zero timeout gets one look.
            result = ::waitid(P_PID, id_t(leader), &info, WEXITED | WNOHANG | WNOWAIT);
        } while (result == -1 && errno == EINTR);
        if (result == -1)
            throw PosixError(errno, QStringLiteral("Failed to observe command exit"));
        if (info.si_pid == leader) {
            if (observer)
                observer(ProcessLifecycleEvent::leaderExited());
            return true;
        }
        const quint64 now = uptimeNanoseconds();
        if (now >= deadline)
            return false;
        // Rounded up, so the last look comes at or after the deadline.
        const quint64 remaining = (deadline - now + 999'999) / 1'000'000;
        pollfd exit { exitNotice.get(), POLLIN, 0 };
        // The result only ends the sleep: readable, timed out or interrupted, the loop asks waitid
        // again, which alone decides. A wait too long for an int is split over several turns.
        if (::poll(&exit, 1, int(std::min<quint64>(remaining, std::numeric_limits<int>::max()))) == -1 && errno != EINTR)
            throw PosixError(errno, QStringLiteral("Failed to observe command exit"));
    }
}

qint32 reapLeader(pid_t leader, const LifecycleObserver &observer)
{
    int waitStatus = 0;
    if (waitRetryingInterrupted(leader, waitStatus) != leader)
        throw PosixError(errno, QStringLiteral("Failed to reap command"));
    const qint32 status = statusOfWait(waitStatus);
    if (observer)
        observer(ProcessLifecycleEvent::leaderReaped(status));
    return status;
}

void reapLeaderInBackground(pid_t leader)
{
    backgroundReaps().run([leader] {
        int waitStatus = 0;
        waitRetryingInterrupted(leader, waitStatus);
    });
}
}
