// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/Cancellation.h>
#include <QuorvantisFoundation/Clock.h>

#include <qcorotask.h>

#include <chrono>
#include <functional>

// A scheduled callback. Dropping or cancelling the handle stops it from running (again).
class ScheduledTimer {
public:
    ScheduledTimer() = default;
    explicit ScheduledTimer(std::function<void()> cancel);
    ScheduledTimer(ScheduledTimer &&other) noexcept;
    ScheduledTimer &operator=(ScheduledTimer &&other) noexcept;
    ScheduledTimer(const ScheduledTimer &) = delete;
    ScheduledTimer &operator=(const ScheduledTimer &) = delete;
    ~ScheduledTimer();

    void cancel();
    bool isActive() const { return bool(m_cancel); }

private:
    std::function<void()> m_cancel;
};

// A point in time on a clock, for operations that must finish by it.
class Deadline {
public:
    Deadline(const Clock &clock, std::chrono::nanoseconds expiresAt);

    bool hasExpired() const;
    std::chrono::nanoseconds remaining() const;   // never negative
    std::chrono::nanoseconds expiresAt() const { return m_expiresAt; }

private:
    const Clock *m_clock;
    std::chrono::nanoseconds m_expiresAt;
};

// Runs work later on the thread that owns the scheduler (the main thread in the application).
// Injected everywhere the system waits, so that tests can run on virtual time.
class Scheduler {
public:
    virtual ~Scheduler() = default;

    virtual const Clock &clock() const = 0;

    // Runs `callback` once, on the scheduler's thread, after `delay` (zero: on a later turn).
    [[nodiscard]] virtual ScheduledTimer schedule(std::chrono::nanoseconds delay,
                                                  std::function<void()> callback) = 0;

    // Runs `callback` every `interval` until the handle is dropped or cancelled.
    [[nodiscard]] virtual ScheduledTimer scheduleRepeating(std::chrono::nanoseconds interval,
                                                           std::function<void()> callback) = 0;

    // Runs `callback` on the scheduler's thread on a later turn; callable from any thread. Never
    // runs it before returning.
    virtual void post(std::function<void()> callback) = 0;

    // Suspends the caller for `duration`. Throws CancellationError when `token` is cancelled
    // before or during the wait.
    QCoro::Task<void> sleep(std::chrono::nanoseconds duration, CancellationToken token = {});

    Deadline deadline(std::chrono::nanoseconds fromNow) const;
};
