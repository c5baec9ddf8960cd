// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/Scheduler.h>

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

// Virtual time for tests. Nothing runs until the test advances the clock: advance() fires every
// timer that falls due, in time order, each at its own instant. Worker threads of the code under
// test may read the clock while the test's thread moves it.
class FakeClock final : public Clock {
public:
    std::chrono::nanoseconds now() const override { return m_now.load(); }
    QDateTime currentDateTime() const override { return m_wallOrigin.addMSecs(std::chrono::duration_cast<std::chrono::milliseconds>(now()).count()); }

    void set(std::chrono::nanoseconds now) { m_now.store(now); }

private:
    std::atomic<std::chrono::nanoseconds> m_now{std::chrono::seconds(1000)};
    QDateTime m_wallOrigin = QDateTime(QDate(2025, 1, 31), QTime(8, 0), Qt::UTC);
};

class FakeScheduler final : public Scheduler {
public:
    const Clock &clock() const override { return m_clock; }
    FakeClock &fakeClock() { return m_clock; }

    ScheduledTimer schedule(std::chrono::nanoseconds delay, std::function<void()> callback) override;
    ScheduledTimer scheduleRepeating(std::chrono::nanoseconds interval, std::function<void()> callback) override;
    void post(std::function<void()> callback) override;

    // Moves virtual time forward by `duration`, running posted work and due timers on the way.
    void advance(std::chrono::nanoseconds duration);
    // Runs posted work and timers due now.
    void runPending() { advance(std::chrono::nanoseconds::zero()); }

    std::size_t pendingTimers() const { return m_timers.size(); }
    // How long until the next timer falls due (zero for one overdue); none without timers.
    std::optional<std::chrono::nanoseconds> untilNextTimer() const;

private:
    struct Timer {
        std::chrono::nanoseconds interval;
        bool repeating;
        std::function<void()> callback;
    };
    ScheduledTimer add(std::chrono::nanoseconds delay, bool repeating, std::function<void()> callback);
    void runPosted();

    FakeClock m_clock;
    quint64 m_nextId = 1;
    // Ordered by due time, then by creation.
    std::map<std::pair<std::chrono::nanoseconds, quint64>, Timer> m_timers;
    std::mutex m_postedMutex;
    std::vector<std::function<void()>> m_posted;
};
