// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisProduct/setup/AccessibilitySetup.h>

#include <tests/support/FakeActivationNotifications.h>

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace AccessibilitySetupTest {
// A model over a trust answer the test sets, counting probes.
struct Probed {
    // The answer the next probe gives; changing it has no effect on the model until something
    // probes.
    bool trusted = false;
    // Whether the attempt to turn on accessibility support succeeds.
    bool opens = false;
    int probes = 0;
    std::shared_ptr<FakeActivationNotifications> notifications = std::make_shared<FakeActivationNotifications>();
    // Declared last, because its initialiser copies `notifications`. Both callbacks hold `this`,
    // so they read the fields at the time of the call, and a Probed must stay where it was built.
    AccessibilitySetup setup {
        [this] {
            ++probes;
            return trusted;
        },
        [this] { return opens; }, notifications
    };
};

// Runs what activations queued.
void runQueuedSteps()
{
    // Delivers the posted events at once without running an event loop, so a test decides exactly
    // when a queued probe happens.
    QCoreApplication::sendPostedEvents();
}
}

using namespace AccessibilitySetupTest;

TEST(AccessibilitySetup, ProbesOnAppearingAndAtActivationsOnlyWhileItsRowIsShown)
{
    Probed probed;
    probed.notifications->activate();
    runQueuedSteps();
    EXPECT_EQ(probed.probes, 0) << "nothing is probed or subscribed before the row appears";
    EXPECT_EQ(probed.setup.status(), AccessibilitySetup::Status::unchecked);

    probed.setup.appeared();
    EXPECT_EQ(probed.probes, 1);
    EXPECT_TRUE(probed.setup.isObservingActivation());
    // Appearing a second time probes but must not subscribe a second time; the count after the
    // next activation shows it.
    probed.setup.appeared();
    EXPECT_EQ(probed.probes, 2) << "appearing again probes again";

    probed.trusted = true;
    probed.notifications->activate();
    EXPECT_EQ(probed.probes, 2) << "an activation probes on a later turn, never at once";
    runQueuedSteps();
    // Two probes from appearing and one from the activation make 3; a second subscription would
    // have made it 4.
    EXPECT_EQ(probed.probes, 3) << "one subscription, however often the row appeared";
    EXPECT_EQ(probed.setup.status(), AccessibilitySetup::Status::enabled);

    probed.notifications->activate();
    // The row leaves between the activation and its queued step, so the step has to find out when
    // it runs that it is no longer wanted.
    probed.setup.disappeared();
    runQueuedSteps();
    EXPECT_EQ(probed.probes, 3) << "a probe queued before the row left is dropped";
    probed.notifications->activate();
    runQueuedSteps();
    EXPECT_EQ(probed.probes, 3) << "after the row left, activations do not probe";
    EXPECT_FALSE(probed.setup.isObservingActivation());

    probed.setup.appeared();
    probed.notifications->activate();
    runQueuedSteps();
    // The count was 3; appearing adds one and the activation another.
    EXPECT_EQ(probed.probes, 5) << "appearing again subscribes again";
}

TEST(AccessibilitySetup, AQueuedProbeOutlivedByItsModelDoesNothing)
{
    const auto notifications = std::make_shared<FakeActivationNotifications>();
    int probes = 0;
    auto setup = std::make_unique<AccessibilitySetup>(
        [&probes] {
            ++probes;
            return true;
        },
        [] { return true; }, notifications);
    setup->appeared();
    notifications->activate();
    // The notifications outlive the model, and the step queued by the activation is still pending
    // when the model goes. Running it must not reach the destroyed model: the one probe counted is
    // that of appearing.
    setup.reset();
    runQueuedSteps();
    EXPECT_EQ(probes, 1);
}

TEST(AccessibilitySetup, TheExplanationFollowsTheProbe)
{
    Probed probed;
    const QString notEnabled = u"Turn on your desktop’s accessibility support so Quorvantis can paste into your selected app."_s;
    // Before the first probe the text is already the one for missing support, so the unchecked
    // state needs no wording of its own.
    EXPECT_EQ(probed.setup.explanation(), notEnabled);
    probed.setup.appeared();
    EXPECT_EQ(probed.setup.status(), AccessibilitySetup::Status::notEnabled);
    EXPECT_EQ(probed.setup.explanation(), notEnabled);
    probed.trusted = true;
    // Probes at once, without an activation or a queued step.
    probed.setup.refresh();
    EXPECT_EQ(probed.setup.status(), AccessibilitySetup::Status::enabled);
    EXPECT_EQ(probed.setup.explanation(), u"Quorvantis has permission to paste into your selected app."_s);
}

TEST(AccessibilitySetup, AFailedTurnOnShowsItsLineUntilOneSucceeds)
{
    Probed probed;
    probed.setup.appeared();
    // `opens` is still false, so this attempt fails.
    probed.setup.openSettings();
    ASSERT_TRUE(probed.setup.settingsError());
    EXPECT_EQ(*probed.setup.settingsError(),
        u"Couldn’t turn on accessibility support. Turn it on in your desktop’s accessibility settings."_s);
    EXPECT_EQ(probed.setup.status(), AccessibilitySetup::Status::notEnabled) << "opening leaves the status alone";

    probed.trusted = true;
    probed.setup.refresh();
    EXPECT_EQ(probed.setup.status(), AccessibilitySetup::Status::enabled);
    EXPECT_TRUE(probed.setup.settingsError()) << "a probe leaves the line in place";

    // Brings the status back to not enabled, so that the enabled status at the end can come only
    // from the probe made by openSettings.
    probed.trusted = false;
    probed.setup.refresh();
    probed.opens = true;
    probed.trusted = true;
    probed.setup.openSettings();
    EXPECT_EQ(probed.setup.settingsError(), std::nullopt);
    EXPECT_EQ(probed.setup.status(), AccessibilitySetup::Status::enabled)
        << "no page opens and no return probes: a turn-on that worked probes at once";
}

TEST(AccessibilitySetup, ThePreviewIsNeverEnabledAndEveryPressFails)
{
    const auto preview = AccessibilitySetup::preview();
    preview->appeared();
    EXPECT_EQ(preview->status(), AccessibilitySetup::Status::notEnabled);
    // The second press checks that the error line is still there after another failure and is not
    // switched off by it.
    for (int press = 0; press < 2; ++press) {
        preview->openSettings();
        EXPECT_TRUE(preview->settingsError());
    }
    preview->disappeared();
}
