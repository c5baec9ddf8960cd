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
using Field = PasswordFieldAnswer;
// Differs from kLocker so that the holder in a result shows whether the target or the locker was
// blamed.
constexpr qint32 kProbedTarget = 300;
constexpr qint32 kLocker = 77;

// Knows the probed target alone. The locker's id 77 therefore has no bundle, which is why the
// locked rows expect a holder with a process id and nullopt.
std::optional<QString> bundleOf(qint32 pid)
{
    if (pid == kProbedTarget)
        return QStringLiteral("org.example.Target");
    return std::nullopt;
}

// One combination of lock state, field answer and target, with the state the probe must report. An
// empty `target` stands for having no process to ask.
struct ProbeCase {
    const char *name;
    Lock lock;
    PasswordFieldAnswer passwordField;
    std::optional<qint32> target;
    SecureInputState expected;
};

// Test names and failures show the row's name, not its bytes.
void PrintTo(const ProbeCase &row, std::ostream *out)
{
    *out << row.name;
}

// Must stay above kCases, which copies it: objects at namespace scope are initialised from top to
// bottom within a file.
const SecureInputHolder kTargetHolder { kProbedTarget, QStringLiteral("org.example.Target") };

// A locked screen decides alone. Otherwise a password field gives active and a silent target gives
// unanswered, both naming the target. What is left is inactive if the screen is unlocked or the
// field is known to be ordinary, and unknown if neither source tells. The two rows without a
// target carry Field::password to show that this answer has no effect on them.
const ProbeCase kCases[] = {
    { "lockedScreenHoldsTheKeyboard", Lock::locked, Field::notPassword, kProbedTarget,
        SecureInputState::active({ kLocker, std::nullopt }) },
    { "lockedScreenWinsOverPasswordField", Lock::locked, Field::password, kProbedTarget,
        SecureInputState::active({ kLocker, std::nullopt }) },
    { "lockedScreenWinsOverAnUnansweredTarget", Lock::locked, Field::unanswered, kProbedTarget,
        SecureInputState::active({ kLocker, std::nullopt }) },
    { "passwordFieldInTheTarget", Lock::unlocked, Field::password, kProbedTarget, SecureInputState::active(kTargetHolder) },
    { "passwordFieldWithoutALockerToAsk", Lock::unknown, Field::password, kProbedTarget,
        SecureInputState::active(kTargetHolder) },
    { "unlockedOrdinaryField", Lock::unlocked, Field::notPassword, kProbedTarget, SecureInputState::inactive() },
    { "unlockedTargetOffTheBus", Lock::unlocked, Field::offTheBus, kProbedTarget, SecureInputState::inactive() },
    { "unlockedTargetWithoutAFocusedElement", Lock::unlocked, Field::noFocusedElement, kProbedTarget,
        SecureInputState::inactive() },
    { "unlockedButTheTargetDidNotTell", Lock::unlocked, Field::unanswered, kProbedTarget,
        SecureInputState::unanswered(kTargetHolder) },
    { "noLockerAndTheTargetDidNotTell", Lock::unknown, Field::unanswered, kProbedTarget,
        SecureInputState::unanswered(kTargetHolder) },
    { "noLockerButOrdinaryField", Lock::unknown, Field::notPassword, kProbedTarget, SecureInputState::inactive() },
    { "noLockerAndTargetOffTheBus", Lock::unknown, Field::offTheBus, kProbedTarget, SecureInputState::unknown() },
    { "noLockerAndNoFocusedElement", Lock::unknown, Field::noFocusedElement, kProbedTarget, SecureInputState::unknown() },
    { "noTargetAndNoLocker", Lock::unknown, Field::password, std::nullopt, SecureInputState::unknown() },
    { "noTargetButUnlocked", Lock::unlocked, Field::password, std::nullopt, SecureInputState::inactive() },
};

class Probe : public testing::TestWithParam<ProbeCase> { };

TEST_P(Probe, CombinesScreenLockerAndFocusedField)
{
    const ProbeCase &row = GetParam();
    FakeScreenLock screenLock;
    // A process id goes with the locked state alone; other rows leave it empty.
    screenLock.current = { row.lock, row.lock == Lock::locked ? std::optional<qint32>(kLocker) : std::nullopt };
    // Stays empty until the probe asks about a field, so the check below also fails if the
    // question is never put.
    std::optional<qint32> askedPid;
    const SecureInputProbe probe(
        screenLock,
        [&](qint32 pid) {
            askedPid = pid;
            return readyTask(row.passwordField);
        },
        bundleOf);

    EXPECT_EQ(waitForTask(probe.current(row.target)), row.expected);
    // With a locked screen or no target the field cannot change the result, so the test leaves
    // open whether it was asked about.
    if (row.lock != Lock::locked && row.target) {
        EXPECT_EQ(askedPid, row.target);
    }
}

// GoogleTest accepts just letters, digits and underscores in these names and wants them unique, so
// a new row's `name` has to be written like an identifier.
INSTANTIATE_TEST_SUITE_P(
    SecureInputProbe, Probe, testing::ValuesIn(kCases), [](const auto &info) { return std::string(info.param.name); });

TEST(SecureInputProbe, LockerWithoutAKnownProcessIsStillActive)
{
    FakeScreenLock screenLock;
    screenLock.current = { Lock::locked, std::nullopt };
    const SecureInputProbe probe(
        screenLock, [](qint32) { return readyTask(PasswordFieldAnswer::notPassword); }, bundleOf);
    // The holder is empty in both parts. The target was passed in and bundleOf could name it, but
    // it must not be blamed for a lock held by an unidentified process.
    EXPECT_EQ(waitForTask(probe.current(kProbedTarget)), SecureInputState::active({}));
}
}
