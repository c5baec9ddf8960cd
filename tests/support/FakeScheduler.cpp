// SPDX-License-Identifier: GPL-3.0-or-later
#include "FakeScheduler.h"

// Runs timers and posted callbacks on virtual time, inside the thread that calls advance().
// One-shot and repeating timers share a map whose first entry is the next due. advance() steps the
// clock through the due times and drains the posted queue after each callback. A mutex guards that
// queue but not the timers.
ScheduledTimer FakeScheduler::schedule(std::chrono::nanoseconds delay, std::function<void()> callback)
{
    return add(delay, false, std::move(callback));
}

ScheduledTimer FakeScheduler::scheduleRepeating(std::chrono::nanoseconds interval, std::function<void()> callback)
{
    return add(interval, true, std::move(callback));
}

ScheduledTimer FakeScheduler::add(std::chrono::nanoseconds delay, bool repeating, std::function<void()> callback)
{
    const quint64 id = m_nextId++;
    m_timers.emplace(std::pair(m_clock.now() + delay, id), Timer{delay, repeating, std::move(callback)});
    // The handle finds its timer by id: a repeating timer moves to a new due time each round.
    return ScheduledTimer([this, id] {
        std::erase_if(m_timers, [id](const auto &entry) { return entry.first.second == id; });
    });
}

void FakeScheduler::post(std::function<void()> callback)
{
    const std::lock_guard lock(m_postedMutex);
    m_posted.push_back(std::move(callback));
}

void FakeScheduler::runPosted()
{
    for (;;) {
        std::vector<std::function<void()>> posted;
        {
            const std::lock_guard lock(m_postedMutex);
            // Callbacks run after the lock is released, so one may post() again without deadlock;
            // the next round picks that up.
            posted.swap(m_posted);
        }
        if (posted.empty())
            return;
        for (auto &callback : posted)
            callback();
    }
}

std::optional<std::chrono::nanoseconds> FakeScheduler::untilNextTimer() const
{
    if (m_timers.empty())
        return std::nullopt;
    return std::max(m_timers.begin()->first.first - m_clock.now(), std::chrono::nanoseconds::zero());
}

void FakeScheduler::advance(std::chrono::nanoseconds duration)
{
    const std::chrono::nanoseconds target = m_clock.now() + duration;
    runPosted();
    while (!m_timers.empty() && m_timers.begin()->first.first <= target) {
        auto node = m_timers.extract(m_timers.begin());
        const auto [due, id] = node.key();
        // The maximum keeps an overdue timer from turning the clock back.
        m_clock.set(std::max(due, m_clock.now()));
        Timer &timer = node.mapped();
        if (timer.repeating) {
            // A zero interval would stay due at the same instant and never let the loop end.
            const auto interval = std::max(timer.interval, std::chrono::nanoseconds(1));
            // Requeued before the callback runs, so the callback can cancel its own timer through
            // the handle.
            m_timers.emplace(std::pair(due + interval, id), timer);
        }
        timer.callback();
        runPosted();
    }
    m_clock.set(std::max(target, m_clock.now()));
}
