// SPDX-License-Identifier: GPL-3.0-or-later
#include "HostedSenderSignal.h"

#include <QuorvantisFoundation/Scheduler.h>
#include <QuorvantisFoundation/SharedTask.h>

// Folds wake-ups into one pending flag that next() takes, while post() merely announces a change
// on the scheduler's thread.
void HostedSenderSignal::wake()
{
    // Only the wake-up that finds none pending posts: a burst costs one post.
    if (!m_wakePending.exchange(true))
        post();
}

void HostedSenderSignal::stop()
{
    if (!m_stopped.exchange(true))
        post();
}

QCoro::Task<bool> HostedSenderSignal::next()
{
    while (!m_stopped.load()) {
        if (m_wakePending.exchange(false))
            co_return true;
        // A wake-up after the check is not lost: its announcement needs this same thread, which is
        // free only once the wait has begun.
        const SharedTask<void> woken(m_woken.next());
        co_await woken;
    }
    co_return false;
}

void HostedSenderSignal::post()
{
    m_scheduler.post([weak = weak_from_this()] {
        if (const auto signal = weak.lock())
            signal->m_woken.announce();
    });
}
