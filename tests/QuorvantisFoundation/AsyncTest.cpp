// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisFoundation/BlockingPool.h>
#include <QuorvantisFoundation/Cancellation.h>
#include <QuorvantisFoundation/DeferredLauncher.h>
#include <QuorvantisFoundation/MainThread.h>
#include <QuorvantisFoundation/SerialQueue.h>
#include <QuorvantisFoundation/SharedTask.h>
#include <QuorvantisFoundation/UserFacingError.h>

#include <tests/support/EventLoop.h>

#include <QTimer>
#include <qcorotimer.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;

namespace {

class BoomError : public UserFacingError {
public:
    BoomError() : UserFacingError(QStringLiteral("Boom."), QStringLiteral("boom")) {}
};

QCoro::Task<int> afterOneTurn(int value)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(0);
    co_await qCoro(timer).waitForTimeout();
    co_return value;
}

TEST(Cancellation, CancelReachesTokensAndCallbacksOnce)
{
    CancellationSource source;
    const CancellationToken token = source.token();
    int calls = 0;
    const auto registration = token.onCancel([&calls] { ++calls; });

    EXPECT_NO_THROW(token.throwIfCancelled());
    source.cancel();
    source.cancel();
    EXPECT_TRUE(token.isCancelled());
    EXPECT_THROW(token.throwIfCancelled(), CancellationError);
    EXPECT_EQ(calls, 1);
}

TEST(Cancellation, DroppedRegistrationIsNotCalledAndLateOneRunsAtOnce)
{
    CancellationSource source;
    int calls = 0;
    {
        const auto dropped = source.token().onCancel([&calls] { ++calls; });
    }
    source.cancel();
    EXPECT_EQ(calls, 0);

    const auto late = source.token().onCancel([&calls] { ++calls; });
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(CancellationToken().isCancelled());
}

TEST(DeferredLauncher, BodyRunsOnALaterTurnNotDuringLaunch)
{
    QObject context;
    bool ran = false;
    auto launched = launch(&context, [&ran]() -> QCoro::Task<int> {
        ran = true;
        co_return 7;
    });
    EXPECT_FALSE(ran);
    EXPECT_EQ(waitFor(launched.future()), 7);
    EXPECT_TRUE(ran);
}

TEST(DeferredLauncher, NothingRunsWhenTheContextIsGoneFirst)
{
    bool ran = false;
    auto context = std::make_unique<QObject>();
    auto launched = launch(context.get(), [&ran]() -> QCoro::Task<void> {
        ran = true;
        co_return;
    });
    context.reset();
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
    EXPECT_THROW(waitFor(launched.future()), CancellationError);
}

TEST(SharedTask, TwoAwaitersShareOneExecutionAndItsResult)
{
    int executions = 0;
    SharedTask<int> shared([&executions]() -> QCoro::Task<int> {
        ++executions;
        co_return co_await afterOneTurn(42);
    }());
    auto awaiter = [](SharedTask<int> task) -> QCoro::Task<int> { co_return co_await task; };
    SharedTask<int> first(awaiter(shared));
    SharedTask<int> second(awaiter(shared));

    EXPECT_EQ(waitFor(first.future()), 42);
    EXPECT_EQ(waitFor(second.future()), 42);
    EXPECT_EQ(executions, 1);
}

TEST(SharedTask, EveryAwaiterSeesTheSameError)
{
    SharedTask<int> shared([]() -> QCoro::Task<int> {
        co_await afterOneTurn(0);
        throw BoomError();
    }());
    auto awaiter = [](SharedTask<int> task) -> QCoro::Task<QString> {
        try {
            co_await task;
        } catch (const UserFacingError &error) {
            co_return error.code();
        }
        co_return QString();
    };
    SharedTask<QString> first(awaiter(shared));
    SharedTask<QString> second(awaiter(shared));
    EXPECT_EQ(waitFor(first.future()), QStringLiteral("boom"));
    EXPECT_EQ(waitFor(second.future()), QStringLiteral("boom"));
}

TEST(SerialQueue, RunsWorkInOrderOnItsOwnThread)
{
    SerialQueue queue(QStringLiteral("com.tavro.quorvantis.test-queue"));
    std::vector<int> order;
    std::atomic<bool> onQueueThread = true;
    for (int i = 0; i < 100; ++i) {
        queue.dispatch([&, i] {
            onQueueThread = onQueueThread && queue.isCurrent();
            order.push_back(i);
        });
    }
    const QFuture<int> size = queue.perform([&order] { return int(order.size()); });
    EXPECT_EQ(waitFor(size), 100);
    EXPECT_TRUE(onQueueThread);
    EXPECT_FALSE(queue.isCurrent());
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(order[std::size_t(i)], i);
}

TEST(BlockingPool, ResultsAndErrorsComeBackUnchanged)
{
    BlockingPool pool(QStringLiteral("quorvantis.test-pool"));
    const auto mainThread = std::this_thread::get_id();
    const QFuture<bool> offMain = pool.run([mainThread] { return std::this_thread::get_id() != mainThread; });
    EXPECT_TRUE(waitFor(offMain));

    const QFuture<void> failing = pool.run([] { throw BoomError(); });
    EXPECT_THROW(waitFor(failing), BoomError);

    auto awaiting = [&pool]() -> QCoro::Task<int> { co_return co_await pool.run([] { return 5; }); };
    EXPECT_EQ(waitFor(SharedTask<int>(awaiting()).future()), 5);
}

TEST(MainThread, PostedWorkRunsLaterAndIsDroppedWithItsReceiver)
{
    QObject kept;
    auto dropped = std::make_unique<QObject>();
    int keptRuns = 0, droppedRuns = 0;
    std::thread([&] {
        postToMainThread(&kept, [&keptRuns] { ++keptRuns; });
        postToMainThread(dropped.get(), [&droppedRuns] { ++droppedRuns; });
    }).join();
    EXPECT_EQ(keptRuns, 0);
    dropped.reset();
    EXPECT_TRUE(runUntil([&keptRuns] { return keptRuns == 1; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(droppedRuns, 0);
}

}
