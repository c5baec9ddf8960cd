// SPDX-License-Identifier: GPL-3.0-or-later
// The global shortcut's recorder control on the real X display and accessibility bus: found by its
// names, reached and used by keyboard alone.
#include "../DeterministicViewFixture.h"

#include <tests/support/AccessibleTree.h>
#include <tests/support/EventLoop.h>
#include <tests/support/ViewHostProcess.h>

// Xlib's macros last, after every header they would break.
#include <tests/support/X11TestKeys.h>

#include <X11/keysym.h>

namespace ShortcutRecorderIntegrationTest {
using namespace std::chrono_literals;

const QString kRecorderHost = QStringLiteral(QUORVANTIS_VIEW_HOST);

using ShortcutRecorderIntegration = DeterministicViewFixture;

// The text of the field as a screen reader reads it, once it is `expected` (or the wait is over).
QString recordedText(AccessibleTree &tree, qint32 pid, const QString &expected)
{
    QString text;
    runUntil([&] {
        const AccessibleNode application = waitFor(tree.application(pid, 10s), 15s);
        const AccessibleNode *field = application.findNamed(QStringLiteral("Recording shortcut"));
        const AccessibleNode *entry = field && !field->children.isEmpty() ? &field->children.front() : field;
        text = entry ? entry->text : QString();
        return text == expected;
    }, 10s);
    return text;
}

TEST_F(ShortcutRecorderIntegration, TheFieldAndItsClearButtonAreFoundByNameAndUsedByKeyboard)
{
    AccessibleTree tree;
    ViewHostProcess host(kRecorderHost, { .view = QStringLiteral("shortcut-recorder"), .size = { 480, 160 } });
    ASSERT_TRUE(host.isReady());
    const AccessibleNode application = waitFor(tree.application(host.pid(), 10s), 15s);
    ASSERT_NE(application.findNamed(QStringLiteral("Recording shortcut")), nullptr) << application.outline();
    ASSERT_NE(application.find(QStringLiteral("push button"), QStringLiteral("Clear Recording shortcut")), nullptr)
        << application.outline();
    EXPECT_EQ(recordedText(tree, host.pid(), QStringLiteral("F5")), QStringLiteral("F5"));

    // The window comes up on the field, listening: a chord records, and the focus moves on to the
    // clear button.
    const AccessibleNode *field = application.findNamed(QStringLiteral("Recording shortcut"));
    EXPECT_TRUE(field->has(QStringLiteral("focused"))) << application.outline();
    X11TestKeys hands;
    ASSERT_TRUE(hands.isOpen());
    hands.press(XK_Control_L);
    hands.press(XK_Alt_L);
    hands.tap(XK_k);
    hands.release(XK_Alt_L);
    hands.release(XK_Control_L);
    waitFor(tree.nextFocus(host.pid(), QStringLiteral("Clear Recording shortcut"), 5s), 10s);
    EXPECT_EQ(recordedText(tree, host.pid(), QStringLiteral("Ctrl+Alt+K")), QStringLiteral("Ctrl+Alt+K"));

    // Tab and Shift+Tab move between the two as anywhere else, listening or not.
    hands.tap(XK_Tab);
    waitFor(tree.nextFocus(host.pid(), QStringLiteral("Recording shortcut"), 5s), 10s);
    hands.tap(XK_Tab);
    waitFor(tree.nextFocus(host.pid(), QStringLiteral("Clear Recording shortcut"), 5s), 10s);
    hands.press(XK_Shift_L);
    hands.tap(XK_Tab);
    hands.release(XK_Shift_L);
    waitFor(tree.nextFocus(host.pid(), QStringLiteral("Recording shortcut"), 5s), 10s);

    // Escape while listening keeps what there was; Space on the clear button clears it.
    hands.tap(XK_Escape);
    waitFor(tree.nextFocus(host.pid(), QStringLiteral("Clear Recording shortcut"), 5s), 10s);
    EXPECT_EQ(recordedText(tree, host.pid(), QStringLiteral("Ctrl+Alt+K")), QStringLiteral("Ctrl+Alt+K"));
    hands.tap(XK_space);
    EXPECT_EQ(recordedText(tree, host.pid(), QString()), QString());
}
}
