// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisViews/account/AccountPlanLabel.h>
#include <QuorvantisViews/account/AccountUsageRow.h>
#include <QuorvantisViews/account/HostedAccountAction.h>
#include <QuorvantisViews/account/ProfileMenu.h>
#include <QuorvantisViews/account/ProfileMenuRow.h>

#include <tests/QuorvantisViews/DeterministicViewFixture.h>
#include <tests/support/EventLoop.h>
#include <tests/support/views/AccessibilityAudit.h>
#include <tests/support/views/SessionScenario.h>

#include <QAccessible>
#include <QApplication>
#include <QPushButton>

namespace ProfileMenuTest {

// Runs the profile menu and the separate hosted account button against sessions put into named
// scenarios, clicks their rows and reads the outcome back from the session. The tests mark the
// profile as presented before a click, so finding it cleared afterwards shows that the click
// closed the menu. Hooks start later than the click, so their calls are awaited by turning the
// event loop, in places together with the scenario's scheduler. The coroutine here finishes at
// once and serves where it matters only that a hook is set.
QCoro::Task<void> accountPageOpened()
{
    co_return;
}

class ProfileMenuTest : public DeterministicViewFixture {
protected:
    // The menu is built on the scenario's session, so the scenario has to outlive it. The tests
    // declare the scenario first, which destroys the menu before it.
    std::unique_ptr<ProfileMenu> showMenu(SessionScenario &scenario)
    {
        auto menu = std::make_unique<ProfileMenu>(scenario.session(), scenario.viewContext(desktop));
        menu->show();
        return menu;
    }

    // The titles of the rows shown, top to bottom.
    static QStringList shownRows(const ProfileMenu &menu)
    {
        QStringList titles;
        for (const ProfileMenuRow *row : menu.rows()) {
            // Asks for the row's own hidden flag. Unlike isVisible(), it does not depend on
            // whether the parents are on screen.
            if (!row->isHidden())
                titles.append(row->title());
        }
        return titles;
    }

    // Finds hidden rows too. A missing title throws, which fails the test with that title instead
    // of handing a null row to the caller.
    static ProfileMenuRow &rowTitled(const ProfileMenu &menu, const QString &title)
    {
        for (ProfileMenuRow *row : menu.rows()) {
            if (row->title() == title)
                return *row;
        }
        throw std::invalid_argument("no profile menu row is titled " + title.toStdString());
    }

    // The session's announcements have reached the views.
    static void settleViews()
    {
        // More than one turn, since handling one announcement may post further events.
        for (int turn = 0; turn < 3; ++turn)
            QApplication::processEvents();
    }
};

TEST_F(ProfileMenuTest, AccountRowByAccountAndRestoration)
{
    struct Case {
        const char *name;
        bool isSignedIn;
        HostedAccountRestoration::Case restoration;
        ProfileMenu::AccountRow row;
        // No value means there is no action to offer, as while a restoration is running.
        std::optional<HostedAccountAction::Kind> action;
    };
    using Row = ProfileMenu::AccountRow;
    using Kind = HostedAccountAction::Kind;
    // A signed-in account gets "Sign out" even with a retry left over, but a required sign-in
    // outranks it and brings back "Sign in". Without an account, only an available retry replaces
    // "Sign in".
    const QList<Case> cases {
        { "signed in", true, HostedAccountRestoration::idle, Row::signOut, Kind::signIn },
        { "signed in, retry left over", true, HostedAccountRestoration::retryAvailable, Row::signOut, Kind::retryConnection },
        { "retry available", false, HostedAccountRestoration::retryAvailable, Row::retryConnection, Kind::retryConnection },
        { "restoring", false, HostedAccountRestoration::restoring, Row::signIn, std::nullopt },
        { "idle", false, HostedAccountRestoration::idle, Row::signIn, Kind::signIn },
        { "sign-in required", false, HostedAccountRestoration::signInRequired, Row::signIn, Kind::signIn },
        { "signed in, sign-in lost", true, HostedAccountRestoration::signInRequired, Row::signIn, Kind::signIn },
    };
    for (const Case &test : cases) {
        EXPECT_EQ(ProfileMenu::accountRow(test.isSignedIn, test.restoration), test.row) << test.name;
        // The button's action follows from the restoration alone, so for a signed-in account it
        // can differ from the menu's row: a leftover retry gives sign-out in the menu and a retry
        // here.
        EXPECT_EQ(HostedAccountAction::kind(test.restoration), test.action) << test.name;
    }
}

TEST_F(ProfileMenuTest, AccountAndBillingOnlyWithTheHookAndDisabledWhileRecording)
{
    SessionScenario ready(QStringLiteral("ready"));
    auto plain = showMenu(ready);
    // The whole list is compared, so this also shows that "Account & billing" is absent when no
    // hook is set.
    EXPECT_EQ(shownRows(*plain), (QStringList { QStringLiteral("Settings"), QStringLiteral("Keyboard shortcuts"),
                                                QStringLiteral("Help & feedback"), QStringLiteral("Sign out") }));
    EXPECT_EQ(plain->accountRow().symbol(), QStringLiteral("rectangle.portrait.and.arrow.right"));

    SessionScenario recording(QStringLiteral("recording"));
    // Set before the menu is built. The row stays disabled and is not clicked, so the hook needs
    // no effect of its own.
    recording.session().manageAccount = accountPageOpened;
    auto busy = showMenu(recording);
    EXPECT_EQ(shownRows(*busy).front(), QStringLiteral("Account & billing"));
    EXPECT_FALSE(busy->accountBillingRow().isEnabled());

    SessionScenario usage(QStringLiteral("account-usage"));
    auto idle = showMenu(usage);
    ASSERT_TRUE(idle->accountBillingRow().isEnabled());
    usage.session().setProfilePresented(true);
    idle->accountBillingRow().click();
    EXPECT_FALSE(usage.session().profilePresented());
    // The hook is started through the scheduler, so each poll runs the pending work before it
    // looks at the count.
    ASSERT_TRUE(runUntil([&] {
        usage.scheduler().runPending();
        return usage.hookCalls().value(QStringLiteral("manageAccount")) == 1;
    }));
}

TEST_F(ProfileMenuTest, PageRowsShowTheirPageAndCloseTheMenu)
{
    struct Case {
        QString row;
        ProductPage page;
        SettingsPage pane;
    };
    const QList<Case> cases {
        { QStringLiteral("Settings"), ProductPage::settings, SettingsPage::general },
        { QStringLiteral("Keyboard shortcuts"), ProductPage::settings, SettingsPage::keyboard },
        { QStringLiteral("Help & feedback"), ProductPage::help, SettingsPage::appearance },
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.row.toStdString());
        // A fresh session for each row, so the page and pane chosen by one case cannot satisfy the
        // next.
        SessionScenario scenario(QStringLiteral("ready"));
        // A pane the rows do not choose, which "Help & feedback" leaves as it is.
        scenario.session().setSettingsPage(SettingsPage::appearance);
        auto menu = showMenu(scenario);
        scenario.session().setProfilePresented(true);
        rowTitled(*menu, test.row).click();
        EXPECT_EQ(scenario.session().page(), test.page);
        EXPECT_EQ(scenario.session().settingsPage(), test.pane);
        EXPECT_FALSE(scenario.session().profilePresented());
    }
}

TEST_F(ProfileMenuTest, ARefusedSignOutBecomesTheErrorMessageAndStillClosesTheMenu)
{
    SessionScenario scenario(QStringLiteral("recording"));
    auto menu = showMenu(scenario);
    // Stops the test if another action has taken this row, since the click below would then prove
    // nothing about signing out.
    ASSERT_EQ(menu->accountRow().title(), QStringLiteral("Sign out"));
    scenario.session().setProfilePresented(true);
    menu->accountRow().click();
    // Read straight after the click without turning the event loop: the refusal is immediate.
    EXPECT_EQ(scenario.session().errorMessage(), QStringLiteral("Finish recording or the account change before signing out."));
    EXPECT_FALSE(scenario.session().profilePresented());
    EXPECT_TRUE(scenario.session().account().isSignedIn);
}

TEST_F(ProfileMenuTest, RetryConnectionWhileARetryIsAvailableAndNothingWhileRestoring)
{
    SessionScenario retry(QStringLiteral("hosted-retry-available"));
    auto menu = showMenu(retry);
    // The button shares the session with the menu, so both must offer the same retry.
    HostedAccountAction action(retry.session());
    EXPECT_EQ(menu->accountRow().title(), QStringLiteral("Retry connection"));
    EXPECT_EQ(menu->accountRow().symbol(), QStringLiteral("arrow.clockwise"));
    EXPECT_FALSE(action.button().isHidden());
    EXPECT_EQ(action.button().text(), QStringLiteral("Retry connection"));

    // The menu's row retries the stored restoration once: it runs again, and fails again.
    retry.session().setProfilePresented(true);
    menu->accountRow().click();
    EXPECT_FALSE(retry.session().profilePresented());
    // Checked before any event is handled. The wait below looks for the state the session had
    // before the click, so without this line it would also pass if the click had done nothing.
    EXPECT_EQ(retry.session().hostedAccountRestoration().value(), HostedAccountRestoration::restoring);
    ASSERT_TRUE(runUntil([&] {
        return retry.session().hostedAccountRestoration().value() == HostedAccountRestoration::retryAvailable;
    }));

    SessionScenario restoring(QStringLiteral("hosted-restoring"));
    auto restoringMenu = showMenu(restoring);
    HostedAccountAction nothing(restoring.session());
    // The same restoration shows differently in the two places: the menu falls back to "Sign in",
    // while the button has no action and hides.
    EXPECT_EQ(restoringMenu->accountRow().title(), QStringLiteral("Sign in"));
    EXPECT_TRUE(nothing.button().isHidden());
}

TEST_F(ProfileMenuTest, SignInRunsTheHookOfTheMomentOfTheClick)
{
    SessionScenario scenario(QStringLiteral("ready-without-account"));
    auto menu = showMenu(scenario);
    ASSERT_EQ(menu->accountRow().title(), QStringLiteral("Sign in"));
    // Set after the menu was drawn: the click takes the hook as it is then.
    scenario.session().signIn = scenario.heldLoader(QStringLiteral("signIn"));
    scenario.session().setProfilePresented(true);
    menu->accountRow().click();
    EXPECT_FALSE(scenario.session().profilePresented());
    // The click only requests the sign-in; the hook's call is counted once the scheduler has run.
    ASSERT_TRUE(runUntil([&] {
        scenario.scheduler().runPending();
        return scenario.hookCalls().value(QStringLiteral("signIn")) == 1;
    }));
    // The held loader has been called but has not completed, so the sign-in is still under way.
    EXPECT_TRUE(scenario.session().isSigningIn());
}

TEST_F(ProfileMenuTest, HostedAccountActionIsDisabledWhileBusyOrInAnAccountChange)
{
    struct Case {
        const char *scenario;
        bool enabled;
    };
    // A busy session disables the button but leaves it in place, unlike a running restoration,
    // which hides it.
    for (const Case test : { Case { "ready-without-account", true }, Case { "recording", false }, Case { "signing-in", false } }) {
        SessionScenario scenario(QString::fromLatin1(test.scenario));
        HostedAccountAction action(scenario.session());
        EXPECT_FALSE(action.button().isHidden()) << test.scenario;
        EXPECT_EQ(action.button().isEnabled(), test.enabled) << test.scenario;
    }

    SessionScenario scenario(QStringLiteral("ready-without-account"));
    // Held so that the sign-in is still running when the button's state is read below.
    scenario.session().signIn = scenario.heldLoader(QStringLiteral("signIn"));
    HostedAccountAction action(scenario.session());
    action.button().click();
    // Lets the hook start and the session's change reach the button, which must be drawn again to
    // become disabled.
    settleViews();
    EXPECT_EQ(scenario.hookCalls().value(QStringLiteral("signIn")), 1);
    EXPECT_FALSE(action.button().isEnabled()) << "the sign-in it started is an account change";
}

TEST_F(ProfileMenuTest, TheCardShowsWhoIsSignedInWithThePlanAndTheUsageLeft)
{
    SessionScenario scenario(QStringLiteral("account-usage"));
    auto menu = showMenu(scenario);
    EXPECT_EQ(menu->width(), ProfileMenu::cardWidth);
    EXPECT_EQ(menu->displayedName(), QStringLiteral("Avery Quinn"));
    // Showing the menu starts the usage load, so the label gets its percentage only after some
    // turns of the event loop.
    ASSERT_TRUE(runUntil([&] { return menu->usageRow().labelText() == QStringLiteral("42% left"); }));
    settleViews();
    EXPECT_EQ(menu->planLabel().text(), QStringLiteral("Pro"));

    // Qt owns the returned interface, so the test must not delete it.
    QAccessibleInterface *group = QAccessible::queryAccessibleInterface(menu.get());
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->role(), QAccessible::Grouping);
    EXPECT_EQ(group->text(QAccessible::Name), QStringLiteral("Account menu"));
    EXPECT_GT(group->childCount(), 4) << "the rows stay reachable inside the group";
    // The audit returns its findings as a list, and an empty one means it found none.
    EXPECT_EQ(auditAccessibility(*menu), QStringList());
}
}
