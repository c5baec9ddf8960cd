// SPDX-License-Identifier: GPL-3.0-or-later
#include "BlockingPool.h"

#include "ThreadPriority.h"

BlockingPool::BlockingPool(const QString &name, int maxThreads, Priority priority)
    : m_priority(priority)
{
    m_pool.setObjectName(name);
    m_pool.setMaxThreadCount(maxThreads);
    if (priority == Priority::Utility)
        m_pool.setThreadPriority(QThread::LowPriority);
}

void BlockingPool::start(std::function<void()> work)
{
    if (m_priority == Priority::Normal) {
        m_pool.start(std::move(work));
        return;
    }
    // Qt's low priority changes nothing under Linux's default scheduling policy; the thread's nice
    // value does.
    m_pool.start([work = std::move(work)] {
        lowerCurrentThreadToUtility();
        work();
    });
}
