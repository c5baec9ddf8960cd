// SPDX-License-Identifier: GPL-3.0-or-later
#include "Scheduler.h"

#include <coroutine>

// Provides timers that cancel themselves, deadlines measured on a clock, and a coroutine sleep
// that a token can end early. A timer owns its cancel function, which runs at most once, on an
// explicit cancel, on destruction or when another timer is assigned over it. A sleep arms a timer
// and registers with the token; whichever acts first resumes the coroutine, which then releases
// both and throws if the token was cancelled.
ScheduledTimer::ScheduledTimer(std::function<void()> cancel)
    : m_cancel(std::move(cancel))
{
}

ScheduledTimer::ScheduledTimer(ScheduledTimer &&other) noexcept
    : m_cancel(std::exchange(other.m_cancel, nullptr))
{
}

ScheduledTimer &ScheduledTimer::operator=(ScheduledTimer &&other) noexcept
{
    if (this != &other) {
        cancel();
        m_cancel = std::exchange(other.m_cancel, nullptr);
    }
    return *this;
}

ScheduledTimer::~ScheduledTimer()
{
    cancel();
}

void ScheduledTimer::cancel()
{
    // Emptied before the call, so that a second or nested cancel() finds nothing to run.
    if (auto cancel = std::exchange(m_cancel, nullptr))
        cancel();
}

Deadline::Deadline(const Clock &clock, std::chrono::nanoseconds expiresAt)
    : m_clock(&clock)
    , m_expiresAt(expiresAt)
{
}

bool Deadline::hasExpired() const
{
    return m_clock->now() >= m_expiresAt;
}

std::chrono::nanoseconds Deadline::remaining() const
{
    // Never negative: two seconds past the deadline still gives zero.
    return std::max(m_expiresAt - m_clock->now(), std::chrono::nanoseconds::zero());
}

Deadline Scheduler::deadline(std::chrono::nanoseconds fromNow) const
{
    return Deadline(clock(), clock().now() + fromNow);
}

namespace {
// Resumes the sleeping coroutine exactly once: when the timer fires or, through a hop to the
// scheduler's thread, when the token is cancelled.
class SleepAwaiter {
public:
    SleepAwaiter(Scheduler &scheduler, std::chrono::nanoseconds duration, CancellationToken token)
        : m_scheduler(scheduler)
        , m_duration(duration)
        , m_token(std::move(token))
    {
    }

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> handle)
    {
        // Shared by both callbacks, since either may outlive the awaiter; the loser finds it true
        // and leaves the handle alone.
        auto resumed = std::make_shared<bool>(false);
        auto resumeOnce = [handle, resumed] {
            if (!std::exchange(*resumed, true))
                handle.resume();
        };
        m_timer = m_scheduler.schedule(m_duration, resumeOnce);
        // The callback may run after this awaiter is gone, so it holds nothing of it.
        m_registration = m_token.onCancel(
            [scheduler = &m_scheduler, resumeOnce] { scheduler->post(resumeOnce); });
    }

    void await_resume()
    {
        m_registration.reset();
        m_timer.cancel();
        // Checked whichever side resumed the sleep, so a token cancelled just as the timer fired
        // still throws.
        m_token.throwIfCancelled();
    }

private:
    Scheduler &m_scheduler;
    std::chrono::nanoseconds m_duration;
    CancellationToken m_token;
    ScheduledTimer m_timer;
    CancellationRegistration m_registration;
};
}

QCoro::Task<void> Scheduler::sleep(std::chrono::nanoseconds duration, CancellationToken token)
{
    token.throwIfCancelled();
    co_await SleepAwaiter(*this, duration, token);
}
