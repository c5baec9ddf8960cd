// SPDX-License-Identifier: GPL-3.0-or-later
// The product session's account restore, usage, sign-out and account page bound to the
// controller as the application binds them, against the hosted double.
#include "CloudSessionHooksFixture.h"

namespace cloud_account_hooks_test {

// The account page hook, with the opener the application gives it injected.
QCoro::Task<void> cloudAccountHooksOpenPage(CloudConnectionController &controller, QString apiBase,
                                            std::function<void(const QUrl &)> open)
{
    // The opener is called after the address has arrived. If locating it fails, the exception
    // leaves the coroutine at the co_await and nothing is opened.
    QCoro::Task<QUrl> locating = controller.accountURL(std::move(apiBase));
    const QUrl page = co_await std::move(locating);
    open(page);
}

// Binds the session's hooks to the controller, so that the tests act on the session and watch what
// reaches the hosted double. Pages are collected in a list where the application would open them.
class CloudAccountHooksTest : public CloudSessionHooksFixture {
protected:
    CloudAccountHooksTest()
    {
        // The hooks capture this reference by reference, which binds them to the controller itself
        // and not to a local of the constructor. The controller must therefore stay in place while
        // the hooks are in use.
        CloudConnectionController &client = *controller;
        // The API base is read from the preferences when the hook runs, so a later change to them
        // is followed.
        session.signOut = [this, &client] { return client.signOut(session.preferences().apiBase); };
        session.manageAccount = [this, &client] {
            return cloudAccountHooksOpenPage(client, session.preferences().apiBase,
                                             [this](const QUrl &page) { opened.append(page); });
        };
        session.accountUsage().setLoader(
            [&client](QString api, QString account) { return client.accountUsage(api, account); });
    }

    // The restore on entering the hosted context, as the application asks for it.
    std::optional<SessionTask<void>> restoreOnEntry()
    {
        CloudConnectionController &client = *controller;
        return session.restoreHostedAccountOnContextEntry(
            false, [this, &client] { return client.restoreAccount(session.preferences().apiBase); }, {});
    }

    // A fatal assertion leaves just this helper. After a timeout the calling test goes on, and its
    // own checks then fail on the unfinished state.
    static void awaitTask(const SharedTask<void> &task)
    {
        ASSERT_TRUE(runUntil([&] { return task.isFinished(); }, std::chrono::seconds(10)));
    }

    QList<QUrl> opened;
};

TEST_F(CloudAccountHooksTest, ARestoreWithoutAConnectionIsRetriedOnceTheServiceIsBack)
{
    signedIn();
    // The saved sign-in stays in the vault, so what stops the restore is the connection and
    // nothing else.
    hosted.server().stopListening();
    const std::optional<SessionTask<void>> restoring = restoreOnEntry();
    ASSERT_TRUE(restoring);
    awaitTask(restoring->task);
    // A lost connection leaves the restore open to a retry, with the account shown as unavailable
    // and not yet signed in.
    EXPECT_EQ(session.hostedAccountRestoration().value(), HostedAccountRestoration::retryAvailable);
    EXPECT_EQ(session.accountDisplayDetail(), QStringLiteral("Connection unavailable"));
    EXPECT_FALSE(session.account().isSignedIn);

    ASSERT_TRUE(hosted.server().resumeListening());
    // The retry is given no action of its own: the session runs the restore it was handed on entry
    // once more.
    const std::optional<SessionTask<void>> retrying = session.retryHostedAccount();
    ASSERT_TRUE(retrying);
    awaitTask(retrying->task);
    EXPECT_TRUE(session.account().isSignedIn);
    EXPECT_EQ(session.account().id, hosted.account.id);
    EXPECT_EQ(session.hostedAccountRestoration().value(), HostedAccountRestoration::idle);
}

TEST_F(CloudAccountHooksTest, TheUsageOfTheRestoredAccountShowsItsPlan)
{
    signedIn();
    const std::optional<SessionTask<void>> restoring = restoreOnEntry();
    ASSERT_TRUE(restoring);
    awaitTask(restoring->task);
    ASSERT_TRUE(session.account().isSignedIn);

    awaitTask(SharedTask<void>(session.accountUsage().refresh()));
    const ProductAccountUsageController::State &state = session.accountUsage().state();
    // Fatal, because the usage read on the next line is there only in the available state.
    ASSERT_EQ(state.value(), ProductAccountUsageController::State::available);
    EXPECT_EQ(state.usage()->planName, QStringLiteral("Test plan"));
}

TEST_F(CloudAccountHooksTest, ASignOutWhoseRemotePartFailsStillSignsOutHere)
{
    const CloudTokens saved = signedIn();
    // Puts the account into the session directly, as this test is about leaving it and needs no
    // restore.
    session.setAccount(saved.verifiedAccount->account());
    // The logout endpoint of the API answers with status 500, while the broker's revocation is
    // left working.
    hosted.server().fault("POST", "/api/v1/auth/logout",
                          HttpFaults::errorStatus(500, "internal", HttpFault::ErrorShape::flat));

    const SessionTask<NativeSignOutResult> signingOut = session.requestSignOut();
    ASSERT_TRUE(runUntil([&] { return signingOut.task.isFinished(); }, std::chrono::seconds(10)));
    EXPECT_EQ(session.errorMessage(),
              QStringLiteral("Signed out on this computer. Remote session revocation could not be confirmed."));
    // The failure is reported, yet the local side is complete: no account, local transcription and
    // no saved tokens. The broker was still asked once to revoke, so the failed logout did not cut
    // the remaining steps short.
    EXPECT_FALSE(session.account().isSignedIn);
    EXPECT_EQ(session.preferences().mode, TranscriptionMode::local);
    EXPECT_FALSE(savedBytes());
    EXPECT_EQ(hosted.broker.revocations().size(), 1);
}

TEST_F(CloudAccountHooksTest, TheAccountPageOpensAtTheBrokersOrigin)
{
    // No sign-in comes first: the address of the page does not depend on an account.
    session.openAccount();
    ASSERT_TRUE(runUntil([&] { return !opened.isEmpty(); }, std::chrono::seconds(10)));
    EXPECT_EQ(opened, QList<QUrl> {QUrl(hosted.origin() + QStringLiteral("/account"))});
    EXPECT_TRUE(opened.first().toString().startsWith(QStringLiteral("https://127.0.0.1:")));
}

} // namespace cloud_account_hooks_test
