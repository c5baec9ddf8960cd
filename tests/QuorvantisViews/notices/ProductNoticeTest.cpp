// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisViews/notices/ProductNotice.h>

#include <QuorvantisFoundation/UserFacingError.h>

#include <tests/support/EventLoop.h>
#include <tests/support/views/SessionScenario.h>

#include <QStringList>

#include <gtest/gtest.h>

#include <ostream>

// Readable failures: the notice as its kind, severity, text, actions and dismissibility.
void PrintTo(const ProductNotice &notice, std::ostream *out)
{
    // GoogleTest finds this overload through the argument's type, which would fail from inside the
    // unnamed namespace below. A notice prints its parts in a fixed order, ending for instance in
    // "Export failed." / "Disk is full." [] dismissible.
    QStringList actions;
    for (const ProductNotice::Action action : notice.actions)
        actions.append(action.title());
    *out << toString(notice.kind).toStdString() << " severity " << int(notice.severity) << " \""
         << notice.title.toStdString() << "\" / "
         << (notice.detail ? "\"" + notice.detail->toStdString() + "\"" : std::string("no detail")) << " ["
         << actions.join(QStringLiteral(", ")).toStdString() << "]" << (notice.dismissible ? " dismissible" : "");
}

namespace {
using Kind = ProductNotice::Kind;
using Severity = ProductNotice::Severity;
using Action = ProductNotice::Action;

// Runs the session's work until `reached` holds, looking before the first step too.
void settleNoticeScenario(SessionScenario &scenario, const std::function<bool()> &reached)
{
    // ASSERT_TRUE leaves only this helper, not the calling test, and can be used here because the
    // function returns void.
    ASSERT_TRUE(runUntil([&] {
        if (reached())
            return true;
        // Work queued on the scenario's scheduler is run here step by step. The condition is
        // looked at again right after each step, so a state that lasts only until the next step is
        // not missed.
        scenario.scheduler().runPending();
        return reached();
    }));
}

// Keeps the list's order, so that comparing the result checks the order of the notices as well as
// their presence.
QStringList noticeKinds(const QList<ProductNotice> &notices)
{
    QStringList kinds;
    for (const ProductNotice &notice : notices)
        kinds.append(toString(notice.kind));
    return kinds;
}

// Changes the mode in a copy and sets the whole, so the session's other preferences stay as they
// were.
void useHostedMode(ProductSession &session)
{
    ProductPreferences preferences = session.preferences();
    preferences.mode = TranscriptionMode::hosted;
    session.setPreferences(preferences);
}

// The message is taken by value, so the coroutine owns its own copy and does not depend on the
// caller's string.
QCoro::Task<ProductAccount> noticeTestRejectedAccount(QString message)
{
    throw UserFacingError(message);
    // Never reached, but it makes the function a coroutine. Without it the exception would leave
    // the call itself instead of being carried by the returned task.
    co_return ProductAccount {};
}

// The hosted restoration ends asking for a new sign-in with the service's `message`.
void requireSignIn(SessionScenario &scenario, const QString &message)
{
    ProductSession &session = scenario.session();
    useHostedMode(session);
    // The call reports whether the restoration was started, and without a start the wait below
    // could not succeed. The loader always fails, so the handler for a restored account has
    // nothing to do.
    ASSERT_TRUE(session.restoreHostedAccount(false, [message] { return noticeTestRejectedAccount(message); },
                                             [](const ProductAccount &) {}));
    // The loader's failure reaches the session only as its work is run, so the state is waited
    // for.
    settleNoticeScenario(scenario, [&] {
        return session.hostedAccountRestoration().value() == HostedAccountRestoration::signInRequired;
    });
}

// Completes with an account marked as signed in, which is the flag the sign-in case waits for.
QCoro::Task<ProductAccount> noticeTestSignedInAccount()
{
    co_return ProductAccount { .id = QStringLiteral("account-2"), .name = QStringLiteral("Sam"), .isSignedIn = true };
}

QCoro::Task<void> noticeTestOpenedAccount()
{
    // Gives a task with nothing left to do. The tests only need a hook that can be set or counted.
    co_return;
}

// An absent detail means that nothing follows the title, which is not the same as an empty string.
struct SplitCase {
    const char *name;
    QString message;
    QString title;
    std::optional<QString> detail;
};

// A sentence mark cuts only before a plain space: "Version 1.2 failed" stays whole, and "Wait...
// what" is cut after its third period. The mark stays in the title, while a line break belongs to
// neither part. The rest is trimmed and becomes absent if nothing remains. Only the first break
// counts, so a leading one gives an empty title and leaves both following sentences in the detail.
// Without a cut the message is returned untrimmed, as " Saved " shows.
const SplitCase kSplitCases[] = {
    { "two sentences", QStringLiteral("Export failed. Disk is full."), QStringLiteral("Export failed."),
      QStringLiteral("Disk is full.") },
    { "a period before a digit", QStringLiteral("Version 1.2 failed"), QStringLiteral("Version 1.2 failed"), std::nullopt },
    { "an ellipsis of periods", QStringLiteral("Wait... what"), QStringLiteral("Wait..."), QStringLiteral("what") },
    { "CR LF is one break", QStringLiteral("First line\r\nSecond line"), QStringLiteral("First line"),
      QStringLiteral("Second line") },
    { "line separator", QStringLiteral("First line\u2028Second line"), QStringLiteral("First line"),
      QStringLiteral("Second line") },
    { "form feed", QStringLiteral("First line\fSecond line"), QStringLiteral("First line"), QStringLiteral("Second line") },
    { "a tab does not break", QStringLiteral("First line\tSecond line"), QStringLiteral("First line\tSecond line"),
      std::nullopt },
    { "a no-break space is not a plain space", QStringLiteral("Done!\u00A0Next"), QStringLiteral("Done!\u00A0Next"),
      std::nullopt },
    { "a space with an accent is not a plain space", QStringLiteral("Done? \u0301Next"),
      QStringLiteral("Done? \u0301Next"), std::nullopt },
    { "the rest trims to nothing", QStringLiteral("Stopped!  "), QStringLiteral("Stopped!"), std::nullopt },
    { "a leading line break", QStringLiteral("\nSign in again. Then retry."), QString(),
      QStringLiteral("Sign in again. Then retry.") },
    { "no break keeps the message as it stands", QStringLiteral(" Saved "), QStringLiteral(" Saved "), std::nullopt },
    { "empty", QString(), QString(), std::nullopt },
};

TEST(ProductNoticeSplit, CutsAtTheFirstSentenceEndOrLineBreak)
{
    for (const SplitCase &testCase : kSplitCases) {
        SCOPED_TRACE(testCase.name);
        const ProductNotice::Split split = ProductNotice::split(testCase.message);
        EXPECT_EQ(split.title, testCase.title);
        // Both sides are optional, so a detail that is empty where none is expected fails the
        // check.
        EXPECT_EQ(split.detail, testCase.detail);
    }
}

TEST(ProductNoticeKind, ParsesOnlyItsRawValues)
{
    // Each kind must survive the way to its string and back.
    for (const Kind kind : { Kind::error, Kind::connection, Kind::signingIn, Kind::keyring })
        EXPECT_EQ(productNoticeKindFromString(toString(kind)), kind);
    EXPECT_EQ(toString(Kind::signingIn), QStringLiteral("signingIn"));
    // Parsing is exact: it neither ignores case, accepts another spelling nor trims a trailing
    // space.
    for (const char *other : { "", "Error", "signing-in", "connection " })
        EXPECT_EQ(productNoticeKindFromString(QString::fromLatin1(other)), std::nullopt) << other;
}

TEST(ProductNotice, FullTextJoinsTitleAndDetailWithOneSpace)
{
    ProductNotice notice { .kind = Kind::error,
                           .severity = Severity::error,
                           .title = QStringLiteral("Export failed."),
                           .detail = QStringLiteral("Disk is full."),
                           .actions = {},
                           .dismissible = true };
    EXPECT_EQ(notice.fullText(), QStringLiteral("Export failed. Disk is full."));
    // Without a detail the joining space has to go too.
    notice.detail.reset();
    EXPECT_EQ(notice.fullText(), QStringLiteral("Export failed."));
}

// An absent message leaves the session without an error. The kinds are given in the order the
// notices are listed.
struct ListCase {
    const char *state;
    std::optional<QString> errorMessage;
    bool onboarding;
    QStringList kinds;
};

// A message of only white space counts as no error. In the window, signing in comes before the
// error and the connection after it. In onboarding the two progress notices are left out, but a
// failed reconnection stays and moves ahead of the error.
const ListCase kListCases[] = {
    { "ready", std::nullopt, false, {} },
    { "ready", QStringLiteral("  \n \r\n "), false, {} },
    { "signing-in", QStringLiteral("Export failed."), false, { "signingIn", "error" } },
    { "signing-in", QStringLiteral("Export failed."), true, { "error" } },
    { "hosted-restoring", QStringLiteral("Export failed."), false, { "error", "connection" } },
    { "hosted-restoring", QStringLiteral("Export failed."), true, { "error" } },
    { "hosted-retry-available", QStringLiteral("Export failed."), false, { "error", "connection" } },
    { "hosted-retry-available", QStringLiteral("Export failed."), true, { "connection", "error" } },
};

TEST(ProductNoticeCurrent, OrdersTheNoticesOfTheSessionsState)
{
    for (const ListCase &testCase : kListCases) {
        SCOPED_TRACE(std::string(testCase.state) + (testCase.onboarding ? " onboarding" : "") + " error \""
                     + testCase.errorMessage.value_or(QString()).toStdString() + "\"");
        // A new scenario for each case, so no error or account state carries over from the one
        // before.
        SessionScenario scenario(QString::fromLatin1(testCase.state));
        scenario.session().setErrorMessage(testCase.errorMessage);
        EXPECT_EQ(noticeKinds(ProductNotice::current(scenario.session(), testCase.onboarding)), testCase.kinds);
    }
}

struct NoticeCase {
    const char *state;
    bool onboarding;
    ProductNotice expected; // the last notice of the list
};

// No error is set in these cases, so the account's notice is the only one listed. Onboarding keeps
// the texts of a failed reconnection but drops its retry button, and a sign-in without a browser
// to open can only be cancelled.
const NoticeCase kNoticeCases[] = {
    { "hosted-restoring", false,
      { Kind::connection, Severity::progress, QStringLiteral("Reconnecting to your account\u2026"), std::nullopt, {}, false } },
    { "hosted-retry-available", false,
      { Kind::connection, Severity::warning, QStringLiteral("Could not reconnect to your account."),
        QStringLiteral("Check your connection, then retry."), { Action::retryConnection }, false } },
    { "hosted-retry-available", true,
      { Kind::connection, Severity::warning, QStringLiteral("Could not reconnect to your account."),
        QStringLiteral("Check your connection, then retry."), {}, false } },
    { "signing-in", false,
      { Kind::signingIn, Severity::progress, QStringLiteral("Signing in\u2026"), std::nullopt,
        { Action::openSignInBrowser, Action::cancelSignIn }, false } },
    { "signing-in-without-browser", false,
      { Kind::signingIn, Severity::progress, QStringLiteral("Signing in\u2026"), std::nullopt, { Action::cancelSignIn },
        false } },
};

TEST(ProductNoticeCurrent, GivesTheAccountNoticesTheirTextsAndButtons)
{
    for (const NoticeCase &testCase : kNoticeCases) {
        SCOPED_TRACE(std::string(testCase.state) + (testCase.onboarding ? " onboarding" : ""));
        SessionScenario scenario(QString::fromLatin1(testCase.state));
        const QList<ProductNotice> notices = ProductNotice::current(scenario.session(), testCase.onboarding);
        // Stops the test on a wrong count, because first() may not be called on an empty list.
        ASSERT_EQ(notices.size(), 1);
        EXPECT_EQ(notices.first(), testCase.expected);
    }
}

TEST(ProductNoticeCurrent, SplitsTheSignInRequiredMessageAsItStands)
{
    struct RequiredCase {
        QString message;
        QString title;
        std::optional<QString> detail;
    };
    // The service's text goes through the same split as other messages. A leading line break
    // therefore gives an empty title, with the whole sentence in the detail.
    const RequiredCase cases[] = {
        { QStringLiteral("Stopped!  "), QStringLiteral("Stopped!"), std::nullopt },
        { QStringLiteral("\nYour session expired."), QString(), QStringLiteral("Your session expired.") },
    };
    for (const RequiredCase &testCase : cases) {
        SCOPED_TRACE(testCase.message.toStdString());
        // Starts without an account, so the rejected restoration is what leads to the request to
        // sign in.
        SessionScenario scenario(QStringLiteral("ready-without-account"));
        requireSignIn(scenario, testCase.message);
        const ProductNotice expected { Kind::connection, Severity::warning, testCase.title, testCase.detail,
                                       { Action::signIn }, false };
        EXPECT_EQ(ProductNotice::current(scenario.session(), false), QList<ProductNotice> { expected });
        // Onboarding still lists the notice but offers no sign-in button on it.
        EXPECT_EQ(ProductNotice::current(scenario.session(), true).first().actions, QList<Action> {});
    }
}

TEST(ProductNoticeCurrent, AKeyringWaitIsSaidFirstWhereverTheWindowIs)
{
    const ProductNotice waiting { Kind::keyring, Severity::progress,
                                  QStringLiteral("Waiting for the keyring to be unlocked\u2026"), std::nullopt, {}, false };
    for (const bool onboarding : { false, true }) {
        SCOPED_TRACE(onboarding ? "onboarding" : "window");
        // In the window this state also lists a connection notice, so being first is a matter of
        // order. In onboarding that notice is left out, and the keyring's must appear all the
        // same.
        SessionScenario scenario(QStringLiteral("hosted-restoring"));
        scenario.session().setWaitingForKeyring(true);
        const QList<ProductNotice> notices = ProductNotice::current(scenario.session(), onboarding);
        ASSERT_FALSE(notices.isEmpty());
        EXPECT_EQ(notices.first(), waiting);
        scenario.session().setWaitingForKeyring(false);
        // The list is computed from the session's present state, so the notice is gone as soon as
        // the flag is cleared, without running any events.
        EXPECT_FALSE(noticeKinds(ProductNotice::current(scenario.session(), onboarding)).contains("keyring"));
    }
}

TEST(ProductNoticeCurrent, AnErrorIsTrimmedSplitAndDismissible)
{
    SessionScenario scenario(QStringLiteral("ready"));
    // The trailing line break must not leave an empty detail behind.
    scenario.session().setErrorMessage(QStringLiteral("Saved.\n"));
    const ProductNotice saved { Kind::error, Severity::error, QStringLiteral("Saved."), std::nullopt, {}, true };
    EXPECT_EQ(ProductNotice::current(scenario.session(), false), QList<ProductNotice> { saved });

    // A second message replaces the text of the one error notice.
    scenario.session().setErrorMessage(QStringLiteral("Export failed. Disk is full."));
    const QList<ProductNotice> notices = ProductNotice::current(scenario.session(), false);
    ASSERT_EQ(notices.size(), 1);
    // The id does not depend on the text. A view that matches rows by id can keep the error's
    // banner when only its message changes.
    EXPECT_EQ(notices.first().id(), saved.id());
    EXPECT_EQ(notices.first().fullText(), QStringLiteral("Export failed. Disk is full."));
}

TEST(ProductNoticeCurrent, OffersAccountAndBillingOnlyInHostedModeWithTheHook)
{
    struct AccountCase {
        const char *name;
        bool hosted;
        bool hook;
        QList<Action> actions;
    };
    // The mode and the hook are both needed; either one alone offers no button. The second case
    // relies on the "ready" scenario having no hook of its own.
    const AccountCase cases[] = {
        { "local with the hook", false, true, {} },
        { "hosted without the hook", true, false, {} },
        { "hosted with the hook", true, true, { Action::openAccount } },
    };
    for (const AccountCase &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        SessionScenario scenario(QStringLiteral("ready"));
        if (testCase.hosted)
            useHostedMode(scenario.session());
        // The hook only has to be set. Listing the notices does not run it.
        if (testCase.hook)
            scenario.session().manageAccount = &noticeTestOpenedAccount;
        scenario.session().setErrorMessage(QStringLiteral("Export failed."));
        const QList<ProductNotice> notices = ProductNotice::current(scenario.session(), false);
        ASSERT_EQ(notices.size(), 1);
        EXPECT_EQ(notices.first().actions, testCase.actions);
        // Unlike the sign-in and retry buttons, this one is offered during onboarding too.
        EXPECT_EQ(ProductNotice::current(scenario.session(), true).first().actions, testCase.actions);
    }
}

TEST(ProductNoticeAction, HasTheTitlesAccessibleNamesAndTooltipsOfItsTable)
{
    struct LabelCase {
        Action action;
        const char *title;
        const char *accessibilityTitle;
        const char *tooltip;
    };
    // The tooltip repeats the accessible name except for the browser action, which explains itself
    // in a sentence. Titles carry a single "&"; doubling it for a button is left to the view.
    const LabelCase cases[] = {
        { Action::openSignInBrowser, "Open in browser", "Open in browser to sign in",
          "Start a new sign-in in your default browser." },
        { Action::cancelSignIn, "Cancel", "Cancel sign-in", "Cancel sign-in" },
        { Action::signIn, "Sign in", "Sign in", "Sign in" },
        { Action::retryConnection, "Retry", "Retry connection", "Retry connection" },
        { Action::openAccount, "Account & billing", "Account & billing", "Account & billing" },
    };
    for (const LabelCase &testCase : cases) {
        SCOPED_TRACE(testCase.title);
        EXPECT_EQ(testCase.action.title(), QString::fromUtf8(testCase.title));
        EXPECT_EQ(testCase.action.accessibilityTitle(), QString::fromUtf8(testCase.accessibilityTitle));
        EXPECT_EQ(testCase.action.tooltip(), QString::fromUtf8(testCase.tooltip));
    }
}

QStringList disabledActions(const ProductSession &session)
{
    QStringList disabled;
    // The order of this list is the order of the result, so the expected lists have to follow it.
    for (const Action action : { Action::openSignInBrowser, Action::cancelSignIn, Action::signIn, Action::retryConnection,
                                 Action::openAccount }) {
        if (action.isDisabled(session))
            disabled.append(action.title());
    }
    return disabled;
}

TEST(ProductNoticeAction, IsDisabledWhileACaptureOrAnAccountChangeRuns)
{
    // Four of the five actions. "Cancel" is the one that stays enabled during a capture.
    const QStringList whileBusy { "Open in browser", "Sign in", "Retry", "Account & billing" };
    struct DisabledCase {
        const char *state;
        QStringList disabled;
    };
    // Without a sign-in under way, only the browser action is disabled. During one it becomes
    // available if the browser can be opened, while "Sign in" and "Retry" are blocked because an
    // account change is already running. "Account & billing" stays enabled then, but not during a
    // capture.
    const DisabledCase cases[] = {
        { "ready", { "Open in browser" } },
        { "recording", whileBusy },
        { "paused", whileBusy },
        { "finalizing", whileBusy },
        // An account change runs: only the sign-in's own buttons stay.
        { "signing-in", { "Sign in", "Retry" } },
        { "signing-in-without-browser", { "Open in browser", "Sign in", "Retry" } },
    };
    for (const DisabledCase &testCase : cases) {
        SCOPED_TRACE(testCase.state);
        SessionScenario scenario(QString::fromLatin1(testCase.state));
        EXPECT_EQ(disabledActions(scenario.session()), testCase.disabled);
    }

    SessionScenario starting(QStringLiteral("ready"));
    starting.session().start();
    // No events are run after start(), so the session is still in its first phase. The assertion
    // makes sure that this phase, and not a later one, is what gets checked.
    ASSERT_EQ(starting.session().snapshot().phase, RecordingPhase::starting);
    EXPECT_EQ(disabledActions(starting.session()), whileBusy);
}

TEST(ProductNoticeAction, PerformStartsItsSessionOperation)
{
    // The predicate describes the effect of the action. It must be false before the action is
    // performed and become true afterwards.
    struct PerformCase {
        const char *state;
        Action action;
        std::function<bool(SessionScenario &)> reached;
    };
    // The counters live outside the loop and are not reset between cases. Comparing with 1 works
    // because a single case runs each of the two hooks.
    int signIns = 0;
    int accountPages = 0;
    const PerformCase cases[] = {
        { "signing-in", Action::openSignInBrowser,
          [](SessionScenario &scenario) {
              // Once the browser has been opened, the notice no longer offers to open it and keeps
              // only "Cancel".
              return scenario.hookCalls().value(QStringLiteral("signInInBrowser")) == 1
                  && ProductNotice::current(scenario.session(), false).first().actions == QList<Action> { Action::cancelSignIn };
          } },
        { "signing-in", Action::cancelSignIn, [](SessionScenario &scenario) { return !scenario.session().isSigningIn(); } },
        { "ready-without-account", Action::signIn,
          [&](SessionScenario &scenario) { return signIns == 1 && scenario.session().account().isSignedIn; } },
        { "hosted-retry-available", Action::retryConnection,
          [](SessionScenario &scenario) {
              // Restoring is a passing state, so this relies on the helper looking before and
              // after every step it runs.
              return scenario.session().hostedAccountRestoration().value() == HostedAccountRestoration::restoring;
          } },
        { "ready", Action::openAccount, [&](SessionScenario &) { return accountPages == 1; } },
    };
    for (const PerformCase &testCase : cases) {
        SCOPED_TRACE(testCase.action.title().toStdString());
        SessionScenario scenario(QString::fromLatin1(testCase.state));
        ProductSession &session = scenario.session();
        // The hooks are replaced in every case and before the action runs, so the counters see
        // each call made through them.
        session.signIn = [&signIns] {
            ++signIns;
            return noticeTestSignedInAccount();
        };
        session.manageAccount = [&accountPages] {
            ++accountPages;
            return noticeTestOpenedAccount();
        };
        // If the effect were already there, the wait below would succeed without the action having
        // done anything.
        ASSERT_FALSE(testCase.reached(scenario));
        testCase.action.perform(session);
        // perform() only starts the operation; its result shows once the session's pending work
        // has been run.
        settleNoticeScenario(scenario, [&] { return testCase.reached(scenario); });
    }
}
}
