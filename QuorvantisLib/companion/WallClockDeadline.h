// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

#include <functional>
#include <optional>

namespace CLIRunner {
// An absolute deadline on the monotonic uptime clock, in nanoseconds, that chained companion runs
// share: each copy measures against the same clock.
struct WallClockDeadline {
    using Clock = std::function<quint64()>;

    quint64 expiresAt = 0;
    Clock now;

    // `seconds` (finite and not negative, or positive infinity) after now(); saturates at the
    // largest deadline the clock can hold without wrapping.
    static WallClockDeadline after(double seconds, Clock now = {});

    // Seconds left by the deadline's clock; 0 once it has passed.
    double remainingSeconds() const;
};

// The deadline a run with a budget measures against: `given` (shared with other runs), else one
// `budget` seconds from now; none without a budget.
std::optional<WallClockDeadline> budgetDeadline(std::optional<double> budget, const std::optional<WallClockDeadline> &given);

// Throws ExecutionError::deadlineExhausted when 1 s or less of `deadline` is left: too little to
// start anything safely.
void checkRemainingBudget(const std::optional<WallClockDeadline> &deadline);
}
