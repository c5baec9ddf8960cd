// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisLib/trigger/FnKeyMonitor.h>

#include <tests/QuorvantisLib/StandardStreamLines.h>
#include <tests/support/FakeHoldKeyEventSource.h>
#include <tests/support/FakeScheduler.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// Checks a hold-key monitor without a keyboard or a real clock. Key events enter through the
// current fake source; the monitor traces them to standard error at once but hands its callbacks
// to the fake scheduler, so the down and up counts change only when a test runs pending work or
// advances time. The same scheduler drives the periodic health check, which notices a disabled
// source. Most tests start the monitor first and discard the lines this prints, so that they
// compare only their own.
class FnKeyMonitorTest : public testing::Test {
protected:
    FnKeyMonitorTest()
    {
        ownedMonitor->setOnFnKeyDown([this] { ++downs; });
        ownedMonitor->setOnFnKeyUp([this] { ++ups; });
    }

    FnKeyMonitor &monitor() { return *ownedMonitor; }
    // Fetched anew for each use, because stopping the monitor leaves no source and a restart on a
    // disabled one replaces it.
    FakeHoldKeyEventSource &source()
    {
        EXPECT_NE(sources.current, nullptr);
        return *sources.current;
    }
    void startAndForgetLines()
    {
        ASSERT_TRUE(monitor().start());
        stderrLines.takeLines();
    }

    StandardErrorLines stderrLines;
    FakeScheduler scheduler;
    FakeHoldKeyEventSources sources;
    int downs = 0;
    int ups = 0;
    // Declared last because it is built from the scheduler and the sources and has to be destroyed
    // before them.
    std::unique_ptr<FnKeyMonitor> ownedMonitor =
        std::make_unique<FnKeyMonitor>(scheduler, sources.candidates({QStringLiteral("first"), QStringLiteral("second")}));
};

TEST_F(FnKeyMonitorTest, PressAndReleaseGiveOneDownAndOneUpOnALaterTurn)
{
    startAndForgetLines();

    source().press();
    // Still 0: the callback must not run inside the event handler, only on a later turn of the
    // scheduler.
    EXPECT_EQ(downs, 0);
    scheduler.runPending();
    EXPECT_EQ(downs, 1);
    source().release();
    scheduler.runPending();

    EXPECT_EQ(downs, 1);
    EXPECT_EQ(ups, 1);
    // fnIsDown is the state before the event is applied, so it is false in the press line and true
    // in the release line. The up callback has no line of its own.
    EXPECT_THAT(stderrLines.takeLines(),
                ElementsAre("[FnKeyMonitor] keyPress keyCode=105 fnPressed=true fnIsDown=false",
                            "[FnKeyMonitor] fn DOWN — starting recording",
                            "[FnKeyMonitor] keyRelease keyCode=105 fnPressed=false fnIsDown=true"));
}

TEST_F(FnKeyMonitorTest, RepeatsWhileDownAndStrayReleasesAreTracedButChangeNothing)
{
    startAndForgetLines();

    // A release with no press before it, followed by three presses and two releases: only the
    // first press and the release right after the last one change the state.
    source().release();
    source().press();
    source().press();
    source().press();
    source().release();
    source().release();
    scheduler.runPending();

    EXPECT_EQ(downs, 1);
    EXPECT_EQ(ups, 1);
    EXPECT_THAT(stderrLines.takeLines(),
                ElementsAre("[FnKeyMonitor] keyRelease keyCode=105 fnPressed=false fnIsDown=false",
                            "[FnKeyMonitor] keyPress keyCode=105 fnPressed=true fnIsDown=false",
                            "[FnKeyMonitor] fn DOWN — starting recording",
                            "[FnKeyMonitor] keyPress keyCode=105 fnPressed=true fnIsDown=true",
                            "[FnKeyMonitor] keyPress keyCode=105 fnPressed=true fnIsDown=true",
                            "[FnKeyMonitor] keyRelease keyCode=105 fnPressed=false fnIsDown=true",
                            "[FnKeyMonitor] keyRelease keyCode=105 fnPressed=false fnIsDown=false"));
}

TEST_F(FnKeyMonitorTest, CallbacksAreReadWhenTheyRun)
{
    startAndForgetLines();
    int lateDowns = 0;

    source().press();
    // Replaced between the press and the scheduler's turn; the new callback has to receive the
    // press and the old one must not.
    monitor().setOnFnKeyDown([&lateDowns] { ++lateDowns; });
    scheduler.runPending();

    EXPECT_EQ(downs, 0);
    EXPECT_EQ(lateDowns, 1);
}

TEST_F(FnKeyMonitorTest, StopWhileHeldSendsNoUpAndForgetsTheKey)
{
    startAndForgetLines();
    source().press();
    scheduler.runPending();

    monitor().stop();
    // Longer than three health check intervals, so a check or an up callback left behind would
    // have run by now.
    scheduler.advance(10s);
    EXPECT_EQ(ups, 0);
    EXPECT_FALSE(monitor().isRunning());
    EXPECT_EQ(sources.current, nullptr);
    EXPECT_EQ(scheduler.pendingTimers(), 0u);

    // Started again, the release of the key held before is a stray one.
    startAndForgetLines();
    source().release();
    scheduler.runPending();
    // The down count stays at the 1 from before the stop, and the stray release adds no up.
    EXPECT_EQ(ups, 0);
    EXPECT_EQ(downs, 1);
}

TEST_F(FnKeyMonitorTest, StopOnAStoppedMonitorDoesNothingVisible)
{
    monitor().stop();
    EXPECT_FALSE(monitor().isRunning());
    EXPECT_THAT(stderrLines.takeLines(), IsEmpty());
}

TEST_F(FnKeyMonitorTest, ADisabledNoticeReEnablesTheSourceAtOnceWithoutAMessage)
{
    startAndForgetLines();

    source().sendDisabledNotice();

    // No time has been advanced, so this is the answer to the notice itself and not the health
    // check, which would also have printed a line.
    EXPECT_EQ(source().enableCalls, 1);
    EXPECT_TRUE(monitor().isRunning());
    EXPECT_THAT(stderrLines.takeLines(), IsEmpty());
}

TEST_F(FnKeyMonitorTest, TheHealthCheckReEnablesASilentlyDisabledSourceWithinThreeSeconds)
{
    startAndForgetLines();
    // Three health checks, at 3, 6 and 9 seconds, find the source enabled and must leave it alone.
    scheduler.advance(9s);
    EXPECT_EQ(source().enableCalls, 0);

    source().enabled = false;
    // The next check is due 3 seconds after the last one, so 2999 ms is just short of it. Until
    // then isRunning() already reports the disabled source.
    scheduler.advance(2999ms);
    EXPECT_FALSE(monitor().isRunning());
    scheduler.advance(1ms);

    EXPECT_TRUE(monitor().isRunning());
    EXPECT_THAT(stderrLines.takeLines(), ElementsAre("[FnKeyMonitor] Tap was disabled, re-enabling"));
    source().press();
    scheduler.runPending();
    EXPECT_EQ(downs, 1);
}

TEST_F(FnKeyMonitorTest, AFailedReEnableTearsTheMonitorDownUntilTheNextStart)
{
    startAndForgetLines();
    source().press();
    stderrLines.takeLines();
    // Both are needed: enabled = false makes the health check act, and enableSucceeds = false
    // makes its attempt fail.
    source().enableSucceeds = false;
    source().enabled = false;

    scheduler.advance(3s);

    EXPECT_FALSE(monitor().isRunning());
    EXPECT_EQ(sources.current, nullptr);
    EXPECT_EQ(scheduler.pendingTimers(), 0u);
    EXPECT_THAT(stderrLines.takeLines(),
                ElementsAre("[FnKeyMonitor] Tap was disabled, re-enabling",
                            "[FnKeyMonitor] Re-enable failed — tearing down"));
    // Ten more intervals: the monitor must not create a source by itself, and the key that was
    // held must not produce an up.
    scheduler.advance(30s);
    EXPECT_EQ(sources.created, 1);
    EXPECT_EQ(ups, 0);
}

TEST_F(FnKeyMonitorTest, ASecondStartWhileEnabledCreatesNothing)
{
    startAndForgetLines();

    EXPECT_TRUE(monitor().start());

    EXPECT_EQ(sources.created, 1);
    EXPECT_THAT(stderrLines.takeLines(), ElementsAre("[FnKeyMonitor] Already running"));
    // After a full interval there is still one timer, so the second start did not add a second
    // health check.
    scheduler.advance(3s);
    EXPECT_EQ(scheduler.pendingTimers(), 1u);
}

TEST_F(FnKeyMonitorTest, StartOnADisabledSourceRebuildsEverything)
{
    startAndForgetLines();
    // The down callback of this press is still queued when the source is replaced below.
    source().press();
    stderrLines.takeLines();
    source().enabled = false;

    EXPECT_TRUE(monitor().start());

    EXPECT_EQ(sources.created, 2);
    EXPECT_TRUE(monitor().isRunning());
    // One timer, not two: the old health check went away with the old source.
    EXPECT_EQ(scheduler.pendingTimers(), 1u);
    EXPECT_THAT(stderrLines.takeLines(),
                ElementsAre("[FnKeyMonitor] Existing tap is disabled — discarding it before retry",
                            "[FnKeyMonitor] Trying event tap: first", "[FnKeyMonitor] Event tap ready: first"));
    source().press();   // the earlier press was forgotten with the old source
    scheduler.runPending();
    // Two, because the callback queued by the first press survives the rebuild and runs together
    // with that of the second press.
    EXPECT_EQ(downs, 2);
}

TEST_F(FnKeyMonitorTest, CandidatesAreTriedInOrderUntilOneIsCreated)
{
    sources.failing = {QStringLiteral("first")};

    EXPECT_TRUE(monitor().start());

    EXPECT_TRUE(monitor().isRunning());
    // Only sources that were really made are counted, so the failed first candidate does not
    // appear here.
    EXPECT_EQ(sources.created, 1);
    EXPECT_THAT(stderrLines.takeLines(),
                ElementsAre("[FnKeyMonitor] Trying event tap: first", "[FnKeyMonitor] Trying event tap: second",
                            "[FnKeyMonitor] Event tap ready: second"));
}

TEST_F(FnKeyMonitorTest, NoCandidateCreatedLeavesTheMonitorStopped)
{
    sources.failing = {QStringLiteral("first"), QStringLiteral("second")};

    EXPECT_FALSE(monitor().start());

    EXPECT_FALSE(monitor().isRunning());
    // A failed start must not leave a health check running.
    EXPECT_EQ(scheduler.pendingTimers(), 0u);
    EXPECT_THAT(stderrLines.takeLines(),
                ElementsAre("[FnKeyMonitor] Trying event tap: first", "[FnKeyMonitor] Trying event tap: second",
                            "[FnKeyMonitor] Failed to create any event tap"));
}

TEST_F(FnKeyMonitorTest, ReleasingTheMonitorStopsItAndDropsItsPendingCallbacks)
{
    startAndForgetLines();
    source().press();

    // The press has queued a callback that has not run. Destroying the monitor has to cancel it
    // along with the health check, or the next advance would call into a monitor that is gone.
    ownedMonitor.reset();
    scheduler.advance(10s);

    EXPECT_EQ(sources.current, nullptr);
    EXPECT_EQ(scheduler.pendingTimers(), 0u);
    EXPECT_EQ(downs, 0);
}

} // namespace
