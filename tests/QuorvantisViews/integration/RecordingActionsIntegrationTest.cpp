// SPDX-License-Identifier: GPL-3.0-or-later
// A Library row's "more" button in the view host, used by keyboard alone and read over AT-SPI as
// a screen-reader user meets it; it, the toolbar's and the playback speed's menu buttons opened by
// their one accessible action, as a screen reader opens them.
#include "../DeterministicViewFixture.h"

#include <tests/support/AccessibleTree.h>
#include <tests/support/EventLoop.h>
#include <tests/support/ViewHostProcess.h>

#include <QJsonObject>

#include <functional>
#include <optional>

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

    // Space opens the menu, a popup without a name of its own, with its first item focused. A
    // screen reader meets the others as Down moves through them; disabled ones are passed over,
    // and here every one is enabled.
    hands.tap(XK_space);
    const AccessibleNode first = waitFor(tree.nextFocus(host.pid(), QStringLiteral("Rename"), 5s), 10s);
    EXPECT_EQ(first.role, QStringLiteral("menu item"));
    for (const QString &item : { QStringLiteral("Transcribe again\u2026"), QStringLiteral("Copy transcript"),
                                 QStringLiteral("Export transcript\u2026"), QStringLiteral("Delete recording\u2026") }) {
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
    waitFor(tree.nextFocus(host.pid(), QStringLiteral("Rename"), 5s), 10s);
    hands.tap(XK_Up);
    hands.tap(XK_Return);
    waitFor(tree.nextFocus(host.pid(), QStringLiteral("Cancel"), 5s), 10s);
    hands.tap(XK_Escape);
    waitFor(tree.nextFocus(host.pid(), QStringLiteral("Recording actions"), 5s), 10s);
    EXPECT_EQ(host.driverCalls(QStringLiteral("deleteRecording")), 0);
}

// The menu buttons expose one action, ShowMenu: a screen reader's invoking it opens the menu with
// its first entry focused, and the entry chosen in it acts as it does when the menu was opened by a
// key.
TEST_F(RecordingActionsIntegration, ShowMenuOpensEachMenuButtonsMenu)
{
    const struct {
        const char *view;
        const char *scenario;
        QSize size;
        const char *button;
        const char *entry;
        std::function<bool(ViewHostProcess &)> acted;
    } cases[] = {
        { "recording-actions", "library", { 480, 160 }, "Recording actions", "Rename", {} },
        { "toolbar-actions", "transcript", { 480, 160 }, "Recording actions", "Rename", {} },
        { "transcript", "transcript", { 1000, 640 }, "Playback speed", "1.5\u00D7",
          [](ViewHostProcess &host) {
              const std::optional<QJsonObject> state = host.state();
              return state && (*state)[QStringLiteral("playbackRate")].toDouble() == 1.5;
          } },
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(std::string(entry.view) + ": " + entry.button);
        AccessibleTree tree;
        ViewHostProcess host(kRecordingActionsHost, { .view = QString::fromUtf8(entry.view),
                                                      .scenario = QString::fromUtf8(entry.scenario),
                                                      .size = entry.size });
        ASSERT_TRUE(host.isReady());
        const QString button = QString::fromUtf8(entry.button);
        waitFor(tree.activate(host.pid(), QStringLiteral("push button"), button, 5s), 10s);

        // The menu opens with its first entry focused; Down goes on to the entry, and Return
        // chooses it. The focus the window had before the menu is passed over.
        X11TestKeys hands;
        ASSERT_TRUE(hands.isOpen());
        const auto nextMenuItem = [&] {
            AccessibleNode focused;
            do
                focused = waitFor(tree.nextFocus(host.pid(), 5s), 10s);
            while (focused.role != QStringLiteral("menu item"));
            return focused;
        };
        const QString wanted = QString::fromUtf8(entry.entry);
        bool reached = nextMenuItem().name == wanted;
        for (int press = 0; press < 8 && !reached; ++press) {
            hands.tap(XK_Down);
            reached = nextMenuItem().name == wanted;
        }
        ASSERT_TRUE(reached) << entry.entry;
        hands.tap(XK_Return);
        if (entry.acted) {
            EXPECT_TRUE(runUntil([&] { return entry.acted(host); }, 5s));
        } else {
            const AccessibleNode field = waitFor(tree.nextFocus(host.pid(), QStringLiteral("Recording name"), 5s), 10s);
            EXPECT_TRUE(field.has(QStringLiteral("editable")));
        }
    }
}
}
