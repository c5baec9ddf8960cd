// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordingShortcutFixture.h"

#include <gtest/gtest.h>

namespace SystemRecordingShortcutRegistrationTest {
using Availability = RecordingShortcutSetup::Availability;
using Check = RecordingShortcutSetup::Check;
using Status = FunctionKeyEventSourceStatus;
using Trigger = RecordingShortcutTrigger;


// Follows the key combination from its first arming without a key, through disarming, to a gesture
// that starts a recording.
TEST(SystemRecordingShortcutRegistration, TheCustomTriggerArmsTheFlavoursNameWithoutADefaultCombination)
{
    RecordingShortcutFixture fixture;
    fixture.apply(true);
    EXPECT_EQ(fixture.name(), u"com.tavro.quorvantis.app.toggleRecording"_s);
    EXPECT_TRUE(fixture.shortcuts->enabled.contains(fixture.name()));
    EXPECT_FALSE(fixture.shortcuts->combinations.contains(fixture.name())) << "no default combination is stored";
    EXPECT_EQ(fixture.setup()->availability(), Availability::chooseShortcut);
    // The tap-key source stays unused while the key combination is the trigger.
    EXPECT_EQ(fixture.functionEvents->starts, 0);

    fixture.shortcuts->press(fixture.name());
    fixture.shortcuts->release(fixture.name());
    fixture.runToggles();
    EXPECT_EQ(fixture.toggles(), 0u) << "nothing can trigger a name without a combination";

    // Re-arming with a combination recorded adds no second pair of handlers.
    fixture.apply(false);
    EXPECT_EQ(fixture.setup()->availability(), Availability::off);
    EXPECT_FALSE(fixture.shortcuts->enabled.contains(fixture.name()));
    fixture.armF5();
    EXPECT_EQ(fixture.setup()->availability(), Availability::configured);
    // One handler for the press and one for the release. The name has been armed twice by now, so
    // handlers added at each arming would make four, and one gesture would count twice.
    EXPECT_EQ(fixture.shortcuts->handlerCount(fixture.name()), 2);
    fixture.shortcuts->press(fixture.name());
    fixture.shortcuts->release(fixture.name());
    fixture.runToggles();
    EXPECT_EQ(fixture.toggles(), 1u);
    EXPECT_EQ(fixture.session->snapshot().phase, RecordingPhase::starting);
}

// A press remembers the arming and the test it began in, and its release counts only if both are
// still the same. Each row puts something else between the two.
TEST(SystemRecordingShortcutRegistration, OnlyAReleaseWhosePressBeganInTheSameArmingAndTestCounts)
{
    struct Case {
        const char *name;
        std::function<void(RecordingShortcutFixture &)> betweenPressAndRelease;
        int presses;
        quint64 toggles;
    } const cases[] = {
        {"plain", [](RecordingShortcutFixture &) {}, 1, 1},
        {"key repeat", [](RecordingShortcutFixture &) {}, 3, 1},
        {"re-armed",
            [](RecordingShortcutFixture &fixture) {
                // Ends with the same settings as before the press, so comparing settings would
                // admit the release. What differs is the arming itself.
                fixture.apply(false);
                fixture.apply(true);
            },
            1, 0},
        {"test opened", [](RecordingShortcutFixture &fixture) { fixture.setup()->beginCheck(); }, 1, 0},
        {"disarmed", [](RecordingShortcutFixture &fixture) { fixture.registration->disable(); }, 1, 0},
    };
    for (const Case &item : cases) {
        SCOPED_TRACE(item.name);
        RecordingShortcutFixture fixture;
        fixture.armF5();
        for (int press = 0; press < item.presses; ++press)
            fixture.shortcuts->press(fixture.name());
        // Runs while the key is down. In the key repeat row three presses come before the single
        // release, which must toggle once and not three times.
        item.betweenPressAndRelease(fixture);
        fixture.shortcuts->release(fixture.name());
        fixture.runToggles();
        EXPECT_EQ(fixture.toggles(), item.toggles);
        EXPECT_EQ(fixture.setup()->gestureVerified(), item.toggles == 1) << "a dropped release counts for no test either";
        // A release without a press that follows is dropped too.
        fixture.shortcuts->release(fixture.name());
        // The press was used up by the first release, so the count stays where it was.
        fixture.runToggles();
        EXPECT_EQ(fixture.toggles(), item.toggles);
    }
}

TEST(SystemRecordingShortcutRegistration, ATapOfTheTapKeyToggles)
{
    struct Case {
        const char *name;
        std::function<void(RecordingShortcutFixture &)> gesture;
        quint64 toggles;
    } const cases[] = {
        {"tap",
            [](RecordingShortcutFixture &fixture) {
                fixture.tapDown(1.0);
                fixture.tapUp(1.3);
            },
            1},
        {"a letter in between",
            [](RecordingShortcutFixture &fixture) {
                fixture.tapDown(1.0);
                // Stands for another key used while the tap key is down, which makes it a key
                // combination of the desktop's and not a tap.
                fixture.functionEvents->send(FunctionKeyInput::chord());
                fixture.tapUp(1.3);
            },
            0},
        {"held over a second",
            [](RecordingShortcutFixture &fixture) {
                fixture.tapDown(1.0);
                // Down for 1.01 s, just over the one-second limit, while the taps in the other
                // rows last 0.3 s.
                fixture.tapUp(2.01);
            },
            0},
        {"another modifier held",
            [](RecordingShortcutFixture &fixture) {
                // The second flag marks another modifier as held at the press, so the quick
                // release after it does not make a tap.
                fixture.functionEvents->send(FunctionKeyInput::function(true, true, 1.0));
                fixture.tapUp(1.3);
            },
            0},
        {"test opened between press and release",
            [](RecordingShortcutFixture &fixture) {
                fixture.tapDown(1.0);
                fixture.setup()->beginCheck();
                fixture.tapUp(1.3);
            },
            0},
        {"re-armed between press and release",
            [](RecordingShortcutFixture &fixture) {
                fixture.tapDown(1.0);
                fixture.apply(false);
                // The trigger has to be named again: without it the call would arm the key
                // combination, and the row would no longer test a new arming of the tap key.
                fixture.apply(true, Trigger::functionKey);
                fixture.tapUp(1.3);
            },
            0},
    };
    for (const Case &item : cases) {
        SCOPED_TRACE(item.name);
        RecordingShortcutFixture fixture;
        fixture.apply(true, Trigger::functionKey);
        ASSERT_TRUE(fixture.functionEvents->isStarted());
        EXPECT_EQ(fixture.setup()->availability(), Availability::ready);
        // With the tap key chosen no shortcut name is armed, so a stored combination cannot toggle
        // as well.
        EXPECT_TRUE(fixture.shortcuts->enabled.isEmpty());
        item.gesture(fixture);
        fixture.runToggles();
        EXPECT_EQ(fixture.toggles(), item.toggles);
    }
}

TEST(SystemRecordingShortcutRegistration, AGestureWhileTheTestListensBelongsToTheTest)
{
    for (const Trigger trigger : {Trigger::custom, Trigger::functionKey}) {
        SCOPED_TRACE(toString(trigger).toStdString());
        RecordingShortcutFixture fixture;
        // Stored before arming, because a press of a name without a combination does nothing. The
        // tap key does not need it, but it does no harm there.
        fixture.shortcuts->combinations.insert(fixture.name(), RecordingShortcutFixture::kF5);
        fixture.apply(true, trigger);
        // Opened after arming, since a change of the availability closes a test.
        fixture.setup()->beginCheck();
        ASSERT_EQ(fixture.setup()->check(), Check::listening);
        if (trigger == Trigger::custom) {
            fixture.shortcuts->press(fixture.name());
            fixture.shortcuts->release(fixture.name());
        } else {
            fixture.tapDown(1.0);
            fixture.tapUp(1.2);
        }
        fixture.runToggles();
        EXPECT_EQ(fixture.setup()->check(), Check::received);
        EXPECT_TRUE(fixture.setup()->gestureVerified());
        // The gesture is used up by the test: it verifies the shortcut but starts no recording,
        // which would surprise a user who is only trying out the key.
        EXPECT_EQ(fixture.toggles(), 0u);
    }
}

TEST(SystemRecordingShortcutRegistration, TheTapKeySourcesStatusIsTheAvailabilityAndEndsAPendingTap)
{
    struct Case {
        Status status;
        Availability availability;
    } const cases[] = {
        {Status::stopped, Availability::off},
        {Status::permissionRequired, Availability::permissionRequired},
        {Status::ready, Availability::ready},
        {Status::unavailable, Availability::unavailable},
        {Status::interrupted, Availability::interrupted},
    };
    for (const Case &item : cases) {
        SCOPED_TRACE(int(item.status));
        RecordingShortcutFixture fixture;
        // Started in another status, so that the row's is a change.
        fixture.functionEvents->statusWhenStarted = item.status == Status::ready ? Status::interrupted : Status::ready;
        fixture.apply(true, Trigger::functionKey);
        fixture.tapDown(1.0);
        // Set by hand, so that finding it false below shows that the status change cleared it.
        fixture.setup()->setGestureVerified(true);
        fixture.functionEvents->setStatus(item.status);
        EXPECT_EQ(fixture.setup()->availability(), item.availability);
        EXPECT_FALSE(fixture.setup()->gestureVerified());
        // Every change of the availability closes the test in a new generation, which a tap that
        // straddles it does not survive, even one the ready source kept.
        fixture.tapUp(1.2);
        fixture.runToggles();
        EXPECT_EQ(fixture.toggles(), 0u);
        // Both halves of this tap come after the change, so they share one generation. The fake
        // delivers inputs in whatever status it was given, which is why this holds for the stopped
        // row too.
        fixture.tapDown(2.0);
        fixture.tapUp(2.2);
        fixture.runToggles();
        EXPECT_EQ(fixture.toggles(), 1u) << "the next tap counts";
    }
}

TEST(SystemRecordingShortcutRegistration, AStatusChangeOfAnEarlierArmingIsIgnored)
{
    RecordingShortcutFixture fixture;
    fixture.apply(true, Trigger::functionKey);
    fixture.functionEvents->setStatus(Status::ready);
    // Disarming stops the source as well. The status set afterwards comes from a source no longer
    // in use and must not overwrite "off".
    fixture.apply(false);
    EXPECT_EQ(fixture.setup()->availability(), Availability::off);
    EXPECT_FALSE(fixture.functionEvents->isStarted());
    fixture.functionEvents->setStatus(Status::unavailable);
    EXPECT_EQ(fixture.setup()->availability(), Availability::off) << "the callback was cleared at disarming";
}

TEST(ShortcutPressAdmission, OnlyTheSameArmingAndTestGenerationAdmitAndThePressIsForgottenEitherWay)
{
    using Context = ShortcutPressAdmission::Context;
    // The first number of a context is the arming and the second the test's generation. The
    // release comes with 3 and 7, so {2, 7} fails on the arming and {3, 6} on the test.
    struct Case {
        const char *name;
        std::optional<Context> pressed;
        bool admitted;
    } const cases[] = {
        {"same", Context{3, 7}, true},
        {"re-armed", Context{2, 7}, false},
        {"test moved", Context{3, 6}, false},
        {"no press", std::nullopt, false},
    };
    for (const Case &item : cases) {
        SCOPED_TRACE(item.name);
        ShortcutPressAdmission admission{item.pressed};
        EXPECT_EQ(admission.ended(3, 7), item.admitted);
        EXPECT_EQ(admission.context, std::nullopt);
        // Asks again with matching numbers. Even the admitted row is refused now, because the
        // first call cleared the context, so one press admits one release at most.
        EXPECT_FALSE(admission.ended(3, 7));
    }
}
} // namespace SystemRecordingShortcutRegistrationTest
