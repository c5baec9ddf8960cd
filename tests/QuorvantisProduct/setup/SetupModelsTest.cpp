// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisProduct/setup/AccessibilitySetup.h>
#include <QuorvantisProduct/setup/LaunchAtLoginSetup.h>

#include <gtest/gtest.h>

// Drives the accessibility setup through two closures, one for the probe and one for the attempt
// to turn support on. Only `refresh()` changes the status, while `openSettings()` changes just the
// error.
TEST(AccessibilitySetup, ProbesOnRequestAndSaysWhatToDoWhenItCannotTurnTrustOn)
{
    // Both flags are captured by reference, so changing them later changes what the same setup is
    // told.
    bool trusted = false;
    bool opens = false;
    AccessibilitySetup setup([&] { return trusted; }, [&] { return opens; });
    EXPECT_EQ(setup.status(), AccessibilitySetup::Status::unchecked);

    setup.refresh();
    EXPECT_EQ(setup.status(), AccessibilitySetup::Status::notEnabled);
    setup.openSettings();
    ASSERT_TRUE(setup.settingsError());
    EXPECT_EQ(*setup.settingsError(),
        QStringLiteral("Couldn’t turn on accessibility support. Turn it on in your desktop’s accessibility settings."));
    EXPECT_EQ(setup.status(), AccessibilitySetup::Status::notEnabled) << "opening leaves the status alone";

    opens = true;
    trusted = true;
    // A successful attempt clears the earlier error, but the status still needs the refresh below.
    setup.openSettings();
    EXPECT_EQ(setup.settingsError(), std::nullopt);
    setup.refresh();
    EXPECT_EQ(setup.status(), AccessibilitySetup::Status::enabled);
}

TEST(SetupModels, PreviewsAnswerFromMemory)
{
    const auto accessibility = AccessibilitySetup::preview();
    accessibility->refresh();
    EXPECT_EQ(accessibility->status(), AccessibilitySetup::Status::notEnabled);
    accessibility->openSettings();
    EXPECT_TRUE(accessibility->settingsError());

    const auto launchAtLogin = LaunchAtLoginSetup::preview();
    EXPECT_FALSE(launchAtLogin->isEnabled());
    // The returned task is not waited for, so the preview has to make its change before
    // `setEnabled` returns.
    launchAtLogin->setEnabled(true);
    EXPECT_TRUE(launchAtLogin->isEnabled());
}
