// SPDX-License-Identifier: GPL-3.0-or-later
// The recorder page in the view host, on the real X display and accessibility bus of
// scripts/ci-services: its controls read over AT-SPI, walked by XTest Tab and pressed with Space,
// with what reached the host's driver read from the host.
#include "../DeterministicViewFixture.h"

#include <tests/support/AccessibleTree.h>
#include <tests/support/EventLoop.h>
#include <tests/support/ViewHostProcess.h>

// Xlib's macros last, after every header they would break.
#include <tests/support/X11TestKeys.h>

#include <X11/keysym.h>

#include <functional>

namespace RecorderPageIntegrationTest {
using namespace std::chrono_literals;

// QStringLiteral accepts nothing but a string literal, so the build has to define the macro with
// its quotes.
const QString kRecorderViewHost = QStringLiteral(QUORVANTIS_VIEW_HOST);

using RecorderPageIntegration = DeterministicViewFixture;

// Reads one snapshot of the tree and presses no key, so it needs no XTest connection.
TEST_F(RecorderPageIntegration, AScreenReaderFindsTheRecordingControlsMeterAndLiveText)
{
    AccessibleTree tree;
    ViewHostProcess host(kRecorderViewHost,
                         { .view = QStringLiteral("recorder"), .scenario = QStringLiteral("recording"), .size = { 800, 520 } });
    ASSERT_TRUE(host.isReady());
    // The inner time-out is shorter than the outer one, so the tree's own search gives up before
    // the wait around it does.
    const AccessibleNode application = waitFor(tree.application(host.pid(), 10s), 15s);

    EXPECT_NE(application.find(QStringLiteral("push button"), QStringLiteral("Stop recording")), nullptr)
        << application.outline();
    EXPECT_NE(application.find(QStringLiteral("push button"), QStringLiteral("Discard recording")), nullptr);
    const AccessibleNode *meter = application.findNamed(QStringLiteral("Microphone level"));
    ASSERT_NE(meter, nullptr) << application.outline();
    // The level's number is left open; the check is that a reader hears it with its unit.
    EXPECT_TRUE(meter->description.endsWith(QStringLiteral(" percent"))) << meter->description.toStdString();
    // The heading above it reads the same words; the transcript is the one that takes the focus.
    std::function<const AccessibleNode *(const AccessibleNode &)> findTranscript = [&](const AccessibleNode &node) {
        if (node.name == QLatin1String("Live transcript") && node.has(QStringLiteral("focusable")))
            return &node;
        // Depth first, a node before its children, so the first match in tree order wins.
        for (const AccessibleNode &child : node.children) {
            if (const AccessibleNode *found = findTranscript(child))
                return found;
        }
        // The lambda's return type is deduced, and a bare nullptr would clash with the node
        // pointers returned above; the cast gives every return the same type.
        return static_cast<const AccessibleNode *>(nullptr);
    };
    // The pointer leads into `application`, which must stay alive and unchanged while it is used.
    const AccessibleNode *transcript = findTranscript(application);
    ASSERT_NE(transcript, nullptr) << application.outline();
    EXPECT_EQ(transcript->text, QStringLiteral("Let's move the design review to Thursday afternoon"));
}

// Goes forward to the last control, opens and leaves its confirmation, then walks back to "Pause"
// and presses it.
TEST_F(RecorderPageIntegration, TabWalksTheCapturingControlsAndSpacePauses)
{
    AccessibleTree tree;
    ViewHostProcess host(kRecorderViewHost,
                         { .view = QStringLiteral("recorder"), .scenario = QStringLiteral("recording"), .size = { 800, 520 } });
    ASSERT_TRUE(host.isReady());
    X11TestKeys hands;
    ASSERT_TRUE(hands.isOpen());

    // The page comes up with this button focused; the Tabs below are counted from here.
    waitFor(tree.nextFocus(host.pid(), QStringLiteral("Stop recording"), 5s), 10s);
    for (const char *name : { "Pause", "Live transcript", "Discard recording" }) {
        hands.tap(XK_Tab);
        // Waiting for each focus before the next key keeps the keys from overtaking the page.
        const AccessibleNode focused = waitFor(tree.nextFocus(host.pid(), QString::fromLatin1(name), 5s), 10s);
        EXPECT_TRUE(focused.has(QStringLiteral("focused"))) << name;
    }

    // Escape closes the confirmation; nothing reaches the driver.
    hands.tap(XK_space);
    waitFor(tree.nextFocus(host.pid(), QStringLiteral("Keep recording"), 5s), 10s);
    hands.tap(XK_Escape);
    // The focus coming back shows that the confirmation has closed, so the count below is read
    // after Escape took effect.
    waitFor(tree.nextFocus(host.pid(), QStringLiteral("Discard recording"), 5s), 10s);
    EXPECT_EQ(host.driverCalls(QStringLiteral("discard")), 0);

    // Shift stays down over two Tabs, from "Discard recording" to "Live transcript" to "Pause",
    // and is released before Space so that Space arrives without a modifier.
    hands.press(XK_Shift_L);
    hands.tap(XK_Tab);
    waitFor(tree.nextFocus(host.pid(), QStringLiteral("Live transcript"), 5s), 10s);
    hands.tap(XK_Tab);
    hands.release(XK_Shift_L);
    waitFor(tree.nextFocus(host.pid(), QStringLiteral("Pause"), 5s), 10s);
    hands.tap(XK_space);
    // Waits for any count but zero and leaves the exact number to the check after it, where a
    // press that paused twice would show as 2.
    EXPECT_TRUE(runUntil([&] { return host.driverCalls(QStringLiteral("pause")) != 0; }))
        << "Space on \"Pause\" reached no driver";
    EXPECT_EQ(host.driverCalls(QStringLiteral("pause")), 1);
}

// Uses the "ready" scenario, in which nothing is being captured yet and "Start recording" has the
// focus from the beginning, so no Tab is needed.
TEST_F(RecorderPageIntegration, SpaceOnStartRecordingStartsACapture)
{
    AccessibleTree tree;
    ViewHostProcess host(kRecorderViewHost,
                         { .view = QStringLiteral("recorder"), .scenario = QStringLiteral("ready"), .size = { 800, 520 } });
    ASSERT_TRUE(host.isReady());
    X11TestKeys hands;
    ASSERT_TRUE(hands.isOpen());

    waitFor(tree.nextFocus(host.pid(), QStringLiteral("Start recording"), 5s), 10s);
    hands.tap(XK_space);
    EXPECT_TRUE(runUntil([&] { return host.driverCalls(QStringLiteral("start")) != 0; }))
        << "Space on \"Start recording\" reached no driver";
    // One press, one start: a second call from the same key would fail here.
    EXPECT_EQ(host.driverCalls(QStringLiteral("start")), 1);
}
}
