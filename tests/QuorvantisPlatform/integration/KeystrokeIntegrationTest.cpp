// SPDX-License-Identifier: GPL-3.0-or-later
#include <tests/support/TestPeer.h>
#include <tests/support/X11TestKeys.h>

#include <QuorvantisLib/delivery/SubmitKeystroke.h>
#include <QuorvantisLib/keystroke/PasteKeystroke.h>
#include <QuorvantisPlatform/linux/DBusScreenLock.h>
#include <QuorvantisPlatform/linux/X11KeystrokePoster.h>
#include <QuorvantisPlatform/linux/X11ModifierState.h>

#include <tests/support/EventLoop.h>
#include <tests/support/ReadyTask.h>

#include <X11/keysym.h>

#include <tuple>

#include <gtest/gtest.h>

namespace {
// Types paste and submit keys into a peer's window on a running X server and compares the key
// events the window logs, in order. X11KeystrokePoster sends the keys, with X11ModifierState
// telling which modifiers are held. PasteKeystroke and SubmitKeystroke first ask a
// SecureInputProbe whether typing is allowed. X11TestKeys plays the user's hands on the same
// keyboard. linesAfterReady() counts from the start of the log, so a later check in a test sees
// the earlier lines again.
const QStringList kControlV { QStringLiteral("down Control_L"), QStringLiteral("down v"), QStringLiteral("up v"),
    QStringLiteral("up Control_L") };

class KeystrokeIntegration : public testing::Test {
protected:
    void SetUp() override
    {
        modifiers = X11ModifierState::create();
        ASSERT_TRUE(modifiers) << "needs an X display (scripts/ci-services)";
        poster = X11KeystrokePoster::create(*modifiers);
        ASSERT_TRUE(poster);
        // Keys sent before the peer's window is ready would not show up in its log.
        ASSERT_TRUE(keys.waitUntilReady());
    }

    // Declared before poster, which is made from it, so that poster is destroyed first.
    std::unique_ptr<X11ModifierState> modifiers;
    std::unique_ptr<X11KeystrokePoster> poster;
    TestPeer keys { { QStringLiteral("keys") } };
};

TEST_F(KeystrokeIntegration, PasteArrivesAsControlV)
{
    ASSERT_TRUE(poster->postPaste());
    EXPECT_EQ(keys.linesAfterReady(4), kControlV);
}

TEST_F(KeystrokeIntegration, ControlTheUserHoldsIsUsedAndLeftDown)
{
    X11TestKeys hands;
    hands.press(XK_Control_L);
    // The press came over another connection. A paste sent before `modifiers` reports it would
    // press a Control of its own.
    ASSERT_TRUE(runUntil([&] { return modifiers->current().value_or(Modifiers()).testFlag(Modifier::control); }));
    ASSERT_TRUE(poster->postPaste());
    EXPECT_EQ(keys.linesAfterReady(3),
        (QStringList { QStringLiteral("down Control_L"), QStringLiteral("down v"), QStringLiteral("up v") }));
    EXPECT_TRUE(modifiers->current().value_or(Modifiers()).testFlag(Modifier::control));

    hands.release(XK_Control_L);
    // mid(3) skips the three lines checked above. The single "up" is the user's own release, so
    // the paste sent none.
    EXPECT_EQ(keys.linesAfterReady(4).mid(3), QStringList { QStringLiteral("up Control_L") });
}

TEST_F(KeystrokeIntegration, ShiftOrAltTheUserHoldsIsLiftedForThePasteAndHeldAgain)
{
    QStringList expected;
    for (const auto &[keysym, name, modifier] : { std::tuple(XK_Shift_L, "Shift_L", Modifier::shift),
             std::tuple(XK_Alt_L, "Alt_L", Modifier::alt) }) {
        X11TestKeys hands;
        hands.press(keysym);
        ASSERT_TRUE(runUntil([&] { return modifiers->current().value_or(Modifiers()).testFlag(modifier); }));
        ASSERT_TRUE(poster->postPaste());
        // The modifier counts as held again although the user never moved the key: the paste
        // pressed it once more after lifting it.
        EXPECT_TRUE(modifiers->current().value_or(Modifiers()).testFlag(modifier)) << name;
        hands.release(keysym);
        const QString down = QStringLiteral("down ") + QString::fromLatin1(name);
        const QString up = QStringLiteral("up ") + QString::fromLatin1(name);
        // Eight lines a round, 16 in all. For Shift: the user's press, the lifting, four lines of
        // Control+V, the pressing again and the user's release.
        expected += QStringList { down, up } + kControlV + QStringList { down, up };
    }
    EXPECT_EQ(keys.linesAfterReady(expected.size()), expected);
}

TEST_F(KeystrokeIntegration, NothingIsTypedWhileTheScreenIsLocked)
{
    const DBusScreenLock screenLock;
    // Both lambdas give fixed answers that name no password field and no holder, which leaves the
    // decision to the screen lock.
    const SecureInputProbe probe(
        screenLock, [](qint32) { return readyTask(PasswordFieldAnswer::offTheBus); }, [](qint32) { return std::nullopt; });
    PasteKeystroke keystroke(probe, *poster);

    TestPeer locker({ QStringLiteral("screensaver"), QStringLiteral("on") });
    ASSERT_TRUE(locker.waitUntilReady());
    // A refusal names who holds the input, here the process of the peer that reports the lock.
    const SecureInputHolder holder { qint32(locker.pid()), std::nullopt };
    EXPECT_EQ(waitForTask(keystroke.post(std::nullopt)).attempt, PasteKeystrokeAttempt::refusedSecureInput(holder));

    locker.stop();
    // News of the peer's end comes through the event loop. Any state but locked will do, since
    // with the peer gone the answer need not be a plain "unlocked".
    ASSERT_TRUE(runUntil([&] { return screenLock.state().kind != ScreenLockState::Kind::locked; }));
    EXPECT_EQ(waitForTask(keystroke.post(std::nullopt)).attempt, PasteKeystrokeAttempt::posted());
    // A key tapped afterwards marks the end: everything the window got before it came from the second try.
    X11TestKeys hands;
    hands.tap(XK_F1);
    const QStringList expected = kControlV + QStringList { QStringLiteral("down F1"), QStringLiteral("up F1") };
    EXPECT_EQ(keys.linesAfterReady(6), expected);
}

// Lock keys are not held modifiers: with both on, Return and Control+Return must still be typed,
// and the locks must not be touched.
TEST_F(KeystrokeIntegration, SubmitKeysArriveAsReturnAndControlReturnDespiteLockKeys)
{
    const DBusScreenLock screenLock;
    const SecureInputProbe probe(
        screenLock, [](qint32) { return readyTask(PasswordFieldAnswer::notPassword); }, [](qint32) { return std::nullopt; });
    SubmitKeystroke submit(probe, *modifiers, *poster);
    const auto ready = [] { return true; };
    X11TestKeys hands;
    hands.tap(XK_Caps_Lock);
    hands.tap(XK_Num_Lock);

    EXPECT_TRUE(waitForTask(submit.post(RecordingSubmitKey::enter, qint32(keys.pid()), ready)));
    EXPECT_TRUE(waitForTask(submit.post(RecordingSubmitKey::commandEnter, qint32(keys.pid()), ready)));
    // Switches both locks off again, because they belong to the server and would reach the next
    // test.
    hands.tap(XK_Caps_Lock);
    hands.tap(XK_Num_Lock);
    // Fourteen lines: four for the locks going on, two for Return, four for Control+Return and
    // four for the locks going off.
    EXPECT_EQ(keys.linesAfterReady(14),
        (QStringList { QStringLiteral("down Caps_Lock"), QStringLiteral("up Caps_Lock"), QStringLiteral("down Num_Lock"),
            QStringLiteral("up Num_Lock"), QStringLiteral("down Return"), QStringLiteral("up Return"),
            QStringLiteral("down Control_L"), QStringLiteral("down Return"), QStringLiteral("up Return"),
            QStringLiteral("up Control_L"), QStringLiteral("down Caps_Lock"), QStringLiteral("up Caps_Lock"),
            QStringLiteral("down Num_Lock"), QStringLiteral("up Num_Lock") }));
}

// A paste lifts a held Shift, but a submit key gives up: post() answers false and types nothing.
TEST_F(KeystrokeIntegration, SubmitKeyIsNotTypedWhileShiftIsHeld)
{
    const DBusScreenLock screenLock;
    const SecureInputProbe probe(
        screenLock, [](qint32) { return readyTask(PasswordFieldAnswer::notPassword); }, [](qint32) { return std::nullopt; });
    SubmitKeystroke submit(probe, *modifiers, *poster);
    X11TestKeys hands;
    hands.press(XK_Shift_L);
    ASSERT_TRUE(runUntil([&] { return modifiers->current().value_or(Modifiers()).testFlag(Modifier::shift); }));
    EXPECT_FALSE(waitForTask(submit.post(RecordingSubmitKey::enter, qint32(keys.pid()), [] { return true; })));
    hands.release(XK_Shift_L);
    // F1 marks the end of the log, so a Return typed in spite of the refusal would stand before
    // it.
    hands.tap(XK_F1);
    EXPECT_EQ(keys.linesAfterReady(4),
        (QStringList { QStringLiteral("down Shift_L"), QStringLiteral("up Shift_L"), QStringLiteral("down F1"),
            QStringLiteral("up F1") }));
}
}
