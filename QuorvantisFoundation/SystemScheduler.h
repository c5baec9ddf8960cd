// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/Scheduler.h>

#include <QObject>
#include <QPointer>

class BootClockWaits;

// The real scheduler, on the thread of `context` (the main thread in the application). Waits are
// armed on the boot clock, which keeps counting while the computer sleeps, so a wait of any length
// ends on time after a resume; each is checked against `clock` when it fires, so none ends early.
// A negative delay counts as zero. A wait runs only while `context` lives, also after the
// scheduler is gone. The scheduler is made, and waits are scheduled and cancelled, on the
// context's thread; its timer descriptor is made with it, so a process out of descriptors can
// still wait. Throws std::system_error when no timer descriptor can be made.
class SystemScheduler final : public Scheduler {
public:
    explicit SystemScheduler(QObject *context, const Clock &clock = systemClock());

    const Clock &clock() const override { return *m_clock; }
    ScheduledTimer schedule(std::chrono::nanoseconds delay, std::function<void()> callback) override;
    ScheduledTimer scheduleRepeating(std::chrono::nanoseconds interval,
                                     std::function<void()> callback) override;
    void post(std::function<void()> callback) override;

private:
    ScheduledTimer start(std::chrono::nanoseconds delay, std::optional<std::chrono::nanoseconds> interval,
                         std::function<void()> callback);
    QObject *m_context;
    const Clock *m_clock;
    QPointer<BootClockWaits> m_waits;
};
