// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/Scheduler.h>

#include <tests/support/FakeScheduler.h>

#include <QDateTime>

// The fake scheduler's timers and virtual time, its date moved to the real one: the hosted double
// issues and confirms tokens by the real date, and a controller or session on this scheduler
// judges them by its clock.
class RealDateScheduler final : public Scheduler, public Clock {
public:
    explicit RealDateScheduler(FakeScheduler &virtualTime)
        : m_virtualTime(virtualTime)
        , m_offset(virtualTime.clock().currentDateTime().msecsTo(QDateTime::currentDateTimeUtc()))
    {
    }

    const Clock &clock() const override { return *this; }
    std::chrono::nanoseconds now() const override { return m_virtualTime.clock().now(); }
    QDateTime currentDateTime() const override { return m_virtualTime.clock().currentDateTime().addMSecs(m_offset); }
    ScheduledTimer schedule(std::chrono::nanoseconds delay, std::function<void()> callback) override
    {
        return m_virtualTime.schedule(delay, std::move(callback));
    }
    ScheduledTimer scheduleRepeating(std::chrono::nanoseconds interval, std::function<void()> callback) override
    {
        return m_virtualTime.scheduleRepeating(interval, std::move(callback));
    }
    void post(std::function<void()> callback) override { m_virtualTime.post(std::move(callback)); }

private:
    FakeScheduler &m_virtualTime;
    const qint64 m_offset;
};
