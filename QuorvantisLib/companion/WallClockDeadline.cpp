// SPDX-License-Identifier: GPL-3.0-or-later
#include "WallClockDeadline.h"

#include "ExecutionError.h"

#include <QuorvantisFoundation/Clock.h>

#include <algorithm>
#include <limits>

namespace CLIRunner {
// Fixes a deadline once as an absolute uptime, so that successive runs draw on one budget instead
// of each starting its own. The clock travels with the deadline, and the remaining time is read
// from it.
WallClockDeadline WallClockDeadline::after(double seconds, Clock now)
{
    if (!now)
        now = uptimeNanoseconds;
    const quint64 start = now();
    const quint64 room = std::min<quint64>(std::numeric_limits<qint64>::max(), std::numeric_limits<quint64>::max() - start);
    const double nanoseconds = seconds * 1e9;
    Q_ASSERT(nanoseconds > -1);
    const quint64 delay = nanoseconds >= double(room) ? room : quint64(std::max(nanoseconds, 0.0));
    return WallClockDeadline { .expiresAt = start + delay, .now = std::move(now) };
}

double WallClockDeadline::remainingSeconds() const
{
    // Compared before subtracting, because the unsigned difference would wrap once the deadline
    // has passed.
    const quint64 at = now ? now() : uptimeNanoseconds();
    return expiresAt > at ? double(expiresAt - at) / 1e9 : 0.0;
}

std::optional<WallClockDeadline> budgetDeadline(std::optional<double> budget, const std::optional<WallClockDeadline> &given)
{
    // Without a budget, even a given deadline is ignored.
    if (!budget)
        return std::nullopt;
    return given ? *given : WallClockDeadline::after(*budget);
}

void checkRemainingBudget(const std::optional<WallClockDeadline> &deadline)
{
    // No deadline means no limit; exactly 1 s left throws, 1.5 s passes.
    if (deadline && deadline->remainingSeconds() <= 1)
        throw ExecutionError::deadlineExhausted();
}
}
