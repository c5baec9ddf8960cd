// SPDX-License-Identifier: GPL-3.0-or-later
// The hold-key monitor on the real X server of the test session, its key pressed through XTest as
// a keyboard would.
#include <QuorvantisFoundation/SystemScheduler.h>
#include <QuorvantisLib/trigger/FnKeyMonitor.h>
#include <QuorvantisPlatform/HoldKeyEventSource.h>

#include <tests/support/EventLoop.h>

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

// Injects key presses into a running X server and checks that FnKeyMonitor turns those of its hold
// key into down and up callbacks. The fixture opens a Display connection of its own and sends keys
// through it with XTest, while the monitor listens through the candidates from
// systemHoldKeyEventSourceCandidates. The callbacks count into downs and ups. They arrive later
// than tap() returns, so a test has to run the event loop with runUntil before it reads a counter.
class FnKeyMonitorOnX11 : public testing::Test {
protected:
    void SetUp() override
    {
        m_display = XOpenDisplay(nullptr);
        ASSERT_NE(m_display, nullptr) << "no X display: run under scripts/ci-services";
    }
    void TearDown() override
    {
        // GoogleTest calls TearDown even after a fatal failure in SetUp, when there is no display
        // to close.
        if (m_display)
            XCloseDisplay(m_display);
    }

    // Sends one half of a key stroke, so a whole stroke takes two calls, down then up.
    void tap(KeySym keySym, bool down)
    {
        XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, keySym), down, CurrentTime);
        // XTest requests wait in Xlib's output buffer; XSync sends them and returns once the
        // server has processed them.
        XSync(m_display, False);
    }

    SystemScheduler scheduler{QCoreApplication::instance()};
    int downs = 0;
    int ups = 0;

private:
    Display *m_display = nullptr;
};

TEST_F(FnKeyMonitorOnX11, AnXTestPressAndReleaseOfTheHoldKeyReachTheMonitor)
{
    FnKeyMonitor monitor(scheduler, systemHoldKeyEventSourceCandidates(kDefaultHoldKeyName));
    monitor.setOnFnKeyDown([this] { ++downs; });
    monitor.setOnFnKeyUp([this] { ++ups; });
    ASSERT_TRUE(monitor.start());
    EXPECT_TRUE(monitor.isRunning());

    // Other keys are not the hold key: had they counted, an up would come before the down below.
    tap(XK_Shift_L, true);
    tap(XK_Shift_L, false);
    tap(XK_Control_R, true);
    ASSERT_TRUE(runUntil([this] { return downs == 1; }));
    EXPECT_EQ(ups, 0);

    tap(XK_Control_R, false);
    ASSERT_TRUE(runUntil([this] { return ups == 1; }));
    EXPECT_EQ(downs, 1);
    monitor.stop();
}

TEST_F(FnKeyMonitorOnX11, TheHoldKeyCanBeAnotherKey)
{
    FnKeyMonitor monitor(scheduler, systemHoldKeyEventSourceCandidates(QStringLiteral("F9")));
    monitor.setOnFnKeyDown([this] { ++downs; });
    monitor.setOnFnKeyUp([this] { ++ups; });
    ASSERT_TRUE(monitor.start());

    // With F9 chosen, the right Control key that served in the test above must count for nothing.
    tap(XK_Control_R, true);
    tap(XK_Control_R, false);
    tap(XK_F9, true);
    ASSERT_TRUE(runUntil([this] { return downs == 1; }));
    EXPECT_EQ(ups, 0);

    tap(XK_F9, false);
    ASSERT_TRUE(runUntil([this] { return ups == 1; }));
    EXPECT_EQ(downs, 1);
}

TEST_F(FnKeyMonitorOnX11, AnUnknownKeyNameStartsNothing)
{
    FnKeyMonitor monitor(scheduler, systemHoldKeyEventSourceCandidates(QStringLiteral("NoSuchKey")));

    EXPECT_FALSE(monitor.start());
    EXPECT_FALSE(monitor.isRunning());
}

} // namespace
