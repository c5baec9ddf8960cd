// SPDX-License-Identifier: GPL-3.0-or-later
// The product session's sign-in hooks bound to the controller as the application binds them.
#include "CloudSessionHooksFixture.h"

#include <QMainWindow>

namespace cloud_sign_in_hooks_test {

// Connects the product session's sign-in, browser and cancel hooks to the fixture's controller and
// checks that both objects agree afterwards. A test starts a sign-in on the session, lets
// awaitBrowser() run the loop until the controller waits, then either hands the callback to the
// controller or cancels in the session. The session's task has to end before its account and the
// controller's status are read.
class CloudSignInHooksTest : public CloudSessionHooksFixture {
protected:
    CloudSignInHooksTest()
    {
        window.resize(320, 200);
        window.show();
        controller->presentationWindow = [this] { return &window; };
        // The hooks keep this reference to the controller itself, so a remake() after this point
        // would leave them with a destroyed object.
        CloudConnectionController &signer = *controller;
        session.signIn = [this, &signer] {
            return signer.signIn(session.preferences().apiBase, SignInBrowser::authenticationSession);
        };
        session.signInInBrowser = [this, &signer] {
            return signer.signIn(session.preferences().apiBase, SignInBrowser::defaultBrowser);
        };
        session.onCancelSignIn = [&signer](Origin origin) { signer.cancelSignIn(origin); };
    }

    // Runs the loop until the session's sign-in has ended.
    void awaitSessionSignIn(const SessionTask<void> &signingIn)
    {
        ASSERT_TRUE(runUntil([&] { return signingIn.task.isFinished(); }, std::chrono::seconds(10)));
    }

    QMainWindow window;
};

TEST_F(CloudSignInHooksTest, TheSessionSignsInThroughTheController)
{
    const std::optional<SessionTask<void>> signingIn = session.authenticate();
    ASSERT_TRUE(signingIn);
    awaitBrowser();
    EXPECT_TRUE(controller->receiveOpenedURL(browser.awaitCallback()));
    awaitSessionSignIn(*signingIn);

    EXPECT_EQ(session.account().id, hosted.account.id);
    EXPECT_TRUE(session.account().isSignedIn);
    EXPECT_FALSE(session.isSigningIn());
    EXPECT_EQ(controller->authenticationHandoff().phase, Phase::completed);
}

TEST_F(CloudSignInHooksTest, CancellingInTheSessionEndsTheControllersWait)
{
    const std::optional<SessionTask<void>> signingIn = session.authenticate();
    ASSERT_TRUE(signingIn);
    awaitBrowser();
    // The cancel reaches the controller through onCancelSignIn, which is why the origin below is
    // app.
    session.cancelSignIn();
    awaitSessionSignIn(*signingIn);

    const AuthenticationHandoffStatus handoff = controller->authenticationHandoff();
    EXPECT_EQ(handoff.phase, Phase::cancelled);
    EXPECT_EQ(handoff.cancellationOrigin, Origin::app);
    EXPECT_FALSE(Access::isAuthenticating(*controller));
    EXPECT_FALSE(session.account().isSignedIn);
    EXPECT_FALSE(savedRecord());
}

TEST_F(CloudSignInHooksTest, OpeningTheBrowserMovesTheSignInToTheDefaultBrowser)
{
    const std::optional<SessionTask<void>> inApp = session.authenticate();
    ASSERT_TRUE(inApp);
    awaitBrowser();
    const quint64 first = *controller->authenticationHandoff().operation;

    const std::optional<SessionTask<void>> inBrowser = session.openSignInBrowser();
    ASSERT_TRUE(inBrowser);
    // awaitBrowser() would not do here: the first sign-in already stands at startAccepted, so only
    // a changed operation number shows that the second one is waiting.
    ASSERT_TRUE(runUntil([&] {
        return controller->authenticationHandoff().operation != first
            && controller->authenticationHandoff().phase == Phase::startAccepted;
    }, std::chrono::seconds(10)));
    // The page opened once for each sign-in; the second one's callback is the answer.
    EXPECT_EQ(browser.opened.size(), 2);
    // The callback is matched by the state of the last opened page, so the first sign-in's
    // callback is passed over even if it has arrived.
    const QUrl callback = browser.awaitCallback();
    EXPECT_TRUE(controller->receiveOpenedURL(callback));
    awaitSessionSignIn(*inBrowser);

    EXPECT_EQ(session.account().id, hosted.account.id);
    EXPECT_EQ(controller->authenticationHandoff().phase, Phase::completed);
    EXPECT_FALSE(controller->authenticationHandoff().presentationPreparedAt);
    EXPECT_TRUE(savedRecord());
}

} // namespace cloud_sign_in_hooks_test
