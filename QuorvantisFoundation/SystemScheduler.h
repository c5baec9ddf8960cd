// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/Scheduler.h>

#include <QObject>

// The real scheduler: Qt timers on the thread of `context` (the main thread in the application).
class SystemScheduler final : public Scheduler {
public:
    explicit SystemScheduler(QObject *context);

    const Clock &clock() const override { return systemClock(); }
    ScheduledTimer schedule(std::chrono::nanoseconds delay, std::function<void()> callback) override;
    ScheduledTimer scheduleRepeating(std::chrono::nanoseconds interval,
                                     std::function<void()> callback) override;
    void post(std::function<void()> callback) override;

private:
    ScheduledTimer start(std::chrono::nanoseconds interval, bool repeating,
                         std::function<void()> callback);
    QObject *m_context;
};
