// SPDX-License-Identifier: GPL-3.0-or-later
// The tap key observed on the X server of the test session, pressed through XTest as a keyboard
// would while another client holds the focus, and sleep announced as logind does.
#include <QuorvantisApp/shortcut/FunctionKeyGesture.h>
#include <QuorvantisApp/shortcut/SystemFunctionKeyEventSource.h>
#include <QuorvantisPlatform/HoldKeyEventSource.h>
#include <QuorvantisPlatform/linux/LogindSleepNotifications.h>
#include <QuorvantisPlatform/linux/XInputTapKeyDriver.h>

#include <tests/support/EventLoop.h>
#include <tests/support/FakeActivationNotifications.h>
#include <tests/support/FakeFunctionKeyTapDriver.h>
#include <tests/support/FakeSleepNotifications.h>
#include <tests/support/TestPeer.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <vector>

using namespace Qt::StringLiterals;

namespace TapKeyIntegrationTest {
// Trust that is there from the start and never changes.
bool alwaysTrusted()
{
    return true;
}
// Hands back an empty connection and drops the callback, so the source under test can never be
// told of a change in trust.
QMetaObject::Connection trustNeverChanges(QObject &, std::function<void()>)
{
    return {};
}

// The real driver under the source, its inputs fed to a gesture, while the test peer's window has
// the focus and prints every key it receives.
class TapKeyOnX11 : public testing::Test {
protected:
    void SetUp() override
    {
        // A null name takes the server from DISPLAY. This connection only sends input; the driver
        // under test is not handed it.
        m_display = XOpenDisplay(nullptr);
        ASSERT_NE(m_display, nullptr) << "no X display: run under scripts/ci-services";
        // The peer must be ready before the first key is sent, or the tests that read its lines
        // could miss the start of a sequence.
        ASSERT_TRUE(focusedWindow.waitUntilReady());
        // Every input is recorded as it came. A chord swaps in a fresh gesture, which forgets the
        // press that began it, so the release that follows cannot complete a tap; any other input
        // goes to the gesture, which returns true when a tap is complete.
        source.start([this](const FunctionKeyInput &input) {
            inputs.push_back(input);
            if (input.isChord())
                gesture = FunctionKeyGesture();
            else if (gesture.consume(input))
                ++taps;
        });
        ASSERT_EQ(source.status(), FunctionKeyEventSourceStatus::ready);
    }
    void TearDown() override
    {
        // The callback writes to `inputs`, `gesture` and `taps`, which are declared after `source`
        // and so destroyed before it; the source is stopped while they still exist.
        source.stop();
        // googletest runs TearDown even when an assertion ended SetUp early, so the display may
        // still be null here.
        if (m_display)
            XCloseDisplay(m_display);
    }

    // A key or button after `delay` ms of the server's time.
    void key(KeySym keySym, bool down, unsigned long delay = CurrentTime)
    {
        XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, keySym), down, delay);
        // Xlib buffers requests; XSync sends them and waits until the server has processed them,
        // which keeps calls in a test in the order written.
        XSync(m_display, False);
    }
    void button(unsigned int button, bool down)
    {
        XTestFakeButtonEvent(m_display, button, down, CurrentTime);
        XSync(m_display, False);
    }
    // A clean tap, which must be the only one counted: the sequence before it counted none.
    void expectOnlyAFollowingTapCounts()
    {
        key(XK_Control_R, true);
        key(XK_Control_R, false);
        // A failed ASSERT returns from this helper only; the calling test carries on with its next
        // line.
        ASSERT_TRUE(runUntil([this] { return taps > 0; }));
        EXPECT_EQ(taps, 1);
    }

    TestPeer focusedWindow{{QStringLiteral("keys")}};
    // Only the driver is real. The notifications are fakes to which the fixture keeps no pointer,
    // so nothing in these tests announces an activation or a sleep.
    SystemFunctionKeyEventSource source{std::make_unique<XInputTapKeyDriver>(QByteArray(kDefaultHoldKeyName.data())),
        alwaysTrusted, trustNeverChanges, std::make_shared<FakeActivationNotifications>(),
        std::make_shared<FakeSleepNotifications>()};
    FunctionKeyGesture gesture;
    std::vector<FunctionKeyInput> inputs;
    int taps = 0;

private:
    Display *m_display = nullptr;
};

TEST_F(TapKeyOnX11, ATapIsAPressAndACleanReleaseAndTheFocusedWindowStillGetsTheKey)
{
    key(XK_Control_R, true);
    key(XK_Control_R, false);
    ASSERT_TRUE(runUntil([this] { return inputs.size() >= 2; }));
    // Waiting for at least two and then requiring exactly two catches a surplus input, and guards
    // the indexing below.
    ASSERT_EQ(inputs.size(), 2u);
    EXPECT_TRUE(inputs[0].down());
    EXPECT_FALSE(inputs[0].otherModifiers());
    EXPECT_FALSE(inputs[1].isChord());
    EXPECT_FALSE(inputs[1].down());
    // Equal times are allowed, because press and release are sent without a delay and can fall in
    // the same millisecond.
    EXPECT_GE(inputs[1].timestamp(), inputs[0].timestamp());
    EXPECT_EQ(taps, 1);
    // The peer receives both events, so the driver watches the key without taking it away from the
    // focused client.
    EXPECT_EQ(focusedWindow.linesAfterReady(2), (QStringList{u"down Control_R"_s, u"up Control_R"_s}));
}

TEST_F(TapKeyOnX11, AKeyDuringThePressIsAChordAndReachesTheFocusedWindow)
{
    key(XK_Control_R, true);
    key(XK_a, true);
    key(XK_a, false);
    key(XK_Control_R, false);
    ASSERT_TRUE(runUntil([this] { return inputs.size() >= 2; }));
    // The press is inputs[0]; the second key makes inputs[1] a chord before the tap key is
    // released.
    EXPECT_TRUE(inputs[1].isChord());
    expectOnlyAFollowingTapCounts();
    // Six lines are the four of this sequence and the two of the tap sent by the helper, so this
    // has to come after it; mid(0, 4) keeps the first four.
    EXPECT_EQ(focusedWindow.linesAfterReady(6).mid(0, 4),
        (QStringList{u"down Control_R"_s, u"down a"_s, u"up a"_s, u"up Control_R"_s}));
}

TEST_F(TapKeyOnX11, AWheelClickDuringThePressIsAChord)
{
    key(XK_Control_R, true);
    // X reports a wheel step as a press and release of a button, 4 being a step up.
    button(4, true);
    button(4, false);
    key(XK_Control_R, false);
    ASSERT_TRUE(runUntil([this] { return inputs.size() >= 2; }));
    EXPECT_TRUE(inputs[1].isChord());
    expectOnlyAFollowingTapCounts();
}

TEST_F(TapKeyOnX11, AHoldOfOneAndAHalfSecondsIsNoTap)
{
    key(XK_Control_R, true);
    // The server holds the release back for 1500 ms, so the length of the hold does not depend on
    // how promptly this process runs.
    key(XK_Control_R, false, 1500);
    ASSERT_TRUE(runUntil([this] { return inputs.size() >= 2; }, std::chrono::seconds(5)));
    // A hold that is too long arrives as a chord, not as a release, and so resets the gesture
    // through the same branch as a second key.
    EXPECT_TRUE(inputs[1].isChord());
    expectOnlyAFollowingTapCounts();
}

TEST_F(TapKeyOnX11, APressWithShiftHeldFirstIsNoTap)
{
    // Shift goes down before the tap key, so no key is added during the press. What the source
    // reports for it is left open; only the count of taps is checked.
    key(XK_Shift_L, true);
    key(XK_Control_R, true);
    key(XK_Control_R, false);
    key(XK_Shift_L, false);
    expectOnlyAFollowingTapCounts();
    EXPECT_EQ(focusedWindow.linesAfterReady(6).mid(0, 4),
        (QStringList{u"down Shift_L"_s, u"down Control_R"_s, u"up Control_R"_s, u"up Shift_L"_s}));
}

TEST(LogindSleepNotifications, PrepareForSleepInterruptsTheTapAndWakeRestoresIt)
{
    TestPeer logind({QStringLiteral("logind")});
    ASSERT_TRUE(logind.waitUntilReady());
    // The source owns the driver; this pointer only looks at it and is valid while the source
    // keeps it.
    auto *tap = new FakeFunctionKeyTapDriver;
    // The reverse of the fixture: the driver is a fake and the sleep notifications are real,
    // listening on the session bus, where the peer plays logind.
    SystemFunctionKeyEventSource source(std::unique_ptr<FunctionKeyTapDriver>(tap), alwaysTrusted, trustNeverChanges,
        std::make_shared<FakeActivationNotifications>(),
        std::make_shared<LogindSleepNotifications>(QDBusConnection::sessionBus()));
    source.start([](const FunctionKeyInput &) {});
    ASSERT_EQ(source.status(), FunctionKeyEventSourceStatus::ready);

    logind.writeLine("sleep");
    // The status is awaited first because the signal arrives through the event loop; the driver is
    // looked at only after the source has reacted.
    EXPECT_TRUE(runUntil([&] { return source.status() == FunctionKeyEventSourceStatus::interrupted; }));
    EXPECT_FALSE(tap->isInstalled());
    logind.writeLine("wake");
    EXPECT_TRUE(runUntil([&] { return source.status() == FunctionKeyEventSourceStatus::ready; }));
    EXPECT_TRUE(tap->isInstalled());
}
}
