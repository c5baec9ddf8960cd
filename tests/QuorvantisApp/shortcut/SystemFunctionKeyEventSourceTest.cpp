// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisApp/shortcut/SystemFunctionKeyEventSource.h>

#include <tests/support/FakeActivationNotifications.h>
#include <tests/support/FakeFunctionKeyTapDriver.h>
#include <tests/support/FakeSleepNotifications.h>

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <vector>

namespace SystemFunctionKeyEventSourceTest {
using Status = FunctionKeyEventSourceStatus;
using TapDecision = FunctionKeyTapDecision;
using FilterState = FunctionKeyTapFilter::State;

// The first flag says whether the key is down, the second whether another modifier is held with
// it. Times are in seconds.
FunctionKeyInput press(double t)
{
    return FunctionKeyInput::function(true, false, t);
}
FunctionKeyInput release(double t)
{
    return FunctionKeyInput::function(false, false, t);
}

// A source over the fake driver, trust and seams, recording what its client hears.
struct Observed {
    // The source takes ownership through the unique_ptr below. This plain pointer stays for the
    // test's use, is valid as long as the source lives and must not be deleted.
    FakeFunctionKeyTapDriver *tap = new FakeFunctionKeyTapDriver;
    // Read anew whenever the source asks, so changing it takes effect at the next check without
    // any announcement. Tests use that to take the trust away silently.
    bool trusted = true;
    int trustChecks = 0;
    // Announces a switch of the trust by a change of its name.
    QObject trustSwitch;
    std::shared_ptr<FakeActivationNotifications> activations = std::make_shared<FakeActivationNotifications>();
    std::shared_ptr<FakeSleepNotifications> sleep = std::make_shared<FakeSleepNotifications>();
    // Before the source, which reports its stop when it is destroyed.
    std::vector<Status> statuses;
    std::vector<FunctionKeyInput> inputs;
    // The functions passed in capture this, so an Observed must stay where it was built. As the
    // last member the source is destroyed first, while everything these functions reach still
    // exists.
    SystemFunctionKeyEventSource source{std::unique_ptr<FunctionKeyTapDriver>(tap),
        [this] {
            ++trustChecks;
            return trusted;
        },
        [this](QObject &receiver, std::function<void()> changed) {
            // The receiver is the context of the connection, so Qt drops it when the receiver is
            // destroyed. The connection is returned to let the source end it earlier.
            return QObject::connect(&trustSwitch, &QObject::objectNameChanged, &receiver, std::move(changed));
        },
        activations, sleep};

    Observed()
    {
        // Set before start(), so that the very first status is recorded too.
        source.setStatusDidChange([this](Status status) { statuses.push_back(status); });
    }
    void start()
    {
        source.start([this](const FunctionKeyInput &input) { inputs.push_back(input); });
    }
    // The desktop's accessibility support switched on or off, and the switch announced.
    void switchTrust(bool on)
    {
        // The value changes before the announcement, because the signal calls the source at once
        // and the source then asks for the trust. Qt sends this signal only when the name really
        // changes, so switching twice to the same value announces once.
        trusted = on;
        trustSwitch.setObjectName(on ? QStringLiteral("on") : QStringLiteral("off"));
    }
    // Runs the steps activations queued.
    void activate()
    {
        // Activations are handled through the event queue, so the status would still be the old
        // one without this delivery. Sleep, wake and a switch of the trust need no such step.
        activations->activate();
        QCoreApplication::sendPostedEvents();
    }
};
}

using namespace SystemFunctionKeyEventSourceTest;

TEST(SystemFunctionKeyEventSource, ATapReachesTheHandlerAsAPressAndACleanRelease)
{
    Observed observed;
    observed.start();
    EXPECT_EQ(observed.source.status(), Status::ready);
    EXPECT_EQ(observed.statuses, std::vector{Status::ready});

    // The first press is held back until it is clear what it becomes. The release at 10.4
    // completes a tap of 0.4 s that began at 10.0, and the client hears nothing of the second
    // press.
    EXPECT_EQ(observed.tap->send(press(10.0)), TapDecision::bufferDown());
    EXPECT_EQ(observed.tap->send(press(10.1)), TapDecision::consume()) << "a second press is swallowed";
    EXPECT_EQ(observed.tap->send(release(10.4)), TapDecision::completeTap(10.0, 10.4));
    EXPECT_EQ(observed.inputs, (std::vector{press(10.0), release(10.4)}));

    observed.inputs.clear();
    EXPECT_EQ(observed.tap->send(press(20.0)), TapDecision::bufferDown());
    EXPECT_EQ(observed.tap->send(press(20.8)), TapDecision::consume());
    // The key was down for 1.5 s counted from 20.0. Counted from the repeated press at 20.8 it
    // would be 0.7 s, so the result tells which time stamp was kept. The client gets a chord
    // instead of a release, which ends its pending press without a tap.
    EXPECT_EQ(observed.tap->send(release(21.5)), TapDecision::forwardDownAndPass())
        << "the pending press keeps its first time stamp";
    EXPECT_EQ(observed.inputs, (std::vector{press(20.0), FunctionKeyInput::chord()}));
}

TEST(SystemFunctionKeyEventSource, EachStatusChangeIsReportedOnce)
{
    Observed observed;
    observed.start();
    // Activation and wake both make the source look at its tap again. With the tap still working
    // neither may install a second one or repeat the status.
    observed.activate();
    observed.sleep->wake();
    EXPECT_EQ(observed.statuses, std::vector{Status::ready}) << "ready again reports nothing";
    EXPECT_EQ(observed.tap->installs, 1) << "a working tap is left as it is";

    observed.sleep->sleep();
    observed.sleep->sleep();
    EXPECT_EQ(observed.statuses, (std::vector{Status::ready, Status::interrupted}));

    // Stopping from an interrupted state is still a change and is reported; stopping twice is not.
    observed.source.stop();
    observed.source.stop();
    EXPECT_EQ(observed.statuses, (std::vector{Status::ready, Status::interrupted, Status::stopped}));
}

// Here the loss is not announced, so the source has to find out by itself when an input arrives
// while a press is pending.
TEST(SystemFunctionKeyEventSource, TrustLostOnAnInputRemovesTheTap)
{
    Observed observed;
    observed.start();
    EXPECT_EQ(observed.tap->send(FunctionKeyInput::chord()), TapDecision::pass());
    // Taken after a first chord, so the comparison covers exactly one more chord with nothing
    // pending.
    const int checks = observed.trustChecks;
    EXPECT_EQ(observed.tap->send(FunctionKeyInput::chord()), TapDecision::pass());
    EXPECT_EQ(observed.trustChecks, checks) << "a chord with nothing pending needs no trust";

    EXPECT_EQ(observed.tap->send(press(10.0)), TapDecision::bufferDown());
    observed.trusted = false;
    // The chord meets a pending press, so the trust is asked for and found missing. The event
    // still passes to the desktop, and the tap is removed.
    EXPECT_EQ(observed.tap->send(FunctionKeyInput::chord()), TapDecision::pass());
    EXPECT_EQ(observed.source.status(), Status::permissionRequired);
    EXPECT_FALSE(observed.tap->isInstalled());
    // The two chords sent at the start are not in the list: with nothing pending they are not
    // passed to the client. The one here tells it to drop the press from 10.0.
    EXPECT_EQ(observed.inputs, (std::vector{press(10.0), FunctionKeyInput::chord()}));
    // The key is still physically down, so its coming release belongs to the desktop and must not
    // be taken for the end of a tap.
    EXPECT_EQ(observed.source.filter().state, FilterState::nativeUntilRelease());

    observed.activate();
    EXPECT_EQ(observed.source.status(), Status::permissionRequired) << "still without trust";
    observed.trusted = true;
    observed.activate();
    EXPECT_EQ(observed.source.status(), Status::ready);
    EXPECT_TRUE(observed.tap->isInstalled());
    EXPECT_EQ(observed.statuses, (std::vector{Status::ready, Status::permissionRequired, Status::ready}));
}

TEST(SystemFunctionKeyEventSource, TheStatusFollowsTheTrustAsItIsSwitchedOffAndOn)
{
    Observed observed;
    observed.start();
    observed.switchTrust(false);
    EXPECT_EQ(observed.source.status(), Status::permissionRequired) << "without an input or an activation";
    EXPECT_FALSE(observed.tap->isInstalled());
    observed.switchTrust(true);
    EXPECT_EQ(observed.source.status(), Status::ready);
    EXPECT_TRUE(observed.tap->isInstalled());
    EXPECT_EQ(observed.statuses, (std::vector{Status::ready, Status::permissionRequired, Status::ready}));

    // A stopped source must not come back when the trust returns. The two installs are those of
    // the start and of the first return of the trust.
    observed.source.stop();
    observed.switchTrust(false);
    observed.switchTrust(true);
    EXPECT_EQ(observed.source.status(), Status::stopped) << "a stopped source no longer follows the trust";
    EXPECT_EQ(observed.tap->installs, 2);
}

TEST(SystemFunctionKeyEventSource, StartingWithoutTrustAsksForIt)
{
    Observed observed;
    observed.trusted = false;
    observed.start();
    EXPECT_EQ(observed.source.status(), Status::permissionRequired);
    EXPECT_EQ(observed.tap->installs, 0);
    // No key was touched, yet the client hears a chord. A client has to read it as "drop whatever
    // is pending", not as proof of a key press.
    EXPECT_EQ(observed.inputs, std::vector{FunctionKeyInput::chord()});
}

// Sleep removes the tap, since a release during sleep could be missed and leave a press pending
// for good.
TEST(SystemFunctionKeyEventSource, SleepInterruptsAndWakeInstallsTheTapAgain)
{
    Observed observed;
    observed.start();
    EXPECT_EQ(observed.tap->send(press(10.0)), TapDecision::bufferDown());
    observed.sleep->sleep();
    EXPECT_EQ(observed.source.status(), Status::interrupted);
    EXPECT_FALSE(observed.tap->isInstalled());
    EXPECT_EQ(observed.inputs.back(), FunctionKeyInput::chord()) << "the pending press is dropped";

    observed.sleep->wake();
    EXPECT_EQ(observed.source.status(), Status::ready);
    EXPECT_EQ(observed.tap->installs, 2);
    // The fake reports the key as up at this install, so the filter starts afresh and the next
    // press can become a tap.
    EXPECT_EQ(observed.source.filter().state, FilterState::idle());
}

TEST(SystemFunctionKeyEventSource, ATapStoppedByTheSystemIsInterruptedUntilTheNextActivation)
{
    Observed observed;
    observed.start();
    // The driver reports the loss through the callback it got at install. Nothing announces a
    // recovery, so the next activation is what tries again.
    observed.tap->disable(Status::interrupted);
    EXPECT_EQ(observed.source.status(), Status::interrupted);
    EXPECT_EQ(observed.inputs, std::vector{FunctionKeyInput::chord()});
    observed.activate();
    EXPECT_EQ(observed.source.status(), Status::ready);
}

TEST(SystemFunctionKeyEventSource, AFailedInstallIsUnavailable)
{
    Observed observed;
    observed.tap->installSucceeds = false;
    observed.start();
    EXPECT_EQ(observed.source.status(), Status::unavailable);
    EXPECT_EQ(observed.statuses, std::vector{Status::unavailable});

    // A failed install is not final: the source stays started, and an activation repeats the
    // attempt.
    observed.tap->installSucceeds = true;
    observed.activate();
    EXPECT_EQ(observed.source.status(), Status::ready);
}

TEST(SystemFunctionKeyEventSource, AKeyDownAtInstallPassesNativelyUntilItsRelease)
{
    Observed observed;
    // A press that began before the tap existed was already seen by the desktop. Taking its
    // release would leave the desktop with a key that never comes up, so it passes through.
    observed.tap->tapKeyDown = true;
    observed.start();
    EXPECT_EQ(observed.source.filter().state, FilterState::nativeUntilRelease());
    EXPECT_EQ(observed.tap->send(release(10.2)), TapDecision::pass());
    EXPECT_TRUE(observed.inputs.empty()) << "that press never triggers";

    // Set again so that the install at wake finds the key down as well. The state must come from
    // the driver at each install and not only at the first start.
    observed.tap->tapKeyDown = true;
    observed.sleep->sleep();
    observed.sleep->wake();
    EXPECT_EQ(observed.source.filter().state, FilterState::nativeUntilRelease()) << "also at a reinstall";
}

TEST(SystemFunctionKeyEventSource, CallbacksOfAnEarlierTapDoNothingAfterStop)
{
    Observed observed;
    observed.start();
    // Copies of the callbacks from the first install, kept to call them after that tap is gone, as
    // a late event would.
    const FunctionKeyTapDriver::Receive receive = observed.tap->lastReceive;
    const FunctionKeyTapDriver::Interrupted interrupted = observed.tap->lastInterrupted;
    observed.source.stop();
    EXPECT_EQ(receive(press(10.0)), TapDecision::pass());
    interrupted(Status::interrupted);
    EXPECT_TRUE(observed.inputs.empty());
    EXPECT_EQ(observed.source.status(), Status::stopped);

    // After the restart the source is running again, so checking for "started" alone would let the
    // old callbacks back in. They have to be tied to their own install.
    observed.start();
    EXPECT_EQ(receive(press(11.0)), TapDecision::pass()) << "a restart does not revive them";
    EXPECT_TRUE(observed.inputs.empty());
    observed.activate();
    observed.sleep->wake();
    EXPECT_EQ(observed.tap->installs, 2);
}

TEST(SystemFunctionKeyEventSource, StoppedItIgnoresActivationAndWake)
{
    Observed observed;
    observed.start();
    observed.source.stop();
    observed.activate();
    observed.sleep->wake();
    // Sleep comes last to show that it does not turn stopped into interrupted, a state from which
    // a wake installs the tap again.
    observed.sleep->sleep();
    EXPECT_EQ(observed.source.status(), Status::stopped);
    EXPECT_EQ(observed.tap->installs, 1);
}
