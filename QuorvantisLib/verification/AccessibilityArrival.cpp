// SPDX-License-Identifier: GPL-3.0-or-later
#include "AccessibilityArrival.h"

#include <QuorvantisFoundation/SharedTask.h>

#include <algorithm>

// Polls for the application under one deadline that covers both queries and pauses. It asks before
// testing the time, so even a zero budget gets one query.
QCoro::Task<bool> AccessibilityArrival::wait(Accessibility &accessibility, qint32 pid, Scheduler &scheduler,
                                             std::chrono::milliseconds budget)
{
    const Deadline deadline = scheduler.deadline(budget);
    while (true) {
        const SharedTask<bool> asked(accessibility.hasApplication(pid, deadline));
        const bool present = co_await asked;
        if (present)
            co_return true;
        if (deadline.hasExpired())
            co_return false;
        // With 30 ms left the pause is 30 ms, not 100, and a last query follows.
        QCoro::Task<void> pausing =
            scheduler.sleep(std::min<std::chrono::nanoseconds>(kPollInterval, deadline.remaining()));
        co_await std::move(pausing);
    }
}
