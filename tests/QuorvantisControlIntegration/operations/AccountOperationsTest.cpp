// SPDX-License-Identifier: GPL-3.0-or-later
#include <tests/QuorvantisControlIntegration/ControlRouterFixture.h>

#include <QPromise>

// Checks how the control router answers account status, sign-in, sign-in cancellation and plain
// sign-out. Each test builds its own ControlRouterFixture, moves the session into a state, and
// compares the answer, read through result() on success or failure() on refusal, with the session
// behind it. The sign-in test depends on its order: the refusals need a session with no hook and
// no sign-in under way, so they come before the hook is installed.
TEST(AccountOperationsTest, StatusCarriesTheTenKeys)
{
    ControlRouterFixture fixture;
    EXPECT_EQ(fixture.result("account.status"), (ControlValue::Object {
        { "signedIn", true },
        { "canRecord", true },
        { "offlineProfile", false },
        { "name", "Ada" },
        { "email", "ada@example.com" },
        { "isSigningIn", false },
        { "isAccountTransitioning", false },
        { "apiBase", fixture.session->preferences().apiBase },
        { "mode", "local" },
        { "signInRequired", ControlValue() },
    }));

    // An account with just a name is not signed in and has no email. The key must still be there
    // with a null value, so a client can rely on the same set of keys for either account.
    fixture.session->setAccount(ProductAccount { .name = "Local account" });
    const ControlValue::Object local = fixture.result("account.status");
    EXPECT_EQ(local.value("canRecord"), ControlValue(false));
    EXPECT_TRUE(local.contains("email"));
    EXPECT_TRUE(local.value("email").isNull());
}

TEST(AccountOperationsTest, PlainSignOutIsAlwaysRefused)
{
    ControlRouterFixture fixture;
    EXPECT_EQ(fixture.failure("account.signOut"),
        ControlFailure("completion_required", "Use the native control server to await sign-out completion."));
    // The same call now gives a different refusal: an active recording is reported ahead of the
    // need to await completion.
    fixture.enterPhase(RecordingPhase::recording);
    EXPECT_EQ(fixture.failure("account.signOut"), ControlFailure("busy", "Finish or cancel the active recording first."));
    EXPECT_TRUE(fixture.session->account().isSignedIn);
}

TEST(AccountOperationsTest, SignInStartsThroughTheHookAndCanBeCancelled)
{
    ControlRouterFixture fixture;
    EXPECT_EQ(fixture.failure("account.signIn"),
        ControlFailure("unavailable", "Hosted sign-in is not configured for this API connection."));
    EXPECT_EQ(fixture.failure("account.cancelSignIn"), ControlFailure("not_signing_in", "There is no sign-in to cancel."));

    // The promise stays unfinished while the test looks at the session, which keeps the sign-in
    // pending long enough to be observed and cancelled.
    QPromise<ProductAccount> signedIn;
    signedIn.start();
    int signIns = 0;
    fixture.session->signIn = [&signedIn, &signIns]() -> QCoro::Task<ProductAccount> {
        ++signIns;
        const SharedTask<ProductAccount> account(signedIn.future());
        co_return co_await account;
    };
    // An old error is planted to show that an accepted sign-in clears it.
    fixture.session->setErrorMessage(QString("Old failure."));
    EXPECT_EQ(fixture.result("account.signIn").value("accepted"), ControlValue(true));
    EXPECT_EQ(fixture.session->errorMessage(), std::nullopt);
    // The answer may arrive before the hook has run, so the test waits for the count instead of
    // reading it at once.
    ASSERT_TRUE(runUntil([&signIns] { return signIns == 1; }));
    EXPECT_TRUE(fixture.session->isSigningIn());
    EXPECT_EQ(fixture.result("account.status").value("isSigningIn"), ControlValue(true));

    // The refused call must leave the sign-in running, as the next call still finds one to cancel.
    EXPECT_EQ(fixture.failure("account.cancelSignIn", { { "now", true } }),
        ControlFailure("invalid_parameters", "An unsupported parameter was provided."));
    EXPECT_EQ(fixture.result("account.cancelSignIn").value("accepted"), ControlValue(true));
    EXPECT_FALSE(fixture.session->isSigningIn());
    // No account was ever added to the promise, and it is finished after the session has already
    // stopped signing in.
    signedIn.finish();
}

TEST(AccountOperationsTest, SignInWaitsForAnIdleSession)
{
    ControlRouterFixture fixture;
    // The hook would succeed immediately, so the refusal below comes from the phase and not from a
    // missing hook.
    fixture.session->signIn = []() -> QCoro::Task<ProductAccount> { co_return signedInAccount(); };
    fixture.enterPhase(RecordingPhase::starting);
    EXPECT_EQ(fixture.failure("account.signIn"), ControlFailure("busy", "Finish or cancel the active recording first."));
    EXPECT_FALSE(fixture.session->isSigningIn());
}
