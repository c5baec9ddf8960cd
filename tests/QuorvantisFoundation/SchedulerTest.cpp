// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisFoundation/SharedTask.h>
#include <QuorvantisFoundation/SystemScheduler.h>

#include <tests/support/EventLoop.h>
#include <tests/support/FakeScheduler.h>

#include <QElapsedTimer>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

TEST(FakeScheduler, LongSleepCompletesOnVirtualTime)
{
    FakeScheduler scheduler;
    const auto start = scheduler.clock().now();
    QElapsedTimer real;
    real.start();

    SharedTask<void> sleeping(scheduler.sleep(120s));
    scheduler.advance(119s);
    EXPECT_FALSE(sleeping.isFinished());
    scheduler.advance(1s);
    EXPECT_TRUE(runUntil([&] { return sleeping.isFinished(); }));
    EXPECT_EQ(scheduler.clock().now() - start, 120s);
    EXPECT_LT(real.elapsed(), 5000);
}

TEST(FakeScheduler, CancelledSleepThrowsAndLeavesNoTimer)
{
    FakeScheduler scheduler;
    CancellationSource source;
    SharedTask<void> sleeping(scheduler.sleep(10s, source.token()));
    source.cancel();
    scheduler.runPending();
    EXPECT_THROW(waitFor(sleeping.future()), CancellationError);
    EXPECT_EQ(scheduler.pendingTimers(), 0u);

    SharedTask<void> alreadyCancelled(scheduler.sleep(1s, source.token()));
    EXPECT_THROW(waitFor(alreadyCancelled.future()), CancellationError);
}

TEST(FakeScheduler, TimersFireInTimeOrderAndRepeatUntilDropped)
{
    FakeScheduler scheduler;
    std::vector<QString> fired;
    auto late = scheduler.schedule(300ms, [&] { fired.push_back(QStringLiteral("late")); });
    auto early = scheduler.schedule(100ms, [&] { fired.push_back(QStringLiteral("early")); });
    int ticks = 0;
    auto repeating = scheduler.scheduleRepeating(150ms, [&] { ++ticks; });

    scheduler.advance(1s);
    EXPECT_EQ(fired, (std::vector<QString>{QStringLiteral("early"), QStringLiteral("late")}));
    EXPECT_EQ(ticks, 6);
    repeating.cancel();
    scheduler.advance(1s);
    EXPECT_EQ(ticks, 6);
}

TEST(FakeScheduler, DeadlineFollowsTheClock)
{
    FakeScheduler scheduler;
    const Deadline deadline = scheduler.deadline(2s);
    EXPECT_FALSE(deadline.hasExpired());
    scheduler.advance(1500ms);
    EXPECT_EQ(deadline.remaining(), 500ms);
    scheduler.advance(1s);
    EXPECT_TRUE(deadline.hasExpired());
    EXPECT_EQ(deadline.remaining(), 0ns);
}

TEST(SystemScheduler, SleepsAndPostsOnTheEventLoop)
{
    QObject context;
    SystemScheduler scheduler(&context);
    bool posted = false;
    scheduler.post([&posted] { posted = true; });
    EXPECT_FALSE(posted);

    const auto before = scheduler.clock().now();
    SharedTask<void> sleeping(scheduler.sleep(20ms));
    EXPECT_TRUE(runUntil([&] { return sleeping.isFinished(); }));
    EXPECT_GE(scheduler.clock().now() - before, 20ms);
    EXPECT_TRUE(posted);

    bool fired = false;
    auto dropped = scheduler.schedule(1ms, [&fired] { fired = true; });
    dropped.cancel();
    runUntil([] { return false; }, 20ms);
    EXPECT_FALSE(fired);
}

}
