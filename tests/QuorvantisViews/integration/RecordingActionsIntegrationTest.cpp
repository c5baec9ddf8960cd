// SPDX-License-Identifier: GPL-3.0-or-later
// A Library row's "more" button in the view host, used by keyboard alone and read over AT-SPI as
// a screen-reader user meets it.
#include "../DeterministicViewFixture.h"

#include <tests/support/AccessibleTree.h>
#include <tests/support/EventLoop.h>
#include <tests/support/ViewHostProcess.h>

// Xlib's macros last, after every header they would break.
#include <tests/support/X11TestKeys.h>

#include <X11/keysym.h>

namespace {
using namespace std::chrono_literals;

const QString kRecordingActionsHost = QStringLiteral(QUORVANTIS_VIEW_HOST);

using RecordingActionsIntegration = DeterministicViewFixture;

TEST_F(RecordingActionsIntegration, TheMoreButtonIsUsedByKeyboardAlone)
{
    AccessibleTree tree;
    ViewHostProcess host(kRecordingActionsHost, { .view = QStringLiteral("recording-actions"),
                                                  .scenario = QStringLiteral("library"),
                                                  .size = { 480, 160 } });
    ASSERT_TRUE(host.isReady());
    const AccessibleNode application = waitFor(tree.application(host.pid(), 10s), 15s);
    const AccessibleNode *button = application.find(QStringLiteral("push button"), QStringLiteral("Recording actions"));
    ASSERT_NE(button, nullptr) << application.outline();
    EXPECT_TRUE(button->has(QStringLiteral("focusable")));

    X11TestKeys hands;
    ASSERT_TRUE(hands.isOpen());
    hands.tap(XK_Tab);
    waitFor(tree.nextFocus(host.pid(), QStringLiteral("Recording actions"), 5s), 10s);

    // Space opens the menu, a popup without a name of its own. A screen reader meets its items
    // as Down moves through them; disabled ones are passed over, and here every one is enabled.
    hands.tap(XK_space);
    waitFor(tree.nextShown(host.pid(), QString(), 5s), 10s);
    for (const QString &item : { QStringLiteral("Rename"), QStringLiteral("Transcribe again\u2026"),
                                 QStringLiteral("Copy transcript"), QStringLiteral("Export transcript\u2026"),
                                 QStringLiteral("Delete recording\u2026") }) {
        hands.tap(XK_Down);
        const AccessibleNode reached = waitFor(tree.nextFocus(host.pid(), item, 5s), 10s);
        EXPECT_EQ(reached.role, QStringLiteral("menu item")) << item.toStdString();
        EXPECT_TRUE(reached.has(QStringLiteral("enabled"))) << item.toStdString();
    }

    // Down comes round to "Rename", and Return opens its dialog: the field has the focus; a
    // title and Return rename.
    hands.tap(XK_Down);
    waitFor(tree.nextFocus(host.pid(), QStringLiteral("Rename"), 5s), 10s);
    hands.tap(XK_Return);
    const AccessibleNode field = waitFor(tree.nextFocus(host.pid(), QStringLiteral("Recording name"), 5s), 10s);
    EXPECT_TRUE(field.has(QStringLiteral("editable")));
    hands.tap(XK_2);
    hands.tap(XK_Return);
    EXPECT_TRUE(runUntil([&] { return host.driverCalls(QStringLiteral("rename")) != 0; }, 5s));
    EXPECT_EQ(host.driverCalls(QStringLiteral("rename")), 1);

    // Back on the button: Escape in the delete confirmation deletes nothing.
    waitFor(tree.nextFocus(host.pid(), QStringLiteral("Recording actions"), 5s), 10s);
    hands.tap(XK_space);
    waitFor(tree.nextShown(host.pid(), QString(), 5s), 10s);
    hands.tap(XK_Up);
    hands.tap(XK_Return);
    waitFor(tree.nextFocus(host.pid(), QStringLiteral("Cancel"), 5s), 10s);
    hands.tap(XK_Escape);
    waitFor(tree.nextFocus(host.pid(), QStringLiteral("Recording actions"), 5s), 10s);
    EXPECT_EQ(host.driverCalls(QStringLiteral("deleteRecording")), 0);
}
}
