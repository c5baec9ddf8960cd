// SPDX-License-Identifier: GPL-3.0-or-later
// The compact recorder and the toolbar's actions in the view host, on the real X display and
// accessibility bus of scripts/ci-services: walked by XTest Tab, pressed with Space, read over
// AT-SPI, with what reached the host's driver read from the host.
#include "../DeterministicViewFixture.h"

#include <tests/support/AccessibleTree.h>
#include <tests/support/EventLoop.h>
#include <tests/support/ViewHostProcess.h>

// Xlib's macros last, after every header they would break.
#include <tests/support/X11TestKeys.h>

#include <X11/keysym.h>

namespace CompactRecorderIntegrationTest {
using namespace std::chrono_literals;

// Each test starts its own view host process, waits until a known button has the focus, and from
// there sends real key presses. Because host and test are separate processes, nothing is read
// straight after a key: the test waits for a focus event or polls the host first. The order of
// steps matters, since each Tab walk ends on the button that the following Space is meant to
// press.
const QString kCompactViewHost = QStringLiteral(QUORVANTIS_VIEW_HOST);

using CompactRecorderIntegration = DeterministicViewFixture;

TEST_F(CompactRecorderIntegration, TabWalksTheBarsButtonsAndSpacePauses)
{
    AccessibleTree tree;
    ViewHostProcess host(kCompactViewHost, { .view = QStringLiteral("compact-recorder"),
                                             .scenario = QStringLiteral("recording"),
                                             .size = { 580, 80 } });
    ASSERT_TRUE(host.isReady());
    X11TestKeys hands;
    ASSERT_TRUE(hands.isOpen());

    // Waits for the starting focus before the first Tab; a key sent earlier could be lost or
    // counted from another place.
    waitFor(tree.nextFocus(host.pid(), QStringLiteral("Pause"), 5s), 10s);
    // Ends on "Pause" again, which proves that the walk wraps round and leaves the focus where
    // Space is pressed below.
    for (const char *name : { "Stop recording", "Expand Quorvantis", "Pause" }) {
        hands.tap(XK_Tab);
        const AccessibleNode focused = waitFor(tree.nextFocus(host.pid(), QString::fromLatin1(name), 5s), 10s);
        EXPECT_TRUE(focused.has(QStringLiteral("focused"))) << name;
    }
    const AccessibleNode application = waitFor(tree.application(host.pid(), 10s), 15s);
    for (const char *name : { "Pause", "Stop recording", "Expand Quorvantis" })
        EXPECT_NE(application.find(QStringLiteral("push button"), QString::fromLatin1(name)), nullptr)
            << name << '\n' << application.outline();

    hands.tap(XK_space);
    // The call is recorded in the other process, so it is polled for. The exact count is checked
    // afterwards, to catch one press that pauses twice.
    EXPECT_TRUE(runUntil([&] { return host.driverCalls(QStringLiteral("pause")) != 0; }))
        << "Space on \"Pause\" reached no driver";
    EXPECT_EQ(host.driverCalls(QStringLiteral("pause")), 1);
    EXPECT_EQ(host.driverCalls(QStringLiteral("stop")), 0);
}

TEST_F(CompactRecorderIntegration, TabWalksTheToolbarAndSpaceOpensTheRecordingControls)
{
    AccessibleTree tree;
    ViewHostProcess host(kCompactViewHost, { .view = QStringLiteral("toolbar-actions"),
                                             .scenario = QStringLiteral("transcript-recording"),
                                             .size = { 320, 120 } });
    ASSERT_TRUE(host.isReady());
    X11TestKeys hands;
    ASSERT_TRUE(hands.isOpen());

    waitFor(tree.nextFocus(host.pid(), QStringLiteral("Copy transcript"), 5s), 10s);
    // Five steps complete the circle back to "Copy transcript"; the two after it bring the focus
    // to "Recording controls", which Space then opens.
    for (const char *name : { "Export transcript", "Recording controls", "Minimize to bar", "Recording actions",
                              "Copy transcript", "Export transcript", "Recording controls" }) {
        hands.tap(XK_Tab);
        const AccessibleNode focused = waitFor(tree.nextFocus(host.pid(), QString::fromLatin1(name), 5s), 10s);
        EXPECT_TRUE(focused.has(QStringLiteral("focused"))) << name;
    }
    const AccessibleNode application = waitFor(tree.application(host.pid(), 10s), 15s);
    const AccessibleNode *control = application.find(QStringLiteral("push button"), QStringLiteral("Recording controls"));
    ASSERT_NE(control, nullptr) << application.outline();
    // The scenario has recorded 12.5 s.
    EXPECT_EQ(control->description, QStringLiteral("00:12"));

    hands.tap(XK_space);
    // Opening the controls must move the focus to their "Pause" without any Tab.
    const AccessibleNode pause = waitFor(tree.nextFocus(host.pid(), QStringLiteral("Pause"), 5s), 10s);
    EXPECT_TRUE(pause.has(QStringLiteral("focused")));
    hands.tap(XK_Escape);
    // Escape has to give the focus back to the button that opened the controls, so a keyboard user
    // keeps their place.
    waitFor(tree.nextFocus(host.pid(), QStringLiteral("Recording controls"), 5s), 10s);
    // "Pause" had the focus while the controls were open, so a zero here shows that neither the
    // opening Space nor Escape pressed it.
    EXPECT_EQ(host.driverCalls(QStringLiteral("pause")), 0);
    EXPECT_EQ(host.driverCalls(QStringLiteral("stop")), 0);
}
}
