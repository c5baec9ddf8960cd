// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordingShortcutFixture.h"

#include <gtest/gtest.h>

namespace RecordingShortcutControllerTest {
using Availability = RecordingShortcutSetup::Availability;
using Check = RecordingShortcutSetup::Check;
using Trigger = RecordingShortcutTrigger;
using Member = FakeSessionDriver::Member;

// For the custom trigger. The release is what launches a toggle, and that toggle waits as a posted
// event until the fixture's runToggles(), which gives tests a gap in which to change things.
void pressAndRelease(RecordingShortcutFixture &fixture)
{
    fixture.shortcuts->press(fixture.name());
    fixture.shortcuts->release(fixture.name());
}


TEST(RecordingShortcutController, AReleaseStartsOrStopsByThePhaseItHappenedIn)
{
    struct Case {
        RecordingPhase phase;
        // Equal to `phase` where a release must change nothing, as while a recording is starting
        // or finalizing.
        RecordingPhase after; // the phase once the toggle ran
    } const cases[] = {
        {RecordingPhase::ready, RecordingPhase::starting},
        {RecordingPhase::failed, RecordingPhase::starting},
        {RecordingPhase::recording, RecordingPhase::finalizing},
        {RecordingPhase::paused, RecordingPhase::finalizing},
        {RecordingPhase::starting, RecordingPhase::starting},
        {RecordingPhase::finalizing, RecordingPhase::finalizing},
    };
    for (const Case &item : cases) {
        SCOPED_TRACE(toString(item.phase).toStdString());
        RecordingShortcutFixture fixture;
        fixture.armF5();
        // The phase arrives as a driver event, so the session reaches it without a start or stop
        // of its own.
        fixture.enterPhase(item.phase);
        pressAndRelease(fixture);
        EXPECT_EQ(fixture.session->snapshot().phase, item.phase) << "the toggle runs on a later turn";
        fixture.runToggles();
        EXPECT_EQ(fixture.session->snapshot().phase, item.after);
        // Holds in every row, including those where nothing was toggled: the gesture counts as
        // verified once it has been received.
        EXPECT_TRUE(fixture.setup()->gestureVerified());
    }
}

TEST(RecordingShortcutController, AToggleIsDroppedWhenWhatItReliedOnMovedBeforeItRuns)
{
    struct Case {
        const char *name;
        RecordingPhase phase;
        // Runs between the release and its toggle. The toggle was meant for the phase at the
        // release; if it looked only at the phase it finds, a release meant to stop a recording
        // that has just ended would start a new one.
        std::function<void(RecordingShortcutFixture &)> beforeTheTask;
    } const cases[] = {
        {"the recording ended on its own", RecordingPhase::recording,
            [](RecordingShortcutFixture &fixture) { fixture.enterPhase(RecordingPhase::ready); }},
        {"another source started a recording", RecordingPhase::ready,
            [](RecordingShortcutFixture &fixture) { fixture.session->start(); }},
        {"another source stopped the recording", RecordingPhase::recording,
            [](RecordingShortcutFixture &fixture) {
                // The session is back in ready afterwards, where a toggle would normally start a
                // recording.
                fixture.session->stop();
                fixture.enterPhase(RecordingPhase::ready);
            }},
        {"an account transition began", RecordingPhase::ready,
            [](RecordingShortcutFixture &fixture) { fixture.session->setIsAccountTransitioning(true); }},
        {"the test opened", RecordingPhase::ready,
            [](RecordingShortcutFixture &fixture) { fixture.setup()->beginCheck(); }},
        {"the shortcut was switched off in the preferences file", RecordingPhase::ready,
            [](RecordingShortcutFixture &fixture) {
                // Only the session is told, not the controller, so the shortcut is still armed and
                // the toggle has to notice the preference by itself.
                ProductPreferences preferences = fixture.session->preferences();
                preferences.recordingShortcutEnabled = false;
                fixture.session->setPreferences(preferences);
            }},
        {"re-armed", RecordingPhase::ready,
            [](RecordingShortcutFixture &fixture) {
                // Ends with the same settings as before, but armed anew. Comparing settings alone
                // would not reveal that the release belongs to an earlier arming.
                fixture.apply(true, Trigger::functionKey);
                fixture.apply(true, Trigger::custom);
            }},
        {"shut down", RecordingPhase::ready,
            [](RecordingShortcutFixture &fixture) { fixture.controller->shutdown(); }},
    };
    for (const Case &item : cases) {
        SCOPED_TRACE(item.name);
        RecordingShortcutFixture fixture;
        fixture.armF5();
        fixture.enterPhase(item.phase);
        pressAndRelease(fixture);
        item.beforeTheTask(fixture);
        // Taken after the change, because some rows start or stop a recording themselves and only
        // what the toggle adds is of interest.
        const SessionSnapshot before = fixture.session->snapshot();
        const quint64 generation = fixture.session->recordingControlGeneration();
        fixture.runToggles();
        EXPECT_EQ(fixture.session->snapshot().phase, before.phase);
        // The phase alone could miss a start and stop that cancel out, so the session's count of
        // recording controls must stand still too.
        EXPECT_EQ(fixture.session->recordingControlGeneration(), generation) << "neither started nor stopped";
    }
}

TEST(RecordingShortcutController, AReleaseDuringAnAccountTransitionIsIgnored)
{
    RecordingShortcutFixture fixture;
    fixture.armF5();
    fixture.session->setIsAccountTransitioning(true);
    pressAndRelease(fixture);
    // The transition is over before the toggles run, so a zero below means the release was dropped
    // when it arrived, not held back until later.
    fixture.session->setIsAccountTransitioning(false);
    fixture.runToggles();
    EXPECT_EQ(fixture.toggles(), 0u);
}

TEST(RecordingShortcutController, UpdateReArmsOnlyOnARealChange)
{
    RecordingShortcutFixture fixture;
    // Recorded before the first update, so arming finds a key combination and reports configured
    // rather than chooseShortcut.
    fixture.shortcuts->combinations.insert(fixture.name(), RecordingShortcutFixture::kF5);
    fixture.apply(true);
    const quint64 armed = fixture.registration->generation();
    fixture.availabilities.clear();

    fixture.apply(true);
    EXPECT_EQ(fixture.registration->generation(), armed) << "the same values again";
    EXPECT_EQ(fixture.shortcuts->enables, 1);
    // The list was cleared, so this single entry is the current value: availability did not dip to
    // off and back.
    EXPECT_EQ(fixture.trail(), std::vector{Availability::configured});

    fixture.apply(true, Trigger::functionKey);
    EXPECT_TRUE(fixture.functionEvents->isStarted());
    // Only one trigger is armed at a time, so choosing the tap key also has to disable the global
    // shortcut.
    EXPECT_FALSE(fixture.shortcuts->enabled.contains(fixture.name()));
    EXPECT_EQ(fixture.setup()->availability(), Availability::ready);

    fixture.availabilities.clear();
    fixture.apply(true, Trigger::custom);
    EXPECT_FALSE(fixture.functionEvents->isStarted());
    EXPECT_TRUE(fixture.shortcuts->enabled.contains(fixture.name()));
    // The old value comes first because the change is announced before the new one is stored. Off
    // in the middle shows that the old trigger is let go before the new one is armed.
    EXPECT_EQ(fixture.trail(), (std::vector{Availability::ready, Availability::off, Availability::configured}));

    // With no combination recorded, the same switch passes through off again but ends by asking
    // for a shortcut.
    fixture.shortcuts->combinations.clear();
    fixture.apply(true, Trigger::functionKey);
    fixture.availabilities.clear();
    fixture.apply(true, Trigger::custom);
    EXPECT_EQ(fixture.trail(), (std::vector{Availability::ready, Availability::off, Availability::chooseShortcut}));
}

TEST(RecordingShortcutController, ATriggerChosenWhileDisabledIsNotRemembered)
{
    RecordingShortcutFixture fixture;
    // Disabled before and after, so the different trigger alone is not a change and the generation
    // stays at zero.
    fixture.apply(false, Trigger::functionKey);
    EXPECT_EQ(fixture.registration->generation(), 0u) << "nothing to change while disabled";
    EXPECT_EQ(fixture.setup()->availability(), Availability::off);

    fixture.apply(true, Trigger::custom);
    // The tap-key source was never started: enabling arms the trigger given in that update, not
    // the one seen while disabled.
    EXPECT_EQ(fixture.functionEvents->starts, 0);
    EXPECT_TRUE(fixture.shortcuts->enabled.contains(fixture.name()));
}

TEST(RecordingShortcutController, AChangeClosesAnOpenTest)
{
    RecordingShortcutFixture fixture;
    fixture.armF5();
    fixture.setup()->beginCheck();
    // Stops the test if the check did not open, as finding it closed later would then prove
    // nothing.
    ASSERT_EQ(fixture.setup()->check(), Check::listening);
    fixture.apply(true, Trigger::functionKey);
    EXPECT_EQ(fixture.setup()->check(), Check::closed);
}

TEST(RecordingShortcutController, APreviewSessionArmsNothing)
{
    RecordingShortcutFixture fixture(true);
    // In an ordinary session this would be enough to arm the shortcut, so the zero counts below
    // are due to the preview alone.
    fixture.shortcuts->combinations.insert(fixture.name(), RecordingShortcutFixture::kF5);
    fixture.apply(true);
    fixture.apply(true, Trigger::functionKey);
    EXPECT_EQ(fixture.shortcuts->enables, 0);
    EXPECT_EQ(fixture.functionEvents->starts, 0);
    EXPECT_EQ(fixture.setup()->availability(), Availability::off);
}

TEST(RecordingShortcutController, AfterShutdownNothingIsArmedAndALateGestureDoesNothing)
{
    RecordingShortcutFixture fixture;
    fixture.apply(true, Trigger::functionKey);
    // Leaves a press pending across the shutdown. The release 0.2 s later would complete a tap if
    // anything were still listening.
    fixture.tapDown(1.0);
    fixture.controller->shutdown();
    EXPECT_FALSE(fixture.functionEvents->isStarted());
    EXPECT_EQ(fixture.setup()->availability(), Availability::off);
    fixture.tapUp(1.2);

    fixture.shortcuts->combinations.insert(fixture.name(), RecordingShortcutFixture::kF5);
    // An update after shutdown must not arm anything, even with a combination recorded.
    fixture.apply(true, Trigger::custom);
    // A second shutdown has to be harmless.
    fixture.controller->shutdown();
    EXPECT_TRUE(fixture.shortcuts->enabled.isEmpty());
    // The one start is from the first update, before the shutdown.
    EXPECT_EQ(fixture.functionEvents->starts, 1);
    pressAndRelease(fixture);
    fixture.runToggles();
    // Checked after the posted events have run, so it covers both the late tap and the late
    // shortcut release.
    EXPECT_EQ(fixture.toggles(), 0u);
}
} // namespace RecordingShortcutControllerTest
