// SPDX-License-Identifier: GPL-3.0-or-later
#include "SerialQueue.h"

#include "ThreadPriority.h"

#include <pthread.h>

// Hands closures to one worker thread through a deque guarded by a mutex. dispatch() appends and
// wakes the worker, and run() takes the front item and executes it. The destructor sets the stop
// flag under the same mutex and joins.
SerialQueue::SerialQueue(QString name, Priority priority)
    : m_name(std::move(name))
    , m_priority(priority)
    , m_thread([this] { run(); })
{
}

SerialQueue::~SerialQueue()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

bool SerialQueue::isCurrent() const
{
    return std::this_thread::get_id() == m_thread.get_id();
}

void SerialQueue::dispatch(std::function<void()> work)
{
    {
        const std::lock_guard lock(m_mutex);
        m_work.push_back(std::move(work));
    }
    m_wake.notify_one();
}

void SerialQueue::run()
{
    // Thread names are limited to 15 bytes; the tail of a dotted label is the telling part.
    pthread_setname_np(pthread_self(), m_name.right(15).toUtf8().constData());
    if (m_priority == Priority::Utility)
        lowerCurrentThreadToUtility();
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_work.empty(); });
            // A stop request alone does not end the loop: work still queued is run first, one item
            // per turn.
            if (m_work.empty())
                return;
            work = std::move(m_work.front());
            m_work.pop_front();
        }
        // Runs with the mutex released, so the work may itself call dispatch().
        work();
    }
}
