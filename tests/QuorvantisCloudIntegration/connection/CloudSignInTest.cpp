// SPDX-License-Identifier: GPL-3.0-or-later
// Signing in through the default browser against the hosted double: the wait for the browser's
// answer, every way it ends, and what is saved.
#include "CloudSignInFixture.h"

#include <QUrlQuery>

namespace cloud_sign_in_test {

// Drives the controller through sign-ins on virtual time and compares the outcome the caller gets
// with the handoff status and the contents of the vault. The usual path is signIn(),
// awaitBrowser() until the controller waits, browser.awaitCallback() for the broker's redirect,
// receiveOpenedURL() to deliver it, and cloudOutcomeOf() for the result. Broker refusals and
// scripted server answers have to be in place before the step that meets them. Failed sign-ins are
// checked for what they leave behind as well as for their message.
const std::string kCancelledOrIncomplete = "Sign-in was cancelled or could not be completed.";

class CloudSignInTest : public CloudSignInFixture {};

TEST_F(CloudSignInTest, TheDefaultBrowsersAnswerSignsInAndSavesTheVerifiedRecord)
{
    const SharedTask<ProductAccount> signingIn = signIn(SignInBrowser::defaultBrowser);
    awaitBrowser();
    const QUrl callback = browser.awaitCallback();
    EXPECT_TRUE(controller->receiveOpenedURL(callback));

    const CloudOutcome<ProductAccount> outcome = cloudOutcomeOf(signingIn);
    ASSERT_TRUE(outcome.value) << outcome.productError();
    EXPECT_EQ(outcome.value->id, hosted.account.id);
    EXPECT_EQ(outcome.value->name, hosted.account.displayName);
    EXPECT_TRUE(outcome.value->isSignedIn);

    const std::optional<CloudTokens> saved = savedRecord();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->refreshState, RefreshState::ready);
    ASSERT_TRUE(saved->verifiedAccount);
    // The account stored in the record, validated against the double's base, has to equal the one
    // the caller received.
    EXPECT_EQ(saved->verifiedAccount->validated(base()), *outcome.value);
    // Only a throw matters here, so the result is discarded. The time comes from the fake
    // scheduler because the controller runs on that clock.
    EXPECT_NO_THROW((void)saved->validated(base(), std::nullopt, fakeNow()));

    // The code went to the broker with the verifier of the challenge the browser carried.
    ASSERT_EQ(browser.opened.size(), 1);
    const QUrlQuery authorization(browser.opened.first());
    const QList<HttpStandIn::Request> tokenRequests = hosted.server().find("POST", "/token");
    ASSERT_EQ(tokenRequests.size(), 1);
    const FormFields form(tokenRequests.first().body);
    // The exact count makes an extra field in the token request fail the test, as the checks below
    // look only at the expected names.
    ASSERT_EQ(form.all().size(), 6);
    EXPECT_EQ(form.value("grant_type"), "authorization_code");
    EXPECT_EQ(form.value("client_id"), authorization.queryItemValue("client_id"));
    // FullyDecoded turns percent escapes back into characters, so the address can be compared with
    // the form's value.
    EXPECT_EQ(form.value("redirect_uri"), authorization.queryItemValue("redirect_uri", QUrl::FullyDecoded));
    EXPECT_EQ(form.value("code"), QUrlQuery(callback).queryItemValue("code"));
    // The browser carried only the challenge. Deriving it again from the verifier sent to the
    // broker shows that the two belong to the same sign-in.
    EXPECT_EQ(PKCERequest::challenge(form.value("code_verifier")), authorization.queryItemValue("code_challenge"));
    EXPECT_EQ(form.value("resource"), hosted.apiBase());

    // The fixture drops a phase that repeats the one before it, so this list shows order, not the
    // number of signals. The parentheses keep the commas in the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(phases, (QList<Phase> {Phase::discovery, Phase::startAccepted, Phase::callbackReceived, Phase::completed}));
    const AuthenticationHandoffStatus handoff = controller->authenticationHandoff();
    EXPECT_EQ(handoff.startAccepted, true);
    EXPECT_TRUE(handoff.startReturnedAt);
    EXPECT_FALSE(handoff.presentationPreparedAt);
    EXPECT_FALSE(handoff.anchorRequestedAt);
    ASSERT_TRUE(handoff.lastCallback);
    EXPECT_FALSE(handoff.lastCallback->ignored);
    EXPECT_EQ(handoff.lastCallback->operation, handoff.operation);
    EXPECT_FALSE(Access::isAuthenticating(*controller));
    EXPECT_FALSE(Access::hasBrowserState(*controller));
}

TEST_F(CloudSignInTest, AWaitingSignInIgnoresASecondSignInAndForeignCallbacks)
{
    const SharedTask<ProductAccount> signingIn = signIn(SignInBrowser::defaultBrowser);
    awaitBrowser();
    const QUrl callback = browser.awaitCallback();
    // The whole status is kept and compared after the intrusions, so a change to any field that
    // takes part in equality shows, not just a change of phase.
    const AuthenticationHandoffStatus waiting = controller->authenticationHandoff();

    const CloudOutcome<ProductAccount> second =
        cloudOutcomeOf(SharedTask<ProductAccount>(controller->signIn(hosted.apiBase(), SignInBrowser::defaultBrowser)));
    EXPECT_EQ(second.productError(), "A sign-in is already in progress.");

    // Two of the addresses keep the scheme but have a wrong or missing state; the third keeps the
    // right state under another scheme. A match on only one of the two is therefore not enough.
    for (const auto &[name, foreign] : foreignCallbacks(callback)) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(controller->receiveOpenedURL(foreign));
        EXPECT_FALSE(controller->handleSignInCallback(foreign));
    }

    EXPECT_EQ(controller->authenticationHandoff(), waiting);
    EXPECT_FALSE(signingIn.isFinished());
    EXPECT_TRUE(controller->receiveOpenedURL(callback));
    EXPECT_TRUE(cloudOutcomeOf(signingIn).value);
    // The same callback that was just accepted is refused once its sign-in has ended.
    EXPECT_FALSE(controller->handleSignInCallback(callback));
}

TEST_F(CloudSignInTest, EveryWayAWaitingSignInEndsIsRecordedAndSavesNothing)
{
    // What the caller gets is separate from the phase: a denial by the broker is recorded as
    // cancelled, yet reaches the caller as an error with a message.
    enum class Ending { error, cancellation };
    // One way to end the wait: act brings it about, and the other fields say what must follow. The
    // message is read only for an error ending.
    struct Row {
        const char *name;
        std::function<void(CloudSignInTest &, CancellationSource &)> act;
        Ending ending;
        std::string message;
        Phase phase;
        std::optional<Origin> origin;
    };
    const Row rows[] = {
        {"the broker denies access",
         [](CloudSignInTest &test, CancellationSource &) {
             // A denial also comes back as a callback with the sign-in's own state, so it is
             // accepted as the answer and then ends the sign-in.
             EXPECT_TRUE(test.controller->receiveOpenedURL(test.browser.awaitCallback()));
         },
         Ending::error, kCancelledOrIncomplete, Phase::cancelled, Origin::browser},
        {"the deadline passes",
         [](CloudSignInTest &test, CancellationSource &) {
             // The deadline is 300 seconds: at 299 the sign-in must still be waiting, and one more
             // second ends it. Pending work runs before the check so that an early timeout would
             // already show.
             test.scheduler.advance(std::chrono::seconds(299));
             test.scheduler.runPending();
             EXPECT_EQ(test.controller->authenticationHandoff().phase, Phase::startAccepted);
             test.scheduler.advance(std::chrono::seconds(1));
         },
         Ending::error,
         "Sign-in timed out while waiting for your browser. Try again, or choose Open in browser during sign-in.",
         Phase::timedOut, Origin::deadline},
        {"the caller cancels", [](CloudSignInTest &, CancellationSource &caller) { caller.cancel(); },
         Ending::cancellation, "", Phase::cancelled, Origin::task},
        {"the application cancels",
         [](CloudSignInTest &test, CancellationSource &) { test.controller->cancelSignIn(Origin::app); },
         Ending::cancellation, "", Phase::cancelled, Origin::app},
        {"the API base changes",
         [](CloudSignInTest &test, CancellationSource &) {
             test.controller->updateContext("https://elsewhere.example.com/v1/", TranscriptionMode::hosted);
         },
         Ending::cancellation, "", Phase::cancelled, Origin::context},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Set before signIn() because the browser fetches the page as soon as it is opened. Rows
        // with another origin switch the denial off again.
        hosted.broker.knobs.denyAuthorization = row.origin == Origin::browser;
        // Puts back the base that a row may have changed; a sign-in for a base other than the
        // context's is refused.
        controller->updateContext(hosted.apiBase(), TranscriptionMode::hosted);
        // Each row has its own source, so a cancellation in one cannot reach the next.
        CancellationSource caller;
        const SharedTask<ProductAccount> signingIn = signIn(SignInBrowser::defaultBrowser, caller.token());
        awaitBrowser();

        row.act(*this, caller);

        const CloudOutcome<ProductAccount> outcome = cloudOutcomeOf(signingIn);
        if (row.ending == Ending::cancellation)
            EXPECT_TRUE(outcome.errorAs<CancellationError>());
        else
            EXPECT_EQ(outcome.productError(), row.message);
        const AuthenticationHandoffStatus handoff = controller->authenticationHandoff();
        EXPECT_EQ(handoff.phase, row.phase);
        EXPECT_EQ(handoff.cancellationOrigin, row.origin);
        if (row.origin == Origin::browser) {
            ASSERT_TRUE(handoff.lastCallback);
            EXPECT_EQ(handoff.lastCallback->error, AuthenticationHandoffStatus::BrowserError::cancelledLogin);
        }
        EXPECT_FALSE(Access::isAuthenticating(*controller));
        EXPECT_FALSE(Access::hasBrowserState(*controller));
        EXPECT_FALSE(savedRecord());
        // The rows share one double, so zero here also covers the rows before.
        EXPECT_EQ(hosted.server().count("POST", "/token"), 0);
    }
}

TEST_F(CloudSignInTest, SignInsThatCannotBeginOrFailAfterTheExchangeSaveNothing)
{
    // Another base than the context's: refused before anything changes.
    const quint64 generation = Access::generation(*controller);
    const CloudOutcome<ProductAccount> elsewhere = cloudOutcomeOf(SharedTask<ProductAccount>(
        controller->signIn("https://elsewhere.example.com/v1/", SignInBrowser::defaultBrowser)));
    EXPECT_TRUE(elsewhere.errorAs<CancellationError>());
    EXPECT_EQ(Access::generation(*controller), generation);
    // The status still equals a default one: the refused call did not even record a failed
    // handoff.
    EXPECT_EQ(controller->authenticationHandoff(), AuthenticationHandoffStatus {});

    // A browser that does not open.
    browser.opens = false;
    // The opener notes the address but returns false and loads nothing, so there is no callback to
    // wait for.
    const CloudOutcome<ProductAccount> closed = cloudOutcomeOf(signIn(SignInBrowser::defaultBrowser));
    EXPECT_EQ(closed.productError(), "Your browser could not be opened. Try signing in again.");
    EXPECT_EQ(controller->authenticationHandoff().phase, Phase::failed);
    EXPECT_EQ(controller->authenticationHandoff().startAccepted, false);
    EXPECT_FALSE(Access::isAuthenticating(*controller));

    // A bootstrap refused after the code was exchanged: the tokens are dropped.
    browser.opens = true;
    // Scripted before the sign-in starts, so the broker still issues tokens and the failure comes
    // only at the bootstrap.
    hosted.server().answer("/api/v1/account/bootstrap", 500, R"({"error":"server_error"})");
    const SharedTask<ProductAccount> bootstrapFails = signIn(SignInBrowser::defaultBrowser);
    awaitBrowser();
    EXPECT_TRUE(controller->receiveOpenedURL(browser.awaitCallback()));
    const CloudOutcome<ProductAccount> refused = cloudOutcomeOf(bootstrapFails);
    EXPECT_FALSE(refused.value);
    EXPECT_FALSE(refused.errorAs<CancellationError>());
    // A single token request over the whole test shows that this sign-in got as far as the
    // exchange and that the two attempts above did not.
    EXPECT_EQ(hosted.server().count("POST", "/token"), 1);
    EXPECT_EQ(controller->authenticationHandoff().phase, Phase::failed);
    EXPECT_FALSE(savedRecord());
    // savedRecord() looks only under the double's base; an empty store rules out leftovers under
    // any other key.
    EXPECT_TRUE(store->items.isEmpty());
}

TEST_F(CloudSignInTest, ASecondSignInWhoseCodeTheBrokerRefusesLeavesTheFirstWorking)
{
    const CloudTokens first = signedIn();
    // Raw bytes are kept, so even a rewrite that decodes to the same record would be noticed if
    // its bytes differ.
    const std::optional<QByteArray> saved = savedBytes();

    // Has to follow signedIn(), which needs the broker's normal answer from the same path.
    hosted.server().answer("/token", 400, R"({"error":"invalid_grant"})");
    const SharedTask<ProductAccount> second = signIn(SignInBrowser::defaultBrowser);
    awaitBrowser();
    EXPECT_TRUE(controller->receiveOpenedURL(browser.awaitCallback()));
    const CloudOutcome<ProductAccount> refused = cloudOutcomeOf(second);
    // Not the HTTP answer's "Your hosted session is unavailable. Sign in again.": the session is.
    EXPECT_EQ(refused.productError(), "Sign-in was not completed.");
    EXPECT_EQ(controller->authenticationHandoff().phase, Phase::failed);
    EXPECT_EQ(savedBytes(), saved);

    const CloudOutcome<HostedAccessCredential> credential = cloudOutcomeOf(
        SharedTask<HostedAccessCredential>(controller->validCredential(hosted.apiBase(), std::nullopt)));
    ASSERT_TRUE(credential.value) << credential.productError();
    // The first sign-in's access token is still handed out, so the failed attempt neither replaced
    // it nor ended the session.
    EXPECT_EQ(credential.value->token, first.accessToken);
}

TEST_F(CloudSignInTest, AnAuthorizationOverrideSkipsTheBrowserPhases)
{
    QList<QUrl> asked;
    remake([&](CloudConnectionController::Configuration &configuration) {
        // The override returns the callback address itself. It calls follow() directly, which
        // bypasses opener() and so leaves browser.opened empty. It also captures the local list by
        // reference, so the sign-in has to end within this test.
        configuration.authorization = [&](QUrl url, QString, CancellationToken) {
            asked.append(url);
            return browser.follow(url);
        };
    });
    // No awaitBrowser() here: with the override the handoff never reaches startAccepted, and that
    // wait would throw.
    const CloudOutcome<ProductAccount> outcome = cloudOutcomeOf(signIn(SignInBrowser::authenticationSession));
    ASSERT_TRUE(outcome.value) << outcome.productError();
    EXPECT_EQ(asked.size(), 1);
    EXPECT_TRUE(browser.opened.isEmpty());
    EXPECT_EQ(phases, (QList<Phase> {Phase::discovery, Phase::completed}));
    EXPECT_TRUE(savedRecord());
}

} // namespace cloud_sign_in_test
