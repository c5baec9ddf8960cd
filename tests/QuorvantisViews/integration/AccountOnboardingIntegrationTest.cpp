// SPDX-License-Identifier: GPL-3.0-or-later
// The first-run account screen in the view host, on the real X display and accessibility bus of
// scripts/ci-services: read over AT-SPI as one named container, walked by XTest Tab, and driven by
// Return and Escape as a person at the keyboard drives it.
#include "../DeterministicViewFixture.h"

#include <tests/support/AccessibleTree.h>
#include <tests/support/EventLoop.h>
#include <tests/support/ViewHostProcess.h>

// Xlib's macros last, after every header they would break.
#include <tests/support/X11TestKeys.h>

#include <X11/keysym.h>

namespace {
using namespace std::chrono_literals;

const QString kOnboardingViewHost = QStringLiteral(QUORVANTIS_VIEW_HOST);

// Tab from the focused element reaches `names` in turn.
void onboardingTabThrough(AccessibleTree &tree, X11TestKeys &hands, qint32 pid, const QStringList &names)
{
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        hands.tap(XK_Tab);
        const AccessibleNode focused = waitFor(tree.nextFocus(pid, name, 5s), 10s);
        EXPECT_TRUE(focused.has(QStringLiteral("focused")));
    }
}

// The host's published value `key` comes to be `expected`.
bool onboardingHostReaches(ViewHostProcess &host, const QString &key, const QJsonValue &expected)
{
    std::optional<QJsonObject> state;
    runUntil([&] {
        state = host.state();
        return !state || state->value(key) == expected;
    });
    return state && state->value(key) == expected;
}

using AccountOnboardingIntegration = DeterministicViewFixture;

TEST_F(AccountOnboardingIntegration, TheSetupIsOneContainerWalkedByTabAndDrivenByReturnAndEscape)
{
    AccessibleTree tree;
    X11TestKeys hands;
    ASSERT_TRUE(hands.isOpen());
    {
        ViewHostProcess host(kOnboardingViewHost, { .view = QStringLiteral("account-onboarding"),
                                                    .scenario = QStringLiteral("signing-in"),
                                                    .size = { 800, 600 } });
        ASSERT_TRUE(host.isReady());
        const AccessibleNode application = waitFor(tree.application(host.pid(), 10s), 15s);
        const AccessibleNode *setup = application.find(QStringLiteral("panel"), QStringLiteral("Quorvantis account setup"));
        ASSERT_NE(setup, nullptr) << "no panel named \"Quorvantis account setup\" in\n" << application.outline();
        for (const char *name : { "Open in browser", "Cancel sign-in", "Open local Library" })
            EXPECT_NE(setup->find(QStringLiteral("push button"), QString::fromLatin1(name)), nullptr)
                << name << " is not reachable in the container\n" << setup->outline();
        EXPECT_NE(setup->find(QStringLiteral("label"), QStringLiteral("Welcome to Quorvantis")), nullptr) << setup->outline();

        waitFor(tree.nextFocus(host.pid(), QStringLiteral("Open in browser"), 5s), 10s);
        onboardingTabThrough(tree, hands, host.pid(), { QStringLiteral("Cancel sign-in"), QStringLiteral("Open local Library"),
                                              QStringLiteral("Open in browser") });

        // Escape cancels the sign-in; Return starts a new one in the application.
        hands.tap(XK_Escape);
        EXPECT_TRUE(onboardingHostReaches(host, QStringLiteral("isSigningIn"), false)) << "Escape left the sign-in running";
        hands.tap(XK_Return);
        EXPECT_TRUE(onboardingHostReaches(host, QStringLiteral("isSigningIn"), true)) << "Return started no sign-in";
        EXPECT_EQ(host.state().value_or(QJsonObject()).value(QStringLiteral("hooks")).toObject().value(QStringLiteral("signIn")), 2);
    }

    // After a failed reconnection the start state offers to retry it.
    ViewHostProcess host(kOnboardingViewHost, { .view = QStringLiteral("account-onboarding"),
                                                .scenario = QStringLiteral("hosted-retry-available"),
                                                .size = { 800, 600 } });
    ASSERT_TRUE(host.isReady());
    // The connection notice above the screen comes first: its "More", then the screen.
    waitFor(tree.nextFocus(host.pid(), QStringLiteral("More"), 5s), 10s);
    onboardingTabThrough(tree, hands, host.pid(), { QStringLiteral("Continue"), QStringLiteral("Retry connection"),
                                                    QStringLiteral("Open local Library"), QStringLiteral("More") });
}
}
