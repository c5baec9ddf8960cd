// SPDX-License-Identifier: GPL-3.0-or-later
#include "TokenVaultWorker.h"

#include <condition_variable>
#include <deque>
#include <mutex>

#include <pthread.h>

// Shared by the worker and its thread, which may outlive the worker.
struct TokenVaultWorker::Queue {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable ended;
    std::deque<std::function<void()>> work;
    bool stopping = false;
    bool finished = false;

    static void run(const std::shared_ptr<Queue> &queue)
    {
        pthread_setname_np(pthread_self(), "token-vault");
        for (;;) {
            std::function<void()> next;
            {
                std::unique_lock lock(queue->mutex);
                queue->wake.wait(lock, [&] { return queue->stopping || !queue->work.empty(); });
                if (queue->stopping)
                    break;
                next = std::move(queue->work.front());
                queue->work.pop_front();
            }
            next();
        }
        const std::lock_guard lock(queue->mutex);
        queue->finished = true;
        queue->ended.notify_all();
    }
};

TokenVaultWorker::TokenVaultWorker(std::shared_ptr<CloudTokenStoring> vault)
    : m_vault(std::move(vault))
    , m_queue(std::make_shared<Queue>())
    , m_thread([queue = m_queue] { Queue::run(queue); })
{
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
    // A call that waits on the keyring, its unlock prompt standing, ends now with a failure.
    m_vault->abandon();
    bool finished = false;
    {
        std::unique_lock lock(m_queue->mutex);
        finished = m_queue->ended.wait_for(lock, kStopPatience, [this] { return m_queue->finished; });
    }
    if (finished)
        m_thread.join();
    else
        m_thread.detach();
}

void TokenVaultWorker::dispatch(std::function<void()> work)
{
    {
        const std::lock_guard lock(m_queue->mutex);
        m_queue->work.push_back(std::move(work));
    }
    m_queue->wake.notify_one();
}
