// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/Cancellation.h>
#include <QuorvantisFoundation/SharedTask.h>

#include <qcorotask.h>

// One background task of a stream (its connection, sender or deadline): the coroutine that runs
// it and the token it checks. cancel() may be called from any thread; start() and isRunning() on
// the scheduler's thread. A task cancelled before it started never runs.
class HostedSessionTask {
public:
    CancellationToken token() const { return m_cancellation.token(); }
    void cancel() { m_cancellation.cancel(); }
    bool isCancelled() const { return m_cancellation.isCancelled(); }

    // `work` was started with token().
    void start(QCoro::Task<void> work) { m_work = SharedTask<void>(std::move(work)); }
    bool isRunning() const { return m_work.isValid() && !m_work.isFinished(); }

private:
    CancellationSource m_cancellation;
    SharedTask<void> m_work;
};
