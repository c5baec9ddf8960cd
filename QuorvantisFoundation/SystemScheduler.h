// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/Scheduler.h>

#include <QObject>

// The real scheduler: Qt timers on the thread of `context` (the main thread in the application).
// A negative delay counts as zero. A Qt timer holds at most about 24 days of milliseconds, so a
// wait is armed in steps of at most kLongestTimerStep, each re-checked against the clock: a wait
// of any length ends on time, never early, and keeps counting across suspend.
class SystemScheduler final : public Scheduler {
public:
    static constexpr std::chrono::milliseconds kLongestTimerStep = std::chrono::hours(1);

    explicit SystemScheduler(QObject *context, const Clock &clock = systemClock());

    const Clock &clock() const override { return *m_clock; }
    ScheduledTimer schedule(std::chrono::nanoseconds delay, std::function<void()> callback) override;
    ScheduledTimer scheduleRepeating(std::chrono::nanoseconds interval,
                                     std::function<void()> callback) override;
    void post(std::function<void()> callback) override;

private:
    ScheduledTimer start(std::chrono::nanoseconds interval, bool repeating,
                         std::function<void()> callback);
    QObject *m_context;
    const Clock *m_clock;
};
