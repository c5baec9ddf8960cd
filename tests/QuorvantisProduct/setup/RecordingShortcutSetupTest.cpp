// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisProduct/setup/RecordingShortcutSetup.h>

#include <tests/support/FakeScheduler.h>

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using Availability = RecordingShortcutSetup::Availability;
using Check = RecordingShortcutSetup::Check;

namespace RecordingShortcutSetupTest {
// A setup whose check waits its 12 seconds on virtual time.
struct Timed {
    // Declared before `setup`, which is built from it, and so also destroyed after it.
    FakeScheduler scheduler;
    std::shared_ptr<RecordingShortcutSetup> setup = RecordingShortcutSetup::withDefaultWait(scheduler);

    // Defaults to configured because a check opens only while the shortcut is configured or ready.
    explicit Timed(Availability availability = Availability::configured) { setup->setAvailability(availability); }

    // Starts what was launched on this turn, then moves virtual time on.
    void advance(std::chrono::nanoseconds duration)
    {
        // Has to come first: the wait arms its timer only once its task has started. If the clock
        // moved before that, the twelve seconds would be counted from a later moment.
        QCoreApplication::sendPostedEvents();
        scheduler.advance(duration);
    }
};
}

using namespace RecordingShortcutSetupTest;

// Availability picks both texts. In the configured rows the verified flag changes the label from
// the test prompt to "Shortcut detected" but leaves the explanation as it is.
TEST(RecordingShortcutSetup, EachAvailabilityHasItsLabelAndExplanation)
{
    const QString test = u"Test the shortcut to check that it reaches Quorvantis on this keyboard."_s;
    const struct {
        Availability availability;
        bool verified;
        QString label;
        QString explanation;
    } rows[] = {
        {Availability::off, false, u"Off"_s, u"Enable a shortcut to start and stop recording from any app."_s},
        {Availability::chooseShortcut, false, u"Choose a shortcut"_s, u"Record a key combination or choose F5."_s},
        {Availability::configured, false, u"Configured — test shortcut"_s, test},
        {Availability::configured, true, u"Shortcut detected"_s, test},
        {Availability::ready, true, u"Ready"_s, u"Tap once to start. Tap again to stop."_s},
        {Availability::permissionRequired, false, u"Accessibility access needed"_s,
            u"Turn on your desktop's accessibility support, then return here."_s},
        {Availability::unavailable, false, u"Shortcut unavailable"_s,
            u"Your desktop could not activate this shortcut. Choose another key combination or check Accessibility access."_s},
        {Availability::interrupted, false, u"Shortcut interrupted"_s,
            u"Your desktop interrupted this shortcut. Return to Quorvantis to retry, or choose another key combination."_s},
    };
    for (const auto &row : rows) {
        // The constructor needs a wait, but no check is opened here, so this one that returns at
        // once has no part in the result.
        RecordingShortcutSetup setup([](CancellationToken) -> QCoro::Task<void> { co_return; });
        setup.setAvailability(row.availability);
        setup.setGestureVerified(row.verified);
        EXPECT_EQ(setup.statusLabel(), row.label);
        EXPECT_EQ(setup.explanation(), row.explanation) << row.label.toStdString();
    }
}

TEST(RecordingShortcutSetup, ACheckOpensOnlyWhileTheShortcutIsConfiguredOrReady)
{
    for (const Availability availability : {Availability::off, Availability::chooseShortcut,
             Availability::permissionRequired, Availability::unavailable, Availability::interrupted}) {
        Timed timed(availability);
        timed.setup->beginCheck();
        EXPECT_EQ(timed.setup->check(), Check::closed) << int(availability);
        EXPECT_FALSE(timed.setup->hasTimeout());
        // A refused `beginCheck()` leaves no trace: no time-out is armed and the generation does
        // not move.
        EXPECT_EQ(timed.setup->diagnosticGeneration(), 0u);
    }
    for (const Availability availability : {Availability::configured, Availability::ready}) {
        Timed timed(availability);
        timed.setup->beginCheck();
        EXPECT_EQ(timed.setup->check(), Check::listening) << int(availability);
        EXPECT_TRUE(timed.setup->isChecking());
    }
}

TEST(RecordingShortcutSetup, NoGestureWithinTwelveSecondsIsNotDetectedAndALateOneIsStillReceived)
{
    Timed timed;
    timed.setup->beginCheck();
    // Stops at 11.999 s, so the next millisecond lands exactly on the limit and pins it from both
    // sides.
    timed.advance(12s - 1ms);
    EXPECT_EQ(timed.setup->check(), Check::listening);
    timed.advance(1ms);
    EXPECT_EQ(timed.setup->check(), Check::notDetected);
    EXPECT_FALSE(timed.setup->hasTimeout());

    // notDetected still counts as an open check: the gesture is taken and moves it to received.
    // With a closed check the same call returns false.
    EXPECT_TRUE(timed.setup->receivedGesture()) << "an open check takes the gesture";
    EXPECT_EQ(timed.setup->check(), Check::received);
    EXPECT_TRUE(timed.setup->gestureVerified());
}

TEST(RecordingShortcutSetup, AGestureBeforeTheEndIsReceivedAndTheTimeOutNeverFires)
{
    Timed timed;
    int announced = 0;
    QObject::connect(timed.setup.get(), &RecordingShortcutSetup::changed, [&] { ++announced; });
    timed.setup->beginCheck();
    timed.advance(5s);
    EXPECT_TRUE(timed.setup->receivedGesture());
    EXPECT_EQ(timed.setup->check(), Check::received);
    EXPECT_GT(announced, 0);
    // Lets the cancelled wait wind up, so that its timer is gone before the timers are counted.
    timed.scheduler.runPending();
    EXPECT_EQ(timed.scheduler.pendingTimers(), 0u) << "the wait was cancelled";

    // Takes the clock to 25 s, well past the 12 s at which the check would have timed out.
    timed.advance(20s);
    EXPECT_EQ(timed.setup->check(), Check::received);
    EXPECT_TRUE(timed.setup->receivedGesture()) << "a received check takes later gestures too";
}

TEST(RecordingShortcutSetup, AReopenedCheckGetsItsOwnTwelveSeconds)
{
    Timed timed;
    timed.setup->beginCheck();
    timed.advance(8s);
    timed.setup->finishCheck();
    timed.setup->beginCheck();
    // Opening raises the generation as well: the first begin makes it 1, the finish 2 and the
    // second begin 3.
    EXPECT_EQ(timed.setup->diagnosticGeneration(), 3u) << "each finishCheck raises the generation by one";

    // The clock is now at 8 + 4 = 12 s, when the first check would have ended. The second was
    // opened at 8 s and so runs until 20 s.
    timed.advance(4s);
    EXPECT_EQ(timed.setup->check(), Check::listening) << "the first check's time-out changes nothing";
    // Reaches 19.999 s, one millisecond before the second check's own end.
    timed.advance(8s - 1ms);
    EXPECT_EQ(timed.setup->check(), Check::listening);
    timed.advance(1ms);
    EXPECT_EQ(timed.setup->check(), Check::notDetected);
}

// Even a wait that returns at once cannot end the check inside `beginCheck()`, because its result
// arrives only when posted events are delivered. Callers therefore see listening first.
TEST(RecordingShortcutSetup, AnImmediateWaitEndsTheCheckOnTheNextTurn)
{
    RecordingShortcutSetup setup([](CancellationToken) -> QCoro::Task<void> { co_return; });
    setup.setAvailability(Availability::ready);
    setup.beginCheck();
    EXPECT_EQ(setup.check(), Check::listening);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(setup.check(), Check::notDetected);
}

TEST(RecordingShortcutSetup, AGestureWithNoCheckVerifiesTheShortcutAndIsLeftToTheCaller)
{
    Timed timed;
    EXPECT_EQ(timed.setup->statusLabel(), u"Configured — test shortcut"_s);
    // False tells the caller that no check took the gesture, so it is theirs to act on. The
    // shortcut is marked as verified all the same, which changes the label below.
    EXPECT_FALSE(timed.setup->receivedGesture());
    EXPECT_TRUE(timed.setup->gestureVerified());
    EXPECT_EQ(timed.setup->check(), Check::closed);
    EXPECT_EQ(timed.setup->statusLabel(), u"Shortcut detected"_s);
}

TEST(RecordingShortcutSetup, FinishingClosesTheCheckInANewGeneration)
{
    Timed timed;
    // The count goes up even with nothing to close. After this 1, the begin makes 2 and the second
    // finish 3.
    timed.setup->finishCheck();
    EXPECT_EQ(timed.setup->diagnosticGeneration(), 1u) << "also with no check open";
    timed.setup->beginCheck();
    timed.advance(1s);
    timed.setup->finishCheck();
    EXPECT_EQ(timed.setup->diagnosticGeneration(), 3u);
    EXPECT_EQ(timed.setup->check(), Check::closed);
    EXPECT_FALSE(timed.setup->hasTimeout());
    // Runs past the closed check's twelve seconds to show that its time-out cannot turn closed
    // into notDetected.
    timed.advance(20s);
    EXPECT_EQ(timed.setup->check(), Check::closed);
}

TEST(RecordingShortcutSetup, ReleasingTheSetupCancelsItsTimeOut)
{
    Timed timed;
    timed.setup->beginCheck();
    timed.advance(1s);
    ASSERT_EQ(timed.scheduler.pendingTimers(), 1u);
    // Drops the setup while its wait is pending. The run that follows lets the cancellation take
    // the timer away.
    timed.setup.reset();
    timed.scheduler.runPending();
    EXPECT_EQ(timed.scheduler.pendingTimers(), 0u);
    // Moves past the old end, so a time-out that still reached for the released setup would show
    // up here.
    timed.scheduler.advance(20s);
}
