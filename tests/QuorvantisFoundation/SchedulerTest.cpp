// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisFoundation/SharedTask.h>
#include <QuorvantisFoundation/SystemScheduler.h>

#include <tests/support/EventLoop.h>
#include <tests/support/FakeScheduler.h>

#include <QElapsedTimer>
#include <QTimer>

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

// Waits longer than a Qt timer can hold are armed in steps and end on the scheduler's clock:
// the test plays each step's timeout itself and moves the clock, instead of waiting.
struct LongDelayCase {
    const char *name;
    std::chrono::nanoseconds delay;
};

class SystemSchedulerLongDelay : public testing::TestWithParam<LongDelayCase> {};

// Plays the timeout of the one armed step timer under `context`; returns the step it armed next
// (nothing when no timer is left).
std::optional<std::chrono::milliseconds> fireArmedStep(QObject &context)
{
    QTimer *timer = context.findChild<QTimer *>();
    if (!timer || !timer->isActive())
        return std::nullopt;
    QTimerEvent timeout(timer->timerId());
    QCoreApplication::sendEvent(timer, &timeout);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    timer = context.findChild<QTimer *>();
    if (!timer || !timer->isActive())
        return std::nullopt;
    return timer->intervalAsDuration();
}

TEST_P(SystemSchedulerLongDelay, ArmsStepsTheTimerCanHoldAndFiresOnlyWhenDue)
{
    QObject context;
    FakeClock clock;
    SystemScheduler scheduler(&context, clock);
    int fired = 0;
    auto timer = scheduler.schedule(GetParam().delay, [&fired] { ++fired; });

    QTimer *armed = context.findChild<QTimer *>();
    ASSERT_NE(armed, nullptr);
    EXPECT_TRUE(armed->isActive());
    EXPECT_EQ(armed->intervalAsDuration(), SystemScheduler::kLongestTimerStep);

    // A step ends early on the clock: the timer re-arms and nothing fires.
    EXPECT_EQ(fireArmedStep(context), SystemScheduler::kLongestTimerStep);
    clock.set(clock.now() + GetParam().delay - 90s);
    EXPECT_EQ(fireArmedStep(context), 90s);
    EXPECT_EQ(fired, 0);
    clock.set(clock.now() + 90s);
    EXPECT_EQ(fireArmedStep(context), std::nullopt);
    EXPECT_EQ(fired, 1);
}

const LongDelayCase kLongDelayCases[] = {
    {"thirtyDays", std::chrono::days(30)},
    {"sixtyDays", std::chrono::days(60)},
};
INSTANTIATE_TEST_SUITE_P(Foundation, SystemSchedulerLongDelay, testing::ValuesIn(kLongDelayCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(SystemScheduler, NegativeDelayFiresOnTheNextTurn)
{
    QObject context;
    SystemScheduler scheduler(&context);
    bool fired = false;
    auto timer = scheduler.schedule(-5s, [&fired] { fired = true; });
    EXPECT_FALSE(fired);
    EXPECT_TRUE(runUntil([&fired] { return fired; }));
}

}
