// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/ChangeNotice.h>

#include <qcorotask.h>

#include <atomic>
#include <memory>

class Scheduler;

// Wakes a stream's sender, keeping only the newest wake-up: any number of wake() calls while the
// sender is busy give it one more pass. wake() and stop() may be called from any thread; the
// sender waits in next() on the scheduler's thread. Made with std::make_shared.
class HostedSenderSignal : public std::enable_shared_from_this<HostedSenderSignal> {
public:
    explicit HostedSenderSignal(Scheduler &scheduler) : m_scheduler(scheduler) {}

    void wake();
    // Ends the sender: its next() gives false from now on.
    void stop();
    bool isStopped() const { return m_stopped.load(); }

    // True once a wake-up is pending (taking it), false once stopped.
    QCoro::Task<bool> next();

private:
    void post();

    Scheduler &m_scheduler;
    std::atomic<bool> m_wakePending{false};
    std::atomic<bool> m_stopped{false};
    ChangeNotice m_woken;   // the scheduler's thread only
};
