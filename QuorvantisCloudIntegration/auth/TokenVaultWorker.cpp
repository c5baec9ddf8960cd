// SPDX-License-Identifier: GPL-3.0-or-later
#include "TokenVaultWorker.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <pthread.h>

// Shared by the worker and its thread, which may outlive the worker.
struct TokenVaultWorker::Queue {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> work;
    bool stopping = false;

    static void run(const std::shared_ptr<Queue> &queue)
    {
        pthread_setname_np(pthread_self(), "token-vault");
        for (;;) {
            std::function<void()> next;
            {
                std::unique_lock lock(queue->mutex);
                queue->wake.wait(lock, [&] { return queue->stopping || !queue->work.empty(); });
                if (queue->stopping)
                    return;
                next = std::move(queue->work.front());
                queue->work.pop_front();
            }
            next();
        }
    }
};

TokenVaultWorker::TokenVaultWorker(std::shared_ptr<CloudTokenStoring> vault)
    : m_vault(std::move(vault))
    , m_queue(std::make_shared<Queue>())
{
    std::thread([queue = m_queue] { Queue::run(queue); }).detach();
}

TokenVaultWorker::~TokenVaultWorker()
{
    std::deque<std::function<void()>> dropped;
    {
        const std::lock_guard lock(m_queue->mutex);
        m_queue->stopping = true;
        dropped.swap(m_queue->work);
    }
    m_queue->wake.notify_one();
    // Settled as cancelled here, outside the lock.
    dropped.clear();
}

void TokenVaultWorker::dispatch(std::function<void()> work)
{
    {
        const std::lock_guard lock(m_queue->mutex);
        m_queue->work.push_back(std::move(work));
    }
    m_queue->wake.notify_one();
}
