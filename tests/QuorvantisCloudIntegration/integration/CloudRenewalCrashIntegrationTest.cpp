// SPDX-License-Identifier: GPL-3.0-or-later
// A process killed in the middle of a renewal, its session in the Secret Service: whoever comes
// next finds the session in flight, never sends its refresh token again, and is told to sign in.
#include <QuorvantisCloudIntegration/auth/SecretServiceTokenVault.h>
#include <QuorvantisCloudIntegration/connection/CloudConnectionController.h>
#include <QuorvantisCloudIntegration/http/CloudHTTP.h>
#include <QuorvantisFoundation/SystemScheduler.h>

#include <tests/QuorvantisCloudIntegration/CloudOutcome.h>
#include <tests/doubles/hosted/FormFields.h>
#include <tests/doubles/hosted/HostedDouble.h>
#include <tests/support/TestCertificates.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace cloud_renewal_crash_integration_test {

// Runs a separate renewer process against the hosted double and then plays the next launch in this
// process. The two sides share the double's address, a PEM file with the test authority, and the
// Secret Service record stored under authority(). Each test starts the renewer, waits until it is
// gone, decodes the record it left and passes that to expectRefusedButUncertainAccessKept. The
// requests are counted last, so a refresh token sent again by the new controller would show in the
// count.
class CloudRenewalCrashIntegration : public ::testing::Test {
protected:
    CloudRenewalCrashIntegration()
    {
        // The file is local to the constructor, so it is closed and its buffer flushed before any
        // renewer can be started on it.
        QFile pem(folder.filePath(QStringLiteral("authority.pem")));
        if (!pem.open(QIODevice::WriteOnly) || pem.write(TestCertificates::shared().authority.toPem()) < 0)
            throw std::runtime_error("cannot write the authority");
        // The keyring outlives this process: a record left under the same namespace by a run that
        // never reached the destructor could otherwise be taken for the renewer's.
        vault.deleteItem(authority());
    }
    ~CloudRenewalCrashIntegration() override { EXPECT_NO_THROW(vault.deleteItem(authority())); }

    QString authority() const { return CloudTokens::namespaceFor(APIBase(hosted.apiBase())); }

    // Starts the renewer; its output lines are collected in `said`.
    void startRenewer(const QStringList &extra = {})
    {
        QObject::connect(&renewer, &QProcess::readyReadStandardOutput,
                         [this] { said += renewer.readAllStandardOutput(); });
        renewer.start(QStringLiteral(QUORVANTIS_SESSION_RENEWER),
                      QStringList {hosted.apiBase(), folder.filePath(QStringLiteral("authority.pem"))} + extra);
        ASSERT_TRUE(renewer.waitForStarted(10'000));
    }

    // The token requests the double received that present `refreshToken`.
    int requestsPresenting(const QString &refreshToken)
    {
        // Each comparison adds 0 or 1. The sign-in's code exchange is also a POST to /token but
        // does not present the refresh token, so two requests give 1 in the first test and one
        // request gives 0 in the second.
        int presented = 0;
        for (const HttpStandIn::Request &request : hosted.server().find("POST", "/token"))
            presented += FormFields(request.body).value(QStringLiteral("refresh_token")) == refreshToken;
        return presented;
    }

    // What a controller of the next launch is told, given the record the renewer left.
    void expectRefusedButUncertainAccessKept(const CloudTokens &left)
    {
        SystemScheduler scheduler(QCoreApplication::instance());
        CloudConnectionController next(CloudConnectionController::Configuration {
            .scheduler = &scheduler,
            .transport = CloudHTTP::session(scheduler, {TestCertificates::shared().authority}),
            .vault = std::make_shared<SecretServiceTokenVault>(),
        });
        next.updateContext(hosted.apiBase(), TranscriptionMode::hosted);
        // The renewal is refused first and the access token asked for afterwards, which shows that
        // the refusal does not drop the stored token.
        const CloudOutcome<HostedAccessCredential> credential =
            cloudOutcomeOf(SharedTask<HostedAccessCredential>(next.validCredential(hosted.apiBase(), std::nullopt)));
        EXPECT_EQ(credential.productError(), "Session renewal was interrupted. Sign in again to recover it safely.");
        const CloudOutcome<QString> token = cloudOutcomeOf(SharedTask<QString>(next.validAccessToken(hosted.apiBase())));
        EXPECT_EQ(token.value, left.accessToken) << token.productError();
    }

    // The record in the store, which must decode.
    CloudTokens leftRecord()
    {
        const std::optional<QByteArray> bytes = vault.load(authority());
        // Throws because ASSERT macros need a function returning void; the exception fails the
        // test just the same.
        if (!bytes)
            throw std::runtime_error("the renewer left no record");
        return CloudTokens::decode(*bytes);
    }

    HostedDouble hosted {TestCertificates::shared().serverConfiguration};
    QTemporaryDir folder;
    SecretServiceTokenVault vault;
    QProcess renewer;
    QByteArray said;
};

TEST_F(CloudRenewalCrashIntegration, ARenewerKilledWhileItsRequestIsHeldLeavesTheSessionInFlight)
{
    // The sign-in's code exchange goes through; the renewal is held.
    const auto gate = std::make_shared<HttpGate>();
    // Set before the renewer starts, so that its renewal cannot slip through unheld.
    hosted.server().fault("POST", "/token", HttpFaults::stall(gate), HttpStandIn::FaultMatch {2, true});
    startRenewer();
    // The second request is the renewal, counted while it is still stalled. Waiting for it puts
    // the kill after the request has arrived and before it is answered.
    ASSERT_TRUE(runUntil([&] { return hosted.server().count("POST", "/token") == 2; }, std::chrono::seconds(60)))
        << said.toStdString() << renewer.readAllStandardError().toStdString();

    renewer.kill();
    // kill() does not wait for the process to end. The gate opens only once it is gone, so no
    // answer can reach it and settle the record.
    ASSERT_TRUE(runUntil([&] { return renewer.state() == QProcess::NotRunning; }, std::chrono::seconds(10)));
    gate->open();

    const CloudTokens left = leftRecord();
    EXPECT_EQ(left.refreshState, RefreshState::inFlight);
    expectRefusedButUncertainAccessKept(left);
    EXPECT_EQ(requestsPresenting(left.refreshToken), 1);
}

TEST_F(CloudRenewalCrashIntegration, ARenewerKilledBeforeItsRequestLeftSendsNothing)
{
    startRenewer({QStringLiteral("crash-in-flight")});
    ASSERT_TRUE(runUntil([&] { return renewer.state() == QProcess::NotRunning; }, std::chrono::seconds(60)));
    // Takes what the signal handler has not collected yet, so the check below sees the whole
    // output.
    said += renewer.readAllStandardOutput();
    EXPECT_EQ(renewer.exitStatus(), QProcess::CrashExit) << renewer.readAllStandardError().toStdString();
    EXPECT_TRUE(said.contains("renewing\n"));

    const CloudTokens left = leftRecord();
    EXPECT_EQ(left.refreshState, RefreshState::inFlight);
    expectRefusedButUncertainAccessKept(left);
    EXPECT_EQ(requestsPresenting(left.refreshToken), 0);
    // The total also rules out a renewal that presented some other token.
    EXPECT_EQ(hosted.server().count("POST", "/token"), 1);   // the sign-in's
}

} // namespace cloud_renewal_crash_integration_test
