// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <tests/doubles/hosted/HostedDouble.h>
#include <tests/support/EventLoop.h>
#include <tests/support/FakeScheduler.h>

#include <chrono>
#include <functional>

// Runs the event loop and the scheduler's posted work until `finished` holds, within `wall`.
// Whenever nothing is in flight on the hosted double (`answered` counts every request it has
// answered, and no stream is open), virtual time moves on to the next timer due within a second:
// a retry's pauses pass, its network deadlines never do.
inline bool runRetryUntil(FakeScheduler &scheduler, HostedDouble &hosted, const qsizetype &answered,
                          const std::function<bool()> &finished, std::chrono::milliseconds wall = std::chrono::seconds(10))
{
    return runUntil(
        [&] {
            scheduler.runPending();
            if (finished())
                return true;
            const std::optional<std::chrono::nanoseconds> next = scheduler.untilNextTimer();
            if (answered == hosted.server().requests().size() && hosted.stream.openSessions() == 0 && next
                && *next <= std::chrono::seconds(1))
                scheduler.advance(*next);
            return false;
        },
        wall);
}
