// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisCloudIntegration/auth/TokenVaultWorker.h>

#include <QuorvantisFoundation/Cancellation.h>

#include <tests/support/EventLoop.h>
#include <tests/support/HeldBody.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace token_vault_worker_test {

using namespace std::chrono_literals;

// A vault whose load waits, as one behind a standing unlock prompt does, until it is abandoned.
class PromptingVault final : public CloudTokenStoring {
public:
    // Reports that it is waiting, then blocks until abandon is called, and ends by throwing. It
    // returns no record, so a test can recognise the interrupted call by its own exception.
    std::optional<QByteArray> load(const QString &) override
    {
        std::unique_lock lock(m_mutex);
        m_waiting = true;
        m_changed.notify_all();
        // The wait gives up the mutex, without which abandon could not set its flag. The predicate
        // also covers an abandon that came before the load.
        m_changed.wait(lock, [this] { return m_abandoned; });
        throw std::runtime_error("dismissed");
    }
    void save(const QByteArray &, const QString &) override {}
    void deleteItem(const QString &) override {}
    void abandon() override
    {
        const std::lock_guard lock(m_mutex);
        // The flag is not cleared again, so a later load on this vault would throw at once.
        m_abandoned = true;
        m_changed.notify_all();
    }

    // Gives up after five seconds and returns false, so a load that never starts fails the test
    // instead of hanging it.
    bool waitUntilWaiting()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 5s, [this] { return m_waiting; });
    }

private:
    std::mutex m_mutex;
    // Shared by both flags, hence notify_all: a woken thread checks its own flag and goes back to
    // waiting if the other one changed.
    std::condition_variable m_changed;
    bool m_waiting = false;
    bool m_abandoned = false;
};

// A vault whose load takes no notice of being abandoned, as libsecret at times does with a
// cancelled call: it returns only once the test lets it.
class UnheedingVault final : public CloudTokenStoring {
public:
    std::optional<QByteArray> load(const QString &) override
    {
        held.hold();
        // Marked just before the return, so the job that called load may still be running when the
        // test sees the mark.
        held.markReturned();
        return QByteArray("late");
    }
    void save(const QByteArray &, const QString &) override {}
    void deleteItem(const QString &) override {}

    HeldBody held;
};

TEST(TokenVaultWorkerTest, RunsEachJobWholeInOrderOffTheCallingThread)
{
    // These jobs do not call load, so the vault that would block them serves as a plain
    // placeholder.
    const auto vault = std::make_shared<PromptingVault>();
    TokenVaultWorker worker(vault);
    QList<int> order;
    std::set<std::thread::id> threads;
    std::mutex mutex;
    QList<QFuture<int>> jobs;
    // The job number is captured by value, since the loop moves on while the worker may not have
    // started the job.
    for (int job = 0; job < 3; ++job)
        jobs.append(worker.perform([&, job](CloudTokenStoring &) {
            const std::lock_guard lock(mutex);
            order.append(job);
            threads.insert(std::this_thread::get_id());
            // Thrown after the job is recorded: the error belongs to this job's future alone, and
            // job 2 must still run.
            if (job == 1)
                throw std::runtime_error("refused");
            return job * 10;
        }));
    EXPECT_EQ(waitFor(jobs[0]), 0);
    EXPECT_THROW(waitFor(jobs[1]), std::runtime_error);
    EXPECT_EQ(waitFor(jobs[2]), 20);
    // Read without the mutex, since the three futures have finished by now and no job writes any
    // more.
    EXPECT_EQ(order, (QList<int> {0, 1, 2}));
    EXPECT_EQ(threads.size(), 1u);
    EXPECT_FALSE(threads.contains(std::this_thread::get_id()));
}

TEST(TokenVaultWorkerTest, GoingAwayEndsTheCallWaitingOnTheUserAndDropsTheRest)
{
    const auto vault = std::make_shared<PromptingVault>();
    // Held in an optional so that the test can destroy the worker at a chosen moment and time it.
    std::optional<TokenVaultWorker> worker(std::in_place, vault);
    const QFuture<std::optional<QByteArray>> waiting =
        worker->perform([](CloudTokenStoring &store) { return store.load(QStringLiteral("authority")); });
    bool queuedRan = false;
    const QFuture<void> queued = worker->perform([&](CloudTokenStoring &) { queuedRan = true; });
    // Without this wait the worker could go away before the load began. The first job would then
    // be dropped from the queue as cancelled, and not end with the vault's own error.
    ASSERT_TRUE(vault->waitUntilWaiting());

    const auto before = std::chrono::steady_clock::now();
    worker.reset();
    // Abandoned, the vault's call ended and the thread was joined: no patience was spent.
    EXPECT_LT(std::chrono::steady_clock::now() - before, TokenVaultWorker::kStopPatience);
    // The interrupted call ends with the exception the vault threw, while the job that had not
    // started ends as cancelled.
    EXPECT_THROW(waitFor(waiting), std::runtime_error);
    EXPECT_THROW(waitFor(queued), CancellationError);
    EXPECT_FALSE(queuedRan);
}

TEST(TokenVaultWorkerTest, StoppingEndsTheCallWaitingOnTheUserAndRunsNoLaterJob)
{
    const auto vault = std::make_shared<PromptingVault>();
    TokenVaultWorker worker(vault);
    const QFuture<std::optional<QByteArray>> waiting =
        worker.perform([](CloudTokenStoring &store) { return store.load(QStringLiteral("authority")); });
    ASSERT_TRUE(vault->waitUntilWaiting());

    worker.stop();
    // Checked without waiting: stop returns only after the running call has ended.
    EXPECT_TRUE(waiting.isFinished()) << "the call ended before stop() returned";
    EXPECT_THROW(waitFor(waiting), std::runtime_error);
    bool laterRan = false;
    const QFuture<void> later = worker.perform([&](CloudTokenStoring &) { laterRan = true; });
    EXPECT_THROW(waitFor(later), CancellationError);
    EXPECT_FALSE(laterRan);
    // A second stop has nothing left to end and must simply return; the destructor then follows on
    // a stopped worker.
    worker.stop();
}

TEST(TokenVaultWorkerTest, ACallThatOutlastsThePatienceEndsItsAwaiterAsCancelled)
{
    const auto vault = std::make_shared<UnheedingVault>();
    // 50 ms replaces the default patience, as this test has to sit through all of it.
    std::optional<TokenVaultWorker> worker(std::in_place, vault, 50ms);
    // Held by the job alone: it expires once the job has run to its end and is let go.
    auto job = std::make_shared<int>(0);
    // The shared pointer is moved into the job below, so this weak pointer watches the job without
    // keeping it alive.
    const std::weak_ptr<int> jobAlive = job;
    const QFuture<std::optional<QByteArray>> waiting = worker->perform(
        [job = std::move(job)](CloudTokenStoring &store) { return store.load(QStringLiteral("authority")); });
    const QFuture<void> queued = worker->perform([](CloudTokenStoring &) {});
    // The load must have begun, or the job would be cancelled as a queued one and the patience not
    // tried.
    ASSERT_TRUE(runUntil([&] { return vault->held.hasBegun(); }));

    // Returns once the patience is spent, with the load still blocked. Both futures are settled as
    // cancelled by then.
    worker.reset();
    EXPECT_THROW(waitFor(waiting), CancellationError);
    EXPECT_THROW(waitFor(queued), CancellationError);

    // The detached call returns at last; its answer comes too late to change the outcome.
    ASSERT_TRUE(vault->held.releaseAndWaitUntilReturned());
    // The vault's mark comes before the job's end; only the expired pointer shows that the job has
    // finished and been let go.
    ASSERT_TRUE(runUntil([&] { return jobAlive.expired(); }));
    deliverPostedEvents();
    EXPECT_THROW(waitFor(waiting), CancellationError);
    // The late record must not be added to a future that has already been cancelled.
    EXPECT_EQ(waiting.resultCount(), 0);
}

} // namespace token_vault_worker_test
