// SPDX-License-Identifier: GPL-3.0-or-later
// The trust check and request against the real X server, session bus and accessibility bus launcher.
#include <QuorvantisPlatform/AccessibilityTrust.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

#include <tests/support/EventLoop.h>

#include <gtest/gtest.h>

namespace {
QDBusMessage statusCall(const QString &method)
{
    return QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                          QStringLiteral("org.freedesktop.DBus.Properties"), method);
}

std::optional<bool> accessibilityEnabled()
{
    QDBusMessage get = statusCall(QStringLiteral("Get"));
    get << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled");
    const QDBusMessage reply = QDBusConnection::sessionBus().call(get);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return reply.arguments().constFirst().value<QDBusVariant>().variant().toBool();
}

void setAccessibilityEnabled(bool enabled)
{
    QDBusMessage set = statusCall(QStringLiteral("Set"));
    set << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled")
        << QVariant::fromValue(QDBusVariant(enabled));
    QDBusConnection::sessionBus().call(set);
}

// The switch as the launcher reports it, once our status has heard of the change.
bool trustSettlesAt(bool expected)
{
    return runUntil([expected] { return isAccessibilityTrusted() == expected; });
}

TEST(AccessibilityTrust, FollowsTheDesktopsAccessibilitySwitch)
{
    const auto before = accessibilityEnabled();
    ASSERT_TRUE(before.has_value()) << "no accessibility bus launcher: run under scripts/ci-services";
    setAccessibilityEnabled(true);
    EXPECT_TRUE(trustSettlesAt(true)) << "an X display with XTEST and accessibility on";
    setAccessibilityEnabled(false);
    EXPECT_TRUE(trustSettlesAt(false)) << "switched off by someone else";
    setAccessibilityEnabled(*before);
}

TEST(AccessibilityTrust, NoDisplayIsNotTrusted)
{
    setAccessibilityEnabled(true);
    ASSERT_TRUE(trustSettlesAt(true));
    const QByteArray display = qgetenv("DISPLAY");
    qputenv("DISPLAY", ":65000");
    const bool trusted = isAccessibilityTrusted();
    qputenv("DISPLAY", display);
    EXPECT_FALSE(trusted);
}

TEST(AccessibilityTrust, RequestSwitchesTheDesktopsAccessibilityOn)
{
    const auto before = accessibilityEnabled();
    ASSERT_TRUE(before.has_value()) << "no accessibility bus launcher: run under scripts/ci-services";
    setAccessibilityEnabled(false);
    ASSERT_TRUE(trustSettlesAt(false));

    EXPECT_TRUE(requestAccessibilityTrust()) << "trusted at once, without waiting for the announcement";
    EXPECT_EQ(accessibilityEnabled(), true);

    setAccessibilityEnabled(*before);
}
}
