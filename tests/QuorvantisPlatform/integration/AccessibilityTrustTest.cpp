// SPDX-License-Identifier: GPL-3.0-or-later
// The trust check and request against the real X server, session bus and accessibility bus launcher.
#include <QuorvantisPlatform/AccessibilityTrust.h>

#include <tests/support/AccessibilitySwitch.h>
#include <tests/support/EventLoop.h>

#include <gtest/gtest.h>

namespace {
// The switch as the launcher reports it, once our status has heard of the change.
bool trustSettlesAt(bool expected)
{
    return runUntil([expected] { return isAccessibilityTrusted() == expected; });
}

TEST(AccessibilityTrust, FollowsTheDesktopsAccessibilitySwitch)
{
    const auto before = AccessibilitySwitch::isOn();
    ASSERT_TRUE(before.has_value()) << "no accessibility bus launcher: run under scripts/ci-services";
    AccessibilitySwitch::set(true);
    EXPECT_TRUE(trustSettlesAt(true)) << "an X display with XTEST and accessibility on";
    AccessibilitySwitch::set(false);
    EXPECT_TRUE(trustSettlesAt(false)) << "switched off by someone else";
    AccessibilitySwitch::set(*before);
}

TEST(AccessibilityTrust, NoDisplayIsNotTrusted)
{
    AccessibilitySwitch::set(true);
    ASSERT_TRUE(trustSettlesAt(true));
    const QByteArray display = qgetenv("DISPLAY");
    qputenv("DISPLAY", ":65000");
    const bool trusted = isAccessibilityTrusted();
    qputenv("DISPLAY", display);
    EXPECT_FALSE(trusted);
}

TEST(AccessibilityTrust, RequestSwitchesTheDesktopsAccessibilityOn)
{
    const auto before = AccessibilitySwitch::isOn();
    ASSERT_TRUE(before.has_value()) << "no accessibility bus launcher: run under scripts/ci-services";
    AccessibilitySwitch::set(false);
    ASSERT_TRUE(trustSettlesAt(false));

    EXPECT_TRUE(requestAccessibilityTrust()) << "trusted at once, without waiting for the announcement";
    EXPECT_EQ(AccessibilitySwitch::isOn(), true);

    AccessibilitySwitch::set(*before);
}
}
