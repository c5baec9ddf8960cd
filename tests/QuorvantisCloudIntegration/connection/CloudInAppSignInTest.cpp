// SPDX-License-Identifier: GPL-3.0-or-later
// The in-app sign-in: the window it is shown over, its browser session and that session's answer.
#include "CloudSignInFixture.h"

#include <tests/support/LoggedWarnings.h>

#include <QMainWindow>

namespace cloud_in_app_sign_in_test {

// Runs sign-ins through SignInBrowser::authenticationSession over a real window. With the default
// controller a test takes the callback address from browser and passes it to receiveOpenedURL();
// after scriptBrowserSessions() it calls the scripted session's completion itself. Either way the
// result is read from the task, the vault record and the controller's authenticationHandoff(). The
// window starts hidden, so a test that needs it usable shows it first.
class CloudInAppSignInTest : public CloudSignInFixture {
public:
    CloudInAppSignInTest()
    {
        window.resize(320, 200);
        // Calls this class's remake(), so that the first controller is already given the window.
        remake({});
    }

    // Hides the fixture's remake(). The window provider is set on the controller and not in its
    // configuration, so it has to be set again after each remake.
    void remake(const std::function<void(CloudConnectionController::Configuration &)> &change)
    {
        CloudSignInFixture::remake(change);
        controller->presentationWindow = [this] { return &window; };
    }

    // Makes the in-app sign-in's browser sessions scripted ones, the latest kept.
    void scriptBrowserSessions(bool starts = true)
    {
        // The factory runs later, when a sign-in wants its session, so starts is captured by value
        // and not by reference.
        remake([this, starts](CloudConnectionController::Configuration &configuration) {
            configuration.browserFactory = [this, starts](const QUrl &, const QString &,
                                                          CloudConnectionController::BrowserCompletion completion) {
                // The test and the controller share the session, so a test can still answer it or
                // read cancelled after the controller has let go of it.
                session = std::make_shared<CloudScriptedBrowserSession>(std::move(completion), starts);
                return session;
            };
        });
    }

    QMainWindow window;
    std::shared_ptr<CloudScriptedBrowserSession> session;
};

TEST_F(CloudInAppSignInTest, AVisibleWindowShowsThePageAndTheForwardedCallbackSignsIn)
{
    window.show();
    const SharedTask<ProductAccount> signingIn = signIn(SignInBrowser::authenticationSession);
    awaitBrowser();
    const QUrl callback = browser.awaitCallback();
    // Only the running browser session takes the callback.
    EXPECT_FALSE(controller->handleSignInCallback(callback));
    EXPECT_TRUE(controller->receiveOpenedURL(callback));

    const CloudOutcome<ProductAccount> outcome = cloudOutcomeOf(signingIn);
    ASSERT_TRUE(outcome.value) << outcome.productError();
    EXPECT_TRUE(savedRecord());
    // The whole list is compared, so a phase that is skipped, repeated or out of order fails the
    // test.
    EXPECT_EQ(phases, (QList<Phase> {Phase::discovery, Phase::preparingPresentation, Phase::startAccepted,
                                     Phase::callbackReceived, Phase::completed}));
    const AuthenticationHandoffStatus handoff = controller->authenticationHandoff();
    EXPECT_TRUE(handoff.presentationPreparedAt);
    EXPECT_TRUE(handoff.appActive.has_value());
    EXPECT_EQ(handoff.windowVisible, true);
    EXPECT_EQ(handoff.windowMiniaturized, false);
    // Whether a shown window becomes active is up to the window system, so the status is compared
    // with the window's own answer and not with a fixed value.
    EXPECT_EQ(handoff.windowKey, window.isActiveWindow());
    EXPECT_EQ(handoff.windowMain, window.isActiveWindow());
    EXPECT_FALSE(handoff.windowOccluded);
    EXPECT_FALSE(handoff.anchorRequestedAt);
    EXPECT_EQ(handoff.startAccepted, true);
    // The session has ended: a second answer finds nobody waiting.
    EXPECT_FALSE(controller->receiveOpenedURL(callback));
}

TEST_F(CloudInAppSignInTest, AnAddressThatDoesNotAnswerTheRequestLeavesTheSignInWaiting)
{
    window.show();
    const SharedTask<ProductAccount> signingIn = signIn(SignInBrowser::authenticationSession);
    awaitBrowser();
    const QUrl callback = browser.awaitCallback();
    // Taken while the sign-in waits; the comparison below then shows that the foreign addresses
    // changed nothing in the status.
    const AuthenticationHandoffStatus waiting = controller->authenticationHandoff();

    const LoggedWarnings warnings(QStringLiteral("Sign-in:"));
    for (const auto &[name, foreign] : foreignCallbacks(callback)) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(controller->receiveOpenedURL(foreign));
    }
    // Runs whatever the foreign addresses may have queued, so that a delayed effect would show in
    // the checks below.
    scheduler.runPending();
    EXPECT_EQ(controller->authenticationHandoff(), waiting);
    EXPECT_FALSE(signingIn.isFinished());
    // Each was logged, without the code the address carried.
    const QString code = QUrlQuery(callback).queryItemValue(QStringLiteral("code"));
    // One warning for each refused address, neither fewer nor repeated.
    EXPECT_EQ(warnings.lines().size(), foreignCallbacks(callback).size());
    for (const QString &line : warnings.lines())
        EXPECT_FALSE(line.contains(code)) << line.toStdString();

    // The genuine callback is still taken, so the refused ones did not use up the waiting session.
    EXPECT_TRUE(controller->receiveOpenedURL(callback));
    const CloudOutcome<ProductAccount> outcome = cloudOutcomeOf(signingIn);
    ASSERT_TRUE(outcome.value) << outcome.productError();
    EXPECT_TRUE(savedRecord());
}

// A refusal by the broker arrives as a proper callback, so the session takes it and the sign-in
// ends as failed. A page closed by the user ends as cancelled with an origin instead, and the two
// must stay apart.
TEST_F(CloudInAppSignInTest, TheBrokersRefusalThroughTheSessionIsNotACancellation)
{
    window.show();
    hosted.broker.knobs.denyAuthorization = true;
    const SharedTask<ProductAccount> signingIn = signIn(SignInBrowser::authenticationSession);
    awaitBrowser();
    EXPECT_TRUE(controller->receiveOpenedURL(browser.awaitCallback()));
    EXPECT_EQ(cloudOutcomeOf(signingIn).productError(), "Sign-in was not completed.");
    EXPECT_EQ(controller->authenticationHandoff().phase, Phase::failed);
    EXPECT_FALSE(controller->authenticationHandoff().cancellationOrigin);
}

// The window is examined before a browser is opened: the status records what was found, the
// sign-in fails and no page is shown. The rows share one window and one controller, so each starts
// from what the row before left.
TEST_F(CloudInAppSignInTest, WithoutAUsableWindowTheSignInIsRefused)
{
    struct Row {
        const char *name;
        std::function<void(CloudInAppSignInTest &)> arrange;
        // Qt counts a minimised window as visible, hence true for both minimised rows.
        bool visible;
        bool miniaturized;
    };
    const Row rows[] = {
        {"a minimised window", [](CloudInAppSignInTest &test) { test.window.showMinimized(); }, true, true},
        {"a hidden window",
         [](CloudInAppSignInTest &test) {
             // Undoes the first row's minimising, as hide() alone would leave the window's
             // minimised state set.
             test.window.setWindowState(Qt::WindowNoState);
             test.window.hide();
         },
         false, false},
        {"the main window, minimised, found without the shell naming it",
         [](CloudInAppSignInTest &test) {
             test.window.showMinimized();
             // With no window named, the controller finds the main window itself and reports the
             // same state. This row stays last because it leaves the provider changed.
             test.controller->presentationWindow = [] { return nullptr; };
         },
         true, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        row.arrange(*this);
        const CloudOutcome<ProductAccount> outcome = cloudOutcomeOf(signIn(SignInBrowser::authenticationSession));
        EXPECT_EQ(outcome.productError(), "Open Quorvantis to sign in, then try again.");
        const AuthenticationHandoffStatus handoff = controller->authenticationHandoff();
        EXPECT_EQ(handoff.phase, Phase::failed);
        EXPECT_EQ(handoff.windowVisible, row.visible);
        EXPECT_EQ(handoff.windowMiniaturized, row.miniaturized);
        EXPECT_TRUE(handoff.presentationPreparedAt);
        EXPECT_FALSE(handoff.startAccepted);
        EXPECT_TRUE(browser.opened.isEmpty());
    }
}

TEST_F(CloudInAppSignInTest, ABrowserSessionsOwnEndingsAreRecorded)
{
    using BrowserError = AuthenticationHandoffStatus::BrowserError;
    struct Row {
        const char *name;
        int code;
        std::optional<BrowserError> kind;
        Phase phase;
    };
    // Only the code for a login closed by the user counts as a cancellation. The others are
    // failures, and a code the controller does not know, such as 7, is recorded as other.
    const Row rows[] = {
        {"the user closed it", CloudBrowserSessionError::cancelledLogin, BrowserError::cancelledLogin, Phase::cancelled},
        {"no window was given", CloudBrowserSessionError::presentationContextMissing, BrowserError::contextMissing,
         Phase::failed},
        {"the window was unfit", CloudBrowserSessionError::presentationContextInvalid, BrowserError::contextInvalid,
         Phase::failed},
        {"an unknown code", 7, BrowserError::other, Phase::failed},
    };
    // The window stays hidden in this test: a sign-in given a browser factory gets to its session
    // without a shown one.
    scriptBrowserSessions();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const SharedTask<ProductAccount> signingIn = signIn(SignInBrowser::authenticationSession);
        // Until the browser step is reached, session is null or still the previous row's.
        awaitBrowser();
        session->completion(std::nullopt, std::make_exception_ptr(CloudBrowserSessionError(row.code)));
        // The caller gets the same sentence for each ending; what sets them apart is kept in the
        // hand-off status.
        EXPECT_EQ(cloudOutcomeOf(signingIn).productError(), "Sign-in was cancelled or could not be completed.");
        const AuthenticationHandoffStatus handoff = controller->authenticationHandoff();
        EXPECT_EQ(handoff.phase, row.phase);
        ASSERT_TRUE(handoff.lastCallback);
        EXPECT_EQ(handoff.lastCallback->error, row.kind);
        EXPECT_FALSE(handoff.lastCallback->ignored);
        EXPECT_EQ(handoff.cancellationOrigin,
                  row.phase == Phase::cancelled ? std::optional(Origin::browser) : std::nullopt);
        // It has answered: it is dropped, not cancelled.
        EXPECT_FALSE(session->cancelled);
    }
}

// Two ways to get no browser page: a session that reports it did not start, and a factory that
// throws. The first has a fixed sentence, while the second passes the factory's own error on to
// the caller.
TEST_F(CloudInAppSignInTest, ASessionThatDoesNotStartOrCannotBeMadeFailsTheSignIn)
{
    scriptBrowserSessions(false);
    EXPECT_EQ(cloudOutcomeOf(signIn(SignInBrowser::authenticationSession)).productError(),
              "The sign-in window could not be opened.");
    EXPECT_EQ(controller->authenticationHandoff().phase, Phase::failed);
    EXPECT_EQ(controller->authenticationHandoff().startAccepted, false);
    // A session that did not start has given no answer, so it is cancelled when the sign-in drops
    // it.
    EXPECT_TRUE(session->cancelled);

    remake([](CloudConnectionController::Configuration &configuration) {
        configuration.browserFactory = [](const QUrl &, const QString &, CloudConnectionController::BrowserCompletion)
            -> std::shared_ptr<CloudBrowserSession> { throw ProductError(QStringLiteral("No browser here.")); };
    });
    EXPECT_EQ(cloudOutcomeOf(signIn(SignInBrowser::authenticationSession)).productError(), "No browser here.");
    EXPECT_EQ(controller->authenticationHandoff().phase, Phase::failed);
}

TEST_F(CloudInAppSignInTest, AnAnswerAfterTheDeadlineIsRecordedAsIgnoredAndChangesNothingElse)
{
    scriptBrowserSessions();
    const SharedTask<ProductAccount> signingIn = signIn(SignInBrowser::authenticationSession);
    awaitBrowser();
    // Noted before the deadline, to show below that the late answer is recorded under the sign-in
    // it belonged to.
    const quint64 operation = *controller->authenticationHandoff().operation;
    // Reaches the 300 s for which a sign-in waits for its browser.
    scheduler.advance(std::chrono::seconds(300));
    EXPECT_EQ(cloudOutcomeOf(signingIn).productError(),
              "Sign-in timed out while waiting for your browser. Try again, or choose Open in browser during sign-in.");
    EXPECT_TRUE(session->cancelled);
    AuthenticationHandoffStatus timedOut = controller->authenticationHandoff();
    EXPECT_EQ(timedOut.phase, Phase::timedOut);
    EXPECT_EQ(timedOut.cancellationOrigin, Origin::deadline);

    // The test still holds the session, so it can answer after the controller has cancelled it.
    session->completion(QUrl(QStringLiteral("quorvantis://auth/callback?code=late")), nullptr);
    // The answer is not recorded within the call above, so the loop has to run until it shows.
    ASSERT_TRUE(runUntil([&] { return controller->authenticationHandoff().lastCallback.has_value(); }));
    const AuthenticationHandoffStatus late = controller->authenticationHandoff();
    ASSERT_TRUE(late.lastCallback);
    EXPECT_EQ(late.lastCallback->operation, operation);
    EXPECT_TRUE(late.lastCallback->ignored);
    EXPECT_FALSE(late.lastCallback->error);
    // Copies the one field that may differ, so that the comparison covers the rest of the status:
    // phase, origin and times must be as the deadline left them.
    timedOut.lastCallback = late.lastCallback;
    EXPECT_EQ(late, timedOut);
    EXPECT_FALSE(savedRecord());
}

} // namespace cloud_in_app_sign_in_test
