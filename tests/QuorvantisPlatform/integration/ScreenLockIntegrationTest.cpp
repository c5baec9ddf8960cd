// SPDX-License-Identifier: GPL-3.0-or-later
#include <tests/support/TestPeer.h>

#include <QuorvantisPlatform/linux/DBusScreenLock.h>

#include <gtest/gtest.h>

namespace {
// The test starts no locker of its own and expects the value of a default-constructed
// ScreenLockState.
TEST(DBusScreenLock, UnknownWithoutALockerService)
{
    EXPECT_EQ(DBusScreenLock().state(), ScreenLockState());
}

TEST(DBusScreenLock, ActiveLockerIsNamedByItsProcess)
{
    TestPeer locker({ QStringLiteral("screensaver"), QStringLiteral("on") });
    // Asking before the peer is ready could find no locker and fail for the wrong reason.
    ASSERT_TRUE(locker.waitUntilReady());
    // A locked state carries the locker's process id; the unlocked one below carries nullopt.
    EXPECT_EQ(DBusScreenLock().state(), (ScreenLockState { ScreenLockState::Kind::locked, qint32(locker.pid()) }));
}

TEST(DBusScreenLock, InactiveLockerLeavesTheSessionOpen)
{
    TestPeer locker({ QStringLiteral("screensaver"), QStringLiteral("off") });
    ASSERT_TRUE(locker.waitUntilReady());
    EXPECT_EQ(DBusScreenLock().state(), (ScreenLockState { ScreenLockState::Kind::unlocked, std::nullopt }));
}
}
