// SPDX-License-Identifier: GPL-3.0-or-later
#include <tests/QuorvantisLib/DeliveryPrinters.h>

#include <QuorvantisLib/keystroke/SecureInputProbe.h>
#include <tests/support/EventLoop.h>
#include <tests/support/FakeScreenLock.h>
#include <tests/support/ReadyTask.h>

#include <gtest/gtest.h>

#include <ostream>

namespace {
using Lock = ScreenLockState::Kind;
constexpr qint32 kProbedTarget = 300;
constexpr qint32 kLocker = 77;

std::optional<QString> bundleOf(qint32 pid)
{
    if (pid == kProbedTarget)
        return QStringLiteral("org.example.Target");
    return std::nullopt;
}

struct ProbeCase {
    const char *name;
    Lock lock;
    std::optional<bool> passwordField;
    std::optional<qint32> target;
    SecureInputState expected;
};

// Test names and failures show the row's name, not its bytes.
void PrintTo(const ProbeCase &row, std::ostream *out)
{
    *out << row.name;
}

const ProbeCase kCases[] = {
    { "lockedScreenHoldsTheKeyboard", Lock::locked, false, kProbedTarget,
        SecureInputState::active({ kLocker, std::nullopt }) },
    { "lockedScreenWinsOverPasswordField", Lock::locked, true, kProbedTarget,
        SecureInputState::active({ kLocker, std::nullopt }) },
    { "passwordFieldInTheTarget", Lock::unlocked, true, kProbedTarget,
        SecureInputState::active({ kProbedTarget, QStringLiteral("org.example.Target") }) },
    { "passwordFieldWithoutALockerToAsk", Lock::unknown, true, kProbedTarget,
        SecureInputState::active({ kProbedTarget, QStringLiteral("org.example.Target") }) },
    { "unlockedOrdinaryField", Lock::unlocked, false, kProbedTarget, SecureInputState::inactive() },
    { "unlockedFieldNotAskable", Lock::unlocked, std::nullopt, kProbedTarget, SecureInputState::inactive() },
    { "noLockerButOrdinaryField", Lock::unknown, false, kProbedTarget, SecureInputState::inactive() },
    { "neitherCanBeAsked", Lock::unknown, std::nullopt, kProbedTarget, SecureInputState::unknown() },
    { "noTargetAndNoLocker", Lock::unknown, true, std::nullopt, SecureInputState::unknown() },
    { "noTargetButUnlocked", Lock::unlocked, true, std::nullopt, SecureInputState::inactive() },
};

class Probe : public testing::TestWithParam<ProbeCase> { };

TEST_P(Probe, CombinesScreenLockerAndFocusedField)
{
    const ProbeCase &row = GetParam();
    FakeScreenLock screenLock;
    screenLock.current = { row.lock, row.lock == Lock::locked ? std::optional<qint32>(kLocker) : std::nullopt };
    std::optional<qint32> askedPid;
    const SecureInputProbe probe(
        screenLock,
        [&](qint32 pid) {
            askedPid = pid;
            return readyTask(row.passwordField);
        },
        bundleOf);

    EXPECT_EQ(waitForTask(probe.current(row.target)), row.expected);
    if (row.lock != Lock::locked && row.target) {
        EXPECT_EQ(askedPid, row.target);
    }
}

INSTANTIATE_TEST_SUITE_P(
    SecureInputProbe, Probe, testing::ValuesIn(kCases), [](const auto &info) { return std::string(info.param.name); });

TEST(SecureInputProbe, LockerWithoutAKnownProcessIsStillActive)
{
    FakeScreenLock screenLock;
    screenLock.current = { Lock::locked, std::nullopt };
    const SecureInputProbe probe(
        screenLock, [](qint32) { return readyTask(std::optional<bool>(false)); }, bundleOf);
    EXPECT_EQ(waitForTask(probe.current(kProbedTarget)), SecureInputState::active({}));
}
}
