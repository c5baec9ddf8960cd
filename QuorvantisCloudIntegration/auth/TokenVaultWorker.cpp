// SPDX-License-Identifier: GPL-3.0-or-later
#include "TokenVaultWorker.h"

#include <condition_variable>
#include <deque>
#include <mutex>

#include <pthread.h>

// Shared by the worker and its thread, which may outlive the worker.
struct TokenVaultWorker::Queue {
    struct Job {
        std::function<void()> run;
        // Settles the job's future as cancelled, also while it runs.
        std::function<void()> abandon;
    };

    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable ended;
    std::deque<Job> work;
    // The abandon() of the job the thread runs now, if any.
    std::function<void()> abandonRunning;
    bool stopping = false;
    bool finished = false;

    static void run(const std::shared_ptr<Queue> &queue)
    {
        pthread_setname_np(pthread_self(), "token-vault");
        for (;;) {
            Job next;
            {
                std::unique_lock lock(queue->mutex);
                queue->wake.wait(lock, [&] { return queue->stopping || !queue->work.empty(); });
                if (queue->stopping)
                    break;
                next = std::move(queue->work.front());
                queue->work.pop_front();
                queue->abandonRunning = next.abandon;
            }
            next.run();
            const std::lock_guard lock(queue->mutex);
            queue->abandonRunning = nullptr;
        }
        const std::lock_guard lock(queue->mutex);
        queue->finished = true;
        queue->ended.notify_all();
    }
};

TokenVaultWorker::TokenVaultWorker(std::shared_ptr<CloudTokenStoring> vault, std::chrono::milliseconds stopPatience)
    : m_vault(std::move(vault))
    , m_stopPatience(stopPatience)
    , m_queue(std::make_shared<Queue>())
    , m_thread([queue = m_queue] { Queue::run(queue); })
{
}

TokenVaultWorker::~TokenVaultWorker()
{
    stop();
}

void TokenVaultWorker::stop()
{
    if (!m_thread.joinable())
        return;
    std::deque<Queue::Job> dropped;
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
    std::function<void()> abandonRunning;
    {
        std::unique_lock lock(m_queue->mutex);
        finished = m_queue->ended.wait_for(lock, m_stopPatience, [this] { return m_queue->finished; });
        if (!finished)
            abandonRunning = m_queue->abandonRunning;
    }
    if (finished) {
        m_thread.join();
        return;
    }
    // The call never ended: its awaiter is told now, whatever the call gives later.
    if (abandonRunning)
        abandonRunning();
    m_thread.detach();
}

void TokenVaultWorker::dispatch(std::function<void()> work, std::function<void()> abandon)
{
    Queue::Job job{std::move(work), std::move(abandon)};
    {
        const std::lock_guard lock(m_queue->mutex);
        if (m_queue->stopping)
            // Let go of unrun, outside the lock: its future ends with CancellationError.
            return;
        m_queue->work.push_back(std::move(job));
    }
    m_queue->wake.notify_one();
}
