// SPDX-License-Identifier: GPL-3.0-or-later
// The credential sources every hosted component is given, over a signed-in controller talking to
// the hosted double: called on the main thread and from another one, what each asks the
// controller, and the background-work ticket each holds only while it runs.
#include "CloudSignInFixture.h"

#include <QuorvantisCloudIntegration/connection/HostedCredentialProviders.h>
#include <QuorvantisCloudIntegration/http/CloudHTTPFailure.h>
#include <QuorvantisProduct/model/ProductUpdateSafety.h>

#include <QThread>

namespace hosted_credential_providers_test {

// A thread with an event loop of its own, on which a test calls a credential source, as a
// stream's scheduler thread does.
class CredentialCallingThread {
public:
    CredentialCallingThread()
    {
        m_thread.start();
        m_context.moveToThread(&m_thread);
    }
    ~CredentialCallingThread()
    {
        m_thread.quit();
        m_thread.wait();
    }

    // Calls `source` on the thread and returns once the call has returned there, its task
    // suspended; the main thread has run nothing meanwhile.
    SharedTask<HostedAccessCredential> call(const std::function<QCoro::Task<HostedAccessCredential>()> &source)
    {
        SharedTask<HostedAccessCredential> called;
        QMetaObject::invokeMethod(
            &m_context, [&] { called = SharedTask<HostedAccessCredential>(source()); }, Qt::BlockingQueuedConnection);
        return called;
    }

private:
    QThread m_thread;
    QObject m_context;
};

class HostedCredentialProvidersTest : public CloudSignInFixture {
protected:
    HostedCredentialProviders providers() { return hostedCredentialProviders(*controller, hosted.apiBase(), work); }
    qsizetype tokenRequests() { return hosted.server().count("POST", "/token"); }

    std::shared_ptr<ProductWorkTracker> work = std::make_shared<ProductWorkTracker>();
    CredentialCallingThread caller;
};

TEST_F(HostedCredentialProvidersTest, EachSourceAsksTheControllerForItsCredentialFromEitherThread)
{
    struct Case {
        const char *name;
        bool fromAnotherThread;
        bool renewalSource;
        bool renews;
    };
    const Case cases[] = {
        {"token source on the main thread", false, false, false},
        {"renewal source on the main thread", false, true, true},
        {"token source from another thread", true, false, false},
        {"renewal source from another thread", true, true, true},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        const CloudTokens session = signedIn();
        const HostedCredentialProviders made = providers();
        const std::function<QCoro::Task<HostedAccessCredential>()> source =
            row.renewalSource ? std::function([&] { return made.renewalTokenProvider(session.accessToken); })
                              : made.tokenProvider;
        const std::shared_ptr<HttpGate> gate = hosted.holdTokenRequests();
        const qsizetype requestsBefore = tokenRequests();

        const SharedTask<HostedAccessCredential> asked =
            row.fromAnotherThread ? caller.call(source) : SharedTask<HostedAccessCredential>(source());
        if (row.fromAnotherThread) {
            EXPECT_FALSE(work->isIdle()) << "no ticket while the call waits for the main thread";
        }
        if (row.renews) {
            ASSERT_TRUE(runUntil([&] { return tokenRequests() > requestsBefore; }, std::chrono::seconds(10)));
            EXPECT_FALSE(work->isIdle()) << "no ticket while the renewal is on the wire";
        }
        gate->open();

        const CloudOutcome<HostedAccessCredential> outcome = cloudOutcomeOf(asked);
        ASSERT_TRUE(outcome.value) << outcome.productError();
        EXPECT_EQ(hosted.broker.refreshTokenUses(session.refreshToken), row.renews ? 1 : 0);
        EXPECT_EQ(outcome.value->token, savedRecord()->accessToken);
        EXPECT_EQ(outcome.value->token == session.accessToken, !row.renews);
        EXPECT_TRUE(outcome.value->wireProtocol);
        EXPECT_TRUE(work->isIdle()) << "the ticket outlived the call";
    }
}

TEST_F(HostedCredentialProvidersTest, AnErrorOrAControllerGoneReachesTheCallerAndGivesTheTicketBack)
{
    const HostedCredentialProviders made = providers();
    for (const bool fromAnotherThread : {false, true}) {
        SCOPED_TRACE(fromAnotherThread ? "from another thread" : "on the main thread");
        const SharedTask<HostedAccessCredential> asked =
            fromAnotherThread ? caller.call(made.tokenProvider) : SharedTask<HostedAccessCredential>(made.tokenProvider());
        EXPECT_EQ(cloudOutcomeOf(asked).productError(), "Sign in to use hosted transcription.");
        EXPECT_TRUE(work->isIdle());
    }

    // Posted from another thread, then the controller goes before the main thread runs the call.
    const SharedTask<HostedAccessCredential> posted = caller.call(made.tokenProvider);
    controller.reset();
    EXPECT_TRUE(cloudOutcomeOf(posted).errorAs<CancellationError>());
    EXPECT_TRUE(cloudOutcomeOf(SharedTask<HostedAccessCredential>(made.renewalTokenProvider(QStringLiteral("token"))))
                    .errorAs<CancellationError>());
    EXPECT_TRUE(work->isIdle());
}

// The account's usage, asked with `token` on a transport that tells `made` of a refused token.
CloudOutcome<QByteArray> usageAsked(HostedDouble &hosted, FakeScheduler &scheduler, const HostedCredentialProviders &made,
                                    const QString &token)
{
    const std::unique_ptr<CloudHTTPSession> transport = CloudHTTP::session(scheduler, {TestCertificates::shared().authority});
    transport->setCredentialRefusalObserver(made.credentialRefused);
    HttpRequest request;
    request.url = QUrl(hosted.apiBase() + QStringLiteral("account/usage"));
    request.headers = {{"Authorization", "Bearer " + token.toUtf8()}};
    return cloudOutcomeOf(SharedTask<QByteArray>(CloudHTTP::send(std::move(request), *transport, 65536)));
}

TEST_F(HostedCredentialProvidersTest, ATokenTheServiceRefusedIsRenewedOnceBeforeTheNextCallWhicheverSourceAsks)
{
    const CloudTokens session = signedIn();
    const HostedCredentialProviders made = providers();
    // The service no longer takes the token that this computer holds good for minutes more.
    hosted.broker.expireAccessTokens();
    const qsizetype requestsBefore = tokenRequests();
    EXPECT_EQ(usageAsked(hosted, scheduler, made, session.accessToken).errorAs<CloudHTTPFailure>()->status(), 401);
    // The refused call is not repeated, and nothing is renewed until a credential is asked for.
    EXPECT_EQ(hosted.server().count("GET", "/api/v1/account/usage"), 1);
    EXPECT_EQ(tokenRequests(), requestsBefore);

    const QList<SharedTask<HostedAccessCredential>> asked{
        SharedTask<HostedAccessCredential>(made.tokenProvider()), caller.call(made.tokenProvider),
        SharedTask<HostedAccessCredential>(made.renewalTokenProvider(session.accessToken))};
    for (const SharedTask<HostedAccessCredential> &next : asked) {
        const CloudOutcome<HostedAccessCredential> outcome = cloudOutcomeOf(next);
        ASSERT_TRUE(outcome.value) << outcome.productError();
        EXPECT_NE(outcome.value->token, session.accessToken);
        EXPECT_EQ(outcome.value->token, savedRecord()->accessToken);
    }
    EXPECT_EQ(hosted.broker.refreshTokenUses(session.refreshToken), 1);
    EXPECT_EQ(tokenRequests(), requestsBefore + 1);
    EXPECT_TRUE(usageAsked(hosted, scheduler, made, savedRecord()->accessToken).value);

    // The renewed token is not renewed again, and the refused one, told again, changes nothing.
    made.credentialRefused(session.accessToken);
    EXPECT_EQ(cloudOutcomeOf(SharedTask<HostedAccessCredential>(made.tokenProvider())).value->token, savedRecord()->accessToken);
    EXPECT_EQ(tokenRequests(), requestsBefore + 1);
    EXPECT_TRUE(work->isIdle());
}

TEST_F(HostedCredentialProvidersTest, ARefusedRenewalOfARefusedTokenEndsTheSignIn)
{
    const CloudTokens session = signedIn();
    const HostedCredentialProviders made = providers();
    QStringList lost;
    controller->setOnSignInLost([&lost](const QString &, const QString &sentence) { lost.append(sentence); });
    hosted.broker.expireAccessTokens();
    hosted.broker.knobs.refusal = std::pair(400, QByteArray("invalid_grant"));
    ASSERT_FALSE(usageAsked(hosted, scheduler, made, session.accessToken).value);

    const std::optional<CloudHTTPFailure> failure =
        cloudOutcomeOf(SharedTask<HostedAccessCredential>(made.tokenProvider())).errorAs<CloudHTTPFailure>();
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->terminalCredential());
    EXPECT_EQ(lost, QStringList{failure->description()});
    EXPECT_EQ(savedRecord()->refreshState, RefreshState::revoked);
    EXPECT_EQ(cloudOutcomeOf(SharedTask<HostedAccessCredential>(made.tokenProvider())).productError(),
              "Sign in again to use hosted transcription. Local recording remains available offline.");
}

} // namespace hosted_credential_providers_test
