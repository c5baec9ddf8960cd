// SPDX-License-Identifier: GPL-3.0-or-later
#include "SystemScheduler.h"

#include "BootClockWaits.h"

// Implements the scheduler on top of the BootClockWaits obtained for a context object. One-shot
// and repeating timers both go through start(), which registers a wait and returns a handle that
// removes it by id. post() bypasses the waits and uses the context's event queue.
SystemScheduler::SystemScheduler(QObject *context, const Clock &clock)
    : m_context(context)
    , m_clock(&clock)
    , m_waits(&BootClockWaits::of(context, clock))
{
}

ScheduledTimer SystemScheduler::schedule(std::chrono::nanoseconds delay, std::function<void()> callback)
{
    return start(delay, std::nullopt, std::move(callback));
}

ScheduledTimer SystemScheduler::scheduleRepeating(std::chrono::nanoseconds interval,
                                                  std::function<void()> callback)
{
    // A negative interval counts as zero. The interval is also the first delay, so nothing runs
    // immediately on registration.
    interval = std::max(interval, std::chrono::nanoseconds::zero());
    return start(interval, interval, std::move(callback));
}

ScheduledTimer SystemScheduler::start(std::chrono::nanoseconds delay, std::optional<std::chrono::nanoseconds> interval,
                                      std::function<void()> callback)
{
    if (!m_waits)
        return {}; // the context is gone, and with it everything that would run
    const BootClockWaits::Id id = m_waits->add(delay, interval, std::move(callback));
    // Captures m_waits and not `this`, so the handle does not depend on the scheduler object's
    // lifetime.
    return ScheduledTimer([guard = m_waits, id] {
        if (guard)
            guard->remove(id);
    });
}

void SystemScheduler::post(std::function<void()> callback)
{
    // Queued even when called on the context's own thread, so the callback cannot run inside
    // post().
    QMetaObject::invokeMethod(m_context, std::move(callback), Qt::QueuedConnection);
}
