// SPDX-License-Identifier: GPL-3.0-or-later
#include <tests/QuorvantisLib/DeliveryPrinters.h>

#include <QuorvantisLib/keystroke/PasteKeystroke.h>
#include <tests/support/FakeKeystrokePoster.h>
#include <tests/support/EventLoop.h>
#include <tests/support/FakeScreenLock.h>
#include <tests/support/ReadyTask.h>

#include <gtest/gtest.h>

namespace {
// The process id handed to post(). It comes back in the holder when the target's own field is the
// reason, unlike the 55 used for the screen locker below.
constexpr qint32 kTarget = 300;

// Joins the probe under test conditions to a fake lock and a fake poster. The probe is read before
// and after typing, and `duringPaste` lets a test change the world between the two readings.
// Members are built in declaration order, so the fakes must stay above `probe`, and `probe` and
// `poster` above `keystroke`.
class PasteKeystrokeTest : public testing::Test {
protected:
    FakeScreenLock screenLock;
    PasswordFieldAnswer passwordField = PasswordFieldAnswer::notPassword;
    FakeKeystrokePoster poster;
    // The lambda reads `passwordField` at each call rather than keeping a copy, so a test can
    // change the answer between posts or in the middle of one.
    SecureInputProbe probe { screenLock, [this](qint32) { return readyTask(passwordField); },
        [](qint32) { return std::optional<QString>(QStringLiteral("org.example.App")); } };
    PasteKeystroke keystroke { probe, poster };
};

TEST_F(PasteKeystrokeTest, RefusesWhileSecureInputIsActiveOrUntoldAndTypesNothing)
{
    const SecureInputHolder holder { kTarget, QStringLiteral("org.example.App") };
    passwordField = PasswordFieldAnswer::password;
    PasteKeystrokeResult result = waitForTask(keystroke.post(kTarget));
    EXPECT_EQ(result.attempt, PasteKeystrokeAttempt::refusedSecureInput(holder));
    EXPECT_EQ(result.secureInput, SecureInputState::active(holder));

    screenLock.current = { ScreenLockState::Kind::unlocked, std::nullopt };
    passwordField = PasswordFieldAnswer::unanswered;
    result = waitForTask(keystroke.post(kTarget));
    // The refusal is the same as for a password field; just `secureInput` tells a field that did
    // not answer from one known to be a password.
    EXPECT_EQ(result.attempt, PasteKeystrokeAttempt::refusedSecureInput(holder));
    EXPECT_EQ(result.secureInput, SecureInputState::unanswered(holder));
    EXPECT_EQ(poster.pastes, 0);
}

// Typing is held back for active or unanswered input, not for a merely unknown state.
TEST_F(PasteKeystrokeTest, TypesWhenInactiveOrUnknownAndIntoAnApplicationOffTheBus)
{
    screenLock.current = { ScreenLockState::Kind::unlocked, std::nullopt };
    EXPECT_EQ(waitForTask(keystroke.post(kTarget)),
        (PasteKeystrokeResult { PasteKeystrokeAttempt::posted(), SecureInputState::inactive() }));

    passwordField = PasswordFieldAnswer::offTheBus;
    EXPECT_EQ(waitForTask(keystroke.post(kTarget)),
        (PasteKeystrokeResult { PasteKeystrokeAttempt::posted(), SecureInputState::inactive() }));

    // The field is still off the bus here. With the lock reset as well, nothing is left to vouch
    // for the state, so it turns from inactive to unknown, and the keystroke is still typed.
    screenLock.current = {};
    EXPECT_EQ(waitForTask(keystroke.post(kTarget)),
        (PasteKeystrokeResult { PasteKeystrokeAttempt::posted(), SecureInputState::unknown() }));
    EXPECT_EQ(poster.pastes, 3);
}

// When the poster fails, the state read before typing is reported along with the failure.
TEST_F(PasteKeystrokeTest, EventsThatCannotBeMadeKeepTheFirstState)
{
    poster.succeeds = false;
    EXPECT_EQ(waitForTask(keystroke.post(kTarget)),
        (PasteKeystrokeResult { PasteKeystrokeAttempt::constructionFailed(), SecureInputState::inactive() }));
}

TEST_F(PasteKeystrokeTest, SecureInputTurningOnWhileTypingIsRecorded)
{
    // The first reading finds nothing secure and lets the keystroke through; the second finds the
    // lock held by process 55. The attempt stays posted, as it has already happened, while the
    // state changes to active.
    poster.duringPaste = [this] { screenLock.current = { ScreenLockState::Kind::locked, 55 }; };
    const PasteKeystrokeResult result = waitForTask(keystroke.post(kTarget));
    EXPECT_EQ(result.attempt, PasteKeystrokeAttempt::posted());
    EXPECT_EQ(result.secureInput, SecureInputState::active({ 55, QStringLiteral("org.example.App") }));
}

TEST_F(PasteKeystrokeTest, AnAnswerAfterUnknownReplacesIt)
{
    // With no lock state and the target off the bus, the first reading is unknown. The second one
    // is a definite answer and takes its place.
    passwordField = PasswordFieldAnswer::offTheBus;
    poster.duringPaste = [this] { passwordField = PasswordFieldAnswer::notPassword; };
    EXPECT_EQ(waitForTask(keystroke.post(kTarget)).secureInput, SecureInputState::inactive());
}

TEST_F(PasteKeystrokeTest, LosingTheAnswerAfterTypingKeepsTheFirstState)
{
    // The second reading alone would be unanswered, but it must not displace the inactive state
    // that allowed the typing.
    poster.duringPaste = [this] { passwordField = PasswordFieldAnswer::unanswered; };
    EXPECT_EQ(waitForTask(keystroke.post(kTarget)).secureInput, SecureInputState::inactive());
}
}
