// SPDX-License-Identifier: GPL-3.0-or-later
// A page header with the notices of a failed export in the view host, on the real X display and
// accessibility bus of scripts/ci-services: its banner read over AT-SPI as a container, its
// controls walked and pressed by XTest keys, and its announcements heard as a screen reader hears
// them.
#include "../DeterministicViewFixture.h"

#include <tests/support/AccessibleTree.h>
#include <tests/support/EventLoop.h>
#include <tests/support/ViewHostProcess.h>

// Xlib's macros last, after every header they would break.
#include <tests/support/X11TestKeys.h>

#include <X11/keysym.h>

namespace {
using namespace std::chrono_literals;

const QString kNoticeViewHost = QStringLiteral(QUORVANTIS_VIEW_HOST);

// Whether an alert named `name` shows again within a second.
bool alertShowsAgain(AccessibleTree &tree, qint32 pid, const QString &name)
{
    try {
        waitFor(tree.nextShown(pid, name, 1s), 5s);
        return true;
    } catch (const AccessibleTreeError &) {
        return false;
    }
}

using NoticeAreaIntegration = DeterministicViewFixture;

TEST_F(NoticeAreaIntegration, TheBannerIsReadWalkedDismissedAndAnnouncedOnce)
{
    AccessibleTree tree;
    ViewHostProcess host(kNoticeViewHost,
                         { .view = QStringLiteral("page-header"), .scenario = QStringLiteral("export-failed"), .size = { 640, 200 } });
    ASSERT_TRUE(host.isReady());

    const AccessibleNode application = waitFor(tree.application(host.pid(), 10s), 15s);
    const AccessibleNode *banner = nullptr;
    std::function<void(const AccessibleNode &)> findBanner = [&](const AccessibleNode &node) {
        if (node.name == QLatin1String("Error: Export failed."))
            banner = &node;
        for (const AccessibleNode &child : node.children)
            findBanner(child);
    };
    findBanner(application);
    ASSERT_NE(banner, nullptr) << "no banner named \"Error: Export failed.\" in\n" << application.outline();
    EXPECT_EQ(banner->role, QStringLiteral("panel")) << application.outline();
    for (const char *name : { "More", "+1", "Account & billing", "Dismiss error" }) {
        const AccessibleNode *button = banner->find(QStringLiteral("push button"), QString::fromLatin1(name));
        ASSERT_NE(button, nullptr) << "no push button named " << name << " in the banner\n" << banner->outline();
        EXPECT_TRUE(button->has(QStringLiteral("focusable"))) << name;
    }
    EXPECT_EQ(banner->find(QStringLiteral("push button"), QStringLiteral("+1"))->description, QStringLiteral("Shows 1 more notice"));

    // The window came up with the header's "Export" focused; Tab walks the banner's controls.
    X11TestKeys hands;
    ASSERT_TRUE(hands.isOpen());
    waitFor(tree.nextFocus(host.pid(), QStringLiteral("Export"), 5s), 10s);
    for (const char *name : { "More", "+1", "Account & billing", "Dismiss error" }) {
        hands.tap(XK_Tab);
        const AccessibleNode focused = waitFor(tree.nextFocus(host.pid(), QString::fromLatin1(name), 5s), 10s);
        EXPECT_TRUE(focused.has(QStringLiteral("focused"))) << name;
    }
    hands.tap(XK_space);
    std::optional<QJsonObject> state;
    EXPECT_TRUE(runUntil([&] {
        state = host.state();
        return !state || state->value(QStringLiteral("errorMessage")).isNull();
    })) << "Space on \"Dismiss error\" left the error";
    ASSERT_TRUE(state);

    // A new error is announced exactly once; a redraw of the page announces nothing.
    const QString error = QStringLiteral("Upload failed. The service did not answer.");
    ASSERT_TRUE(host.setErrorMessage(error));
    const AccessibleNode alert = waitFor(tree.nextShown(host.pid(), error, 5s), 10s);
    EXPECT_EQ(alert.role, QStringLiteral("alert"));
    EXPECT_FALSE(alertShowsAgain(tree, host.pid(), error)) << "announced twice";
    ASSERT_TRUE(host.redraw());
    EXPECT_FALSE(alertShowsAgain(tree, host.pid(), error)) << "a redraw announced the error again";
}
}
