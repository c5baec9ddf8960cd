// SPDX-License-Identifier: GPL-3.0-or-later
// The help page in the view host, on the real X display and accessibility bus of
// scripts/ci-services: its buttons and links walked by XTest Tab in reading order, and a link
// pressed with Space.
#include "../DeterministicViewFixture.h"

#include <tests/support/AccessibleTree.h>
#include <tests/support/EventLoop.h>
#include <tests/support/ViewHostProcess.h>

#include <QJsonArray>

// Xlib's macros last, after every header they would break.
#include <tests/support/X11TestKeys.h>

#include <X11/keysym.h>

namespace {
using namespace std::chrono_literals;

const QString kHelpViewHost = QStringLiteral(QUORVANTIS_VIEW_HOST);

using HelpPageIntegration = DeterministicViewFixture;

TEST_F(HelpPageIntegration, TabReachesTheButtonsAndLinksAndSpaceOpensTheMailDraft)
{
    AccessibleTree tree;
    ViewHostProcess host(kHelpViewHost, { .view = QStringLiteral("help"), .scenario = QStringLiteral("ready"), .size = { 800, 520 } });
    ASSERT_TRUE(host.isReady());
    X11TestKeys hands;
    ASSERT_TRUE(hands.isOpen());

    waitFor(tree.nextFocus(host.pid(), QStringLiteral("Recording settings"), 5s), 10s);
    for (const char *name : { "Transcription settings", "Set up Auto-paste", "View paste history", "Email support" }) {
        hands.tap(XK_Tab);
        const AccessibleNode focused = waitFor(tree.nextFocus(host.pid(), QString::fromLatin1(name), 5s), 10s);
        EXPECT_TRUE(focused.has(QStringLiteral("focused"))) << name;
    }
    hands.tap(XK_space);
    const QJsonArray mailDraft { QStringLiteral("mailto:feedback@quorvantis.test?subject=Quorvantis%20feedback") };
    std::optional<QJsonObject> state;
    EXPECT_TRUE(runUntil([&] {
        state = host.state();
        return !state || state->value(QStringLiteral("openedUrls")).toArray() == mailDraft;
    })) << "Space on \"Email support\" opened nothing";
    ASSERT_TRUE(state);
    EXPECT_EQ(state->value(QStringLiteral("openedUrls")).toArray(), mailDraft);

    hands.tap(XK_Tab);
    waitFor(tree.nextFocus(host.pid(), QStringLiteral("Browse issues & updates"), 5s), 10s);
}
}
