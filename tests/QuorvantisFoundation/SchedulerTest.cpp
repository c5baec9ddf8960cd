// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisFoundation/SharedTask.h>
#include <QuorvantisFoundation/SystemScheduler.h>

#include <tests/support/EventLoop.h>
#include <tests/support/FakeScheduler.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <map>

using namespace std::chrono_literals;

namespace {

// Checks two schedulers that share one interface: one whose clock moves only when a test advances
// it, and one that waits on the Qt event loop. With the first, a test schedules work, advances the
// clock and checks what came due, so long waits cost almost no real time. With the second, the
// loop must be run for anything to fire, and the clock can be replaced to separate the wake-up
// from the decision that a wait is over. Two helpers read /proc/self to see the timers the kernel
// holds and the descriptors left open.
TEST(FakeScheduler, LongSleepCompletesOnVirtualTime)
{
    FakeScheduler scheduler;
    const auto start = scheduler.clock().now();
    QElapsedTimer real;
    real.start();

    SharedTask<void> sleeping(scheduler.sleep(120s));
    // One second short of the 120 s, so the sleep must still be pending; the next advance lands
    // exactly on the due time, which counts as reached.
    scheduler.advance(119s);
    EXPECT_FALSE(sleeping.isFinished());
    scheduler.advance(1s);
    EXPECT_TRUE(runUntil([&] { return sleeping.isFinished(); }));
    EXPECT_EQ(scheduler.clock().now() - start, 120s);
    // Real time is bounded too: a sleep that really waited would take 120,000 ms.
    EXPECT_LT(real.elapsed(), 5000);
}

TEST(FakeScheduler, CancelledSleepThrowsAndLeavesNoTimer)
{
    FakeScheduler scheduler;
    CancellationSource source;
    SharedTask<void> sleeping(scheduler.sleep(10s, source.token()));
    source.cancel();
    // The clock is never advanced here, so the sleep ends through cancellation alone and not by
    // falling due.
    scheduler.runPending();
    EXPECT_THROW(waitFor(sleeping.future()), CancellationError);
    EXPECT_EQ(scheduler.pendingTimers(), 0u);

    // The token is already cancelled when this sleep starts; it has to throw as well, again
    // without any advance.
    SharedTask<void> alreadyCancelled(scheduler.sleep(1s, source.token()));
    EXPECT_THROW(waitFor(alreadyCancelled.future()), CancellationError);
}

TEST(FakeScheduler, TimersFireInTimeOrderAndRepeatUntilDropped)
{
    FakeScheduler scheduler;
    std::vector<QString> fired;
    // Scheduled before the shorter wait, so firing in the order of scheduling would fail the check
    // below.
    auto late = scheduler.schedule(300ms, [&] { fired.push_back(QStringLiteral("late")); });
    auto early = scheduler.schedule(100ms, [&] { fired.push_back(QStringLiteral("early")); });
    int ticks = 0;
    auto repeating = scheduler.scheduleRepeating(150ms, [&] { ++ticks; });

    scheduler.advance(1s);
    EXPECT_EQ(fired, (std::vector<QString>{QStringLiteral("early"), QStringLiteral("late")}));
    // Ticks fall at 150, 300, 450, 600, 750 and 900 ms. The seventh would be due at 1050 ms,
    // inside the second advance, so the cancellation is what keeps the count at 6.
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
    // The clock stands at 2.5 s, half a second past the deadline, and the remainder stops at zero
    // instead of turning negative.
    EXPECT_EQ(deadline.remaining(), 0ns);
}

TEST(SystemScheduler, SleepsAndPostsOnTheEventLoop)
{
    QObject context;
    SystemScheduler scheduler(&context);
    bool posted = false;
    scheduler.post([&posted] { posted = true; });
    // Posting must not run the function inline; it runs once the loop turns, which happens during
    // the sleep below.
    EXPECT_FALSE(posted);

    const auto before = scheduler.clock().now();
    SharedTask<void> sleeping(scheduler.sleep(20ms));
    EXPECT_TRUE(runUntil([&] { return sleeping.isFinished(); }));
    EXPECT_GE(scheduler.clock().now() - before, 20ms);
    EXPECT_TRUE(posted);

    bool fired = false;
    auto dropped = scheduler.schedule(1ms, [&fired] { fired = true; });
    dropped.cancel();
    // The condition is never true, so this simply runs the loop for 20 ms, long enough for the 1
    // ms timer to have fired had it survived.
    runUntil([] { return false; }, 20ms);
    EXPECT_FALSE(fired);
}

// The timer descriptors of the process on the boot clock (clockid 7) with the seconds each is
// armed for, read from /proc/self/fdinfo (only timer descriptors show a clock there).
std::map<int, double> bootClockTimers()
{
    std::map<int, double> timers;
    for (const QString &descriptor : QDir(QStringLiteral("/proc/self/fdinfo")).entryList(QDir::Files)) {
        QFile info(QStringLiteral("/proc/self/fdinfo/") + descriptor);
        // A descriptor can be gone between the listing and the opening, so one that cannot be
        // opened is skipped.
        if (!info.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromLatin1(info.readAll());
        if (!text.contains(QRegularExpression(QStringLiteral("(^|\\n)clockid:\\s*7\\n"))))
            continue;
        // The pair is seconds and nanoseconds: (299, 500000000) gives 299.5.
        const QRegularExpressionMatch value =
            QRegularExpression(QStringLiteral("it_value: \\((\\d+), (\\d+)\\)")).match(text);
        if (value.hasMatch())
            timers[descriptor.toInt()] = value.captured(1).toDouble() + value.captured(2).toDouble() / 1e9;
    }
    return timers;
}

int openDescriptors()
{
    // The entries are links, many of them to sockets, pipes or kernel objects with no path, which
    // QDir lists only with the System filter.
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::System | QDir::NoDotAndDotDot).size());
}

TEST(SystemScheduler, ArmsItsWaitsOnTheBootClockForTheirWholeLength)
{
    QObject context;
    SystemScheduler scheduler(&context);
    auto soon = scheduler.schedule(300s, [] {});
    std::map<int, double> armed = bootClockTimers();
    // The kernel reports the time left, which is already running down, so a range is accepted: up
    // to 5 s may pass between arming and reading.
    ASSERT_EQ(std::count_if(armed.begin(), armed.end(), [](const auto &timer) { return timer.second > 295 && timer.second <= 300; }), 1);

    // Thirty days in one arming: no stepping.
    QObject longContext;
    SystemScheduler longScheduler(&longContext);
    auto late = longScheduler.schedule(std::chrono::days(30), [] {});
    armed = bootClockTimers();
    // Thirty days are 2,592,000 s. The threshold leaves 1000 s of slack and shuts out the 300 s
    // timer, which is still armed.
    EXPECT_EQ(std::count_if(armed.begin(), armed.end(), [](const auto &timer) { return timer.second > 2'591'000; }), 1);
}

TEST(SystemScheduler, AWaitEndsOnlyWhenItsClockSaysSo)
{
    QObject context;
    FakeClock clock;
    // The scheduler judges due times by this clock, while its wake-ups still come in real time.
    SystemScheduler scheduler(&context, clock);
    bool fired = false;
    auto timer = scheduler.schedule(10ms, [&fired] { fired = true; });
    // The descriptor fires after 10 ms of real time, but the clock has not moved: armed again.
    EXPECT_FALSE(runUntil([&fired] { return fired; }, 60ms));
    clock.set(clock.now() + 10ms);
    EXPECT_TRUE(runUntil([&fired] { return fired; }));
}

TEST(SystemScheduler, WaitsFireInTheOrderTheyFallDueAndRepeatUntilDropped)
{
    QObject context;
    SystemScheduler scheduler(&context);
    std::vector<QString> fired;
    // The longest wait is scheduled first, so the expected order cannot come from the order of
    // scheduling.
    auto later = scheduler.schedule(10ms, [&] { fired.push_back(QStringLiteral("10 ms")); });
    // A negative delay is zero: these two fall due as they were scheduled.
    auto past = scheduler.schedule(-5ms, [&] { fired.push_back(QStringLiteral("-5 ms")); });
    auto now = scheduler.schedule(0ms, [&] { fired.push_back(QStringLiteral("0")); });
    EXPECT_TRUE(fired.empty()) << "nothing runs before a later turn";
    EXPECT_TRUE(runUntil([&] { return fired.size() == 3; }));
    EXPECT_EQ(fired, (std::vector<QString> { QStringLiteral("-5 ms"), QStringLiteral("0"), QStringLiteral("10 ms") }));

    int ticks = 0;
    auto repeating = scheduler.scheduleRepeating(5ms, [&ticks] { ++ticks; });
    EXPECT_TRUE(runUntil([&ticks] { return ticks == 3; }));
    repeating.cancel();
    // Room for six more periods of 5 ms, in which a repetition that outlived its cancellation
    // would show.
    runUntil([] { return false; }, 30ms);
    EXPECT_EQ(ticks, 3);
}

TEST(SystemScheduler, CancelledWaitsLeaveNoDescriptorBehind)
{
    QObject context;
    SystemScheduler scheduler(&context);
    // Kept for the whole test, so that a descriptor the scheduler needs for a pending wait is
    // already in the first count.
    auto first = scheduler.schedule(1h, [] {});
    const int before = openDescriptors();
    for (int wait = 0; wait < 1000; ++wait)
        scheduler.schedule(std::chrono::minutes(wait + 1), [] {}).cancel();
    // Here the handles are destroyed instead of cancelled by hand; dropping one has to end its
    // wait just the same.
    std::vector<ScheduledTimer> held;
    for (int wait = 0; wait < 1000; ++wait)
        held.push_back(scheduler.schedule(std::chrono::minutes(wait + 1), [] {}));
    held.clear();
    // No event loop runs in this test, so objects released with deleteLater would linger and
    // distort the count unless their deletion is delivered here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(openDescriptors(), before);
}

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
