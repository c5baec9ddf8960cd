// SPDX-License-Identifier: GPL-3.0-or-later
// Bringing a session saved against the hosted double back: through the service in hosted mode,
// from the saved profile in local mode, and what a missing connection, a refusal for good or a
// record removed meanwhile make of it.
#include "CloudSignInFixture.h"

#include <QuorvantisCloudIntegration/http/CloudHTTPFailure.h>
#include <QuorvantisPlatform/network/HttpTransferError.h>
#include <QuorvantisProduct/account/HostedAccountRestoreError.h>

namespace cloud_account_restore_test {

// Runs the controller's two restores against a session that the fixture has signed in, then checks
// the outcome together with what is left in the vault and in the wire cache. A test usually signs
// in, changes the saved record or the double's behaviour, and then calls restore() or
// restoreLocal(). The order matters: a sign-in needs a working double and itself records the
// protocol, so faults and outages come after it. Many checks compare the saved bytes from before
// and after, which shows that a failed restore left the record alone.
class CloudAccountRestoreTest : public CloudSignInFixture {
protected:
    // Starts the hosted restore and collects its end through cloudOutcomeOf, so a failure comes
    // back as part of the outcome and can be examined by type.
    CloudOutcome<ProductAccount> restore()
    {
        return cloudOutcomeOf(SharedTask<ProductAccount>(controller->restoreAccount(hosted.apiBase())));
    }
    // Same path as restore(), but through the local-mode entry point, so the two can be compared
    // on the same saved record.
    CloudOutcome<ProductAccount> restoreLocal()
    {
        return cloudOutcomeOf(SharedTask<ProductAccount>(controller->restoreLocalAccount(hosted.apiBase())));
    }
    // Writes straight to the vault under the namespace derived from base(), the place where the
    // controller looks for this connection's session. The controller is not told about the change.
    void save(const CloudTokens &record) { vault->save(record.encoded(), CloudTokens::namespaceFor(base())); }
    // A signed-in session saved as it was before its account was ever verified.
    CloudTokens signedInWithoutProfile()
    {
        CloudTokens record = signedIn();
        record.verifiedAccount.reset();
        save(record);
        // The sign-in has already recorded the protocol. With that entry gone, a later one can
        // only come from a new bootstrap.
        Access::wireCache(*controller).forget(base());
        return record;
    }
    // Whether an account bootstrap has recorded the double's protocol.
    bool recordsProtocol() { return Access::wireCache(*controller).entries.contains(base().absoluteString()); }
    // HostedAccountRestoreError marks the outcome that may be retried. A success gives false here
    // too, so a test that expects another failure must also check for that failure.
    static bool cannotReconnect(const CloudOutcome<ProductAccount> &outcome)
    {
        return outcome.errorAs<HostedAccountRestoreError>().has_value();
    }
};

// Hands each failure directly to the controller's classifier, so no request is made and the result
// depends on the failure alone.
TEST_F(CloudAccountRestoreTest, OnlyAMissingConnectionIsReportedAsRetryable)
{
    using Case = HttpTransferError::Case;
    using Condition = HttpTransferError::Condition;
    struct Row {
        const char *name;
        // An exception_ptr lets transfer errors, HTTP failures, product errors and cancellations
        // share one column, in the form in which a catch block would hold them.
        std::exception_ptr failure;
        bool unavailable;
    };
    // Being a network error is not enough: secureConnection and other carry Case::network as well,
    // yet count as not retryable. A 503 is also false, because an answer with a status means that
    // the connection itself worked.
    const Row rows[] = {
        {"timed out", std::make_exception_ptr(HttpTransferError(Case::timedOut)), true},
        {"not connected", std::make_exception_ptr(HttpTransferError(Case::network, Condition::notConnected)), true},
        {"connection lost", std::make_exception_ptr(HttpTransferError(Case::network, Condition::connectionLost)), true},
        {"host not found", std::make_exception_ptr(HttpTransferError(Case::network, Condition::hostNotFound)), true},
        {"cannot connect", std::make_exception_ptr(HttpTransferError(Case::network, Condition::cannotConnect)), true},
        {"secure connection", std::make_exception_ptr(HttpTransferError(Case::network, Condition::secureConnection)),
         false},
        {"other network failure", std::make_exception_ptr(HttpTransferError(Case::network, Condition::other)), false},
        {"oversized", std::make_exception_ptr(HttpTransferError(Case::oversized)), false},
        {"closed client", std::make_exception_ptr(HttpTransferError(Case::closed)), false},
        {"redirect refused", std::make_exception_ptr(HttpTransferError(Case::redirectRefused)), false},
        {"service unavailable", std::make_exception_ptr(CloudHTTPFailure(503, std::nullopt, false)), false},
        {"renewal unconfirmed",
         std::make_exception_ptr(
             ProductError(QStringLiteral("Session renewal could not be confirmed. Sign in again to recover it safely."))),
         false},
        {"cancelled", std::make_exception_ptr(CancellationError()), false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Access::isConnectionUnavailable(row.failure), row.unavailable);
    }
}

// Starts from a record without a profile, so both the profile and the protocol found at the end
// must come from this restore.
TEST_F(CloudAccountRestoreTest, ARestoreKeepsTheVerifiedProfileAndRecordsTheProtocol)
{
    const CloudTokens saved = signedInWithoutProfile();
    // Guards the later protocol check, which would pass without any bootstrap if the sign-in's
    // entry were still there.
    ASSERT_FALSE(recordsProtocol());

    const CloudOutcome<ProductAccount> outcome = restore();
    ASSERT_TRUE(outcome.value) << outcome.productError();
    EXPECT_EQ(outcome.value->id, hosted.account.id);
    EXPECT_TRUE(outcome.value->isSignedIn);
    EXPECT_FALSE(outcome.value->isOfflineProfile);
    EXPECT_TRUE(Access::wireCache(*controller).protocolMetadata(base()));

    const std::optional<CloudTokens> kept = savedRecord();
    ASSERT_TRUE(kept);
    // The saved profile must be the one built from the returned account and this API base, since a
    // profile is tied to the connection it was verified on.
    EXPECT_EQ(kept->verifiedAccount, VerifiedAccountProfile::make(*outcome.value, base()));
    // Takes the old record and puts in just the new profile. Equality with the saved record then
    // shows that the tokens and the other compared fields came through unchanged.
    CloudTokens expected = saved;
    expected.verifiedAccount = kept->verifiedAccount;
    EXPECT_EQ(*kept, expected);
}

TEST_F(CloudAccountRestoreTest, WithoutAConnectionTheRestoreCanBeRetriedAndTheRecordStays)
{
    struct Row {
        const char *name;
        // The access token's lifetime at the sign-in: 30 s needs a renewal at once.
        std::chrono::seconds tokenLifetime;
        // A new controller, whose configuration is fetched again.
        bool freshController;
    };
    // Each row makes a different request the first to fail. With 300 s the token is still good, so
    // the restore gets as far as the bootstrap, or the configuration on a new controller; with 30
    // s it has to renew first.
    const Row rows[] = {
        {"the bootstrap", std::chrono::seconds(300), false},
        {"the configuration", std::chrono::seconds(300), true},
        // Refused before the request was written: the refresh token was never spent.
        {"a renewal that never left this computer", std::chrono::seconds(30), false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The round before left the double refusing connections, and the sign-in below needs it.
        hosted.server().resumeListening();
        // Must be set before signedIn(), because the lifetime is fixed when the token is issued.
        hosted.broker.knobs.tokenLifetime = row.tokenLifetime;
        remake({});
        signedIn();
        // Taken after the sign-in and before the outage, as the state that the failed restore has
        // to leave behind.
        const std::optional<QByteArray> saved = savedBytes();
        if (row.freshController)
            remake({});
        hosted.server().stopListening();

        const CloudOutcome<ProductAccount> outcome = restore();
        EXPECT_TRUE(cannotReconnect(outcome)) << outcome.productError();
        // Comparing raw bytes also catches a record rewritten with a changed refresh state, such
        // as a renewal marked as begun and not taken back.
        EXPECT_EQ(savedBytes(), saved);
    }
    // The loop resumes listening only at the start of a round, so the last round needs this to
    // leave the double reachable.
    hosted.server().resumeListening();
}

TEST_F(CloudAccountRestoreTest, AFailedSecureConnectionAsksForMoreThanARetry)
{
    signedIn();
    const std::optional<QByteArray> saved = savedBytes();
    // Replaces the fixture's transport with an ordinary CloudHTTP session, whose handshake with
    // the double is expected to fail. The vault's record was saved earlier by the controller with
    // the working transport.
    remake([this](CloudConnectionController::Configuration &made) { made.transport = CloudHTTP::session(scheduler); });

    const CloudOutcome<ProductAccount> outcome = restore();
    EXPECT_FALSE(cannotReconnect(outcome));
    // The transfer error itself must reach the caller, so that its condition can still be told
    // from a plain outage.
    const std::optional<HttpTransferError> transfer = outcome.errorAs<HttpTransferError>();
    ASSERT_TRUE(transfer);
    EXPECT_EQ(transfer->condition(), HttpTransferError::Condition::secureConnection);
    EXPECT_EQ(savedBytes(), saved);
}

// Follows one refusal twice: with a verified profile, where the record stays in a reduced form,
// and without one, where nothing is worth keeping.
TEST_F(CloudAccountRestoreTest, ABootstrapRefusedForGoodWithdrawsTheSessionButLocalModeKeepsTheProfile)
{
    const CloudTokens session = signedIn();
    ASSERT_TRUE(recordsProtocol());
    // Set after the sign-in, whose own bootstrap has to succeed first.
    hosted.server().fault("POST", "/api/v1/account/bootstrap",
                          HttpFaults::errorStatus(401, "invalid_token", HttpFault::ErrorShape::flat));

    const CloudOutcome<ProductAccount> outcome = restore();
    const std::optional<CloudHTTPFailure> refusal = outcome.errorAs<CloudHTTPFailure>();
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->status(), 401);
    const std::optional<CloudTokens> revoked = savedRecord();
    ASSERT_TRUE(revoked);
    // A withdrawn session stays as a record marked revoked, with both tokens emptied. The profile
    // is untouched, and it is what the local restore below lives on.
    EXPECT_EQ(revoked->refreshState, RefreshState::revoked);
    EXPECT_TRUE(revoked->accessToken.isEmpty());
    EXPECT_TRUE(revoked->refreshToken.isEmpty());
    EXPECT_EQ(revoked->verifiedAccount, session.verifiedAccount);
    EXPECT_FALSE(recordsProtocol());

    // Counted just before the local restore, so an equal count afterwards proves that the account
    // came from the saved profile without asking the server.
    const qsizetype requests = hosted.server().requests().size();
    const CloudOutcome<ProductAccount> local = restoreLocal();
    ASSERT_TRUE(local.value) << local.productError();
    EXPECT_EQ(local.value->id, hosted.account.id);
    EXPECT_TRUE(local.value->isSignedIn);
    EXPECT_TRUE(local.value->isOfflineProfile);
    EXPECT_EQ(hosted.server().requests().size(), requests);

    // Without a profile to keep, the refused session goes altogether.
    signedInWithoutProfile();
    // The fault is set again here because the sign-in just above ran its own bootstrap
    // successfully, so the earlier fault no longer applies.
    hosted.server().fault("POST", "/api/v1/account/bootstrap",
                          HttpFaults::errorStatus(401, "invalid_token", HttpFault::ErrorShape::flat));
    EXPECT_TRUE(restore().errorAs<CloudHTTPFailure>());
    // No bytes at all are left, in contrast to the first half, where a revoked record remained.
    EXPECT_FALSE(savedBytes());
}

TEST_F(CloudAccountRestoreTest, OnlyTheRefusedSessionIsWithdrawn)
{
    const CloudTokens refused = signedIn();
    // Differs from the refused record in its refresh token alone, as if a renewal had replaced the
    // session while the refusal was on its way.
    CloudTokens rotated = refused;
    rotated.refreshToken = QStringLiteral("rotated-meanwhile");
    save(rotated);
    Access::removeMatching(*controller, refused, base());
    EXPECT_EQ(savedRecord(), rotated);
    // The protocol entry goes even though the newer record stays, so the two are not removed
    // together.
    EXPECT_FALSE(recordsProtocol());

    // Bytes that do not decode cannot be matched with the refused session, so the removal has to
    // leave them as they are.
    vault->save("not a record", CloudTokens::namespaceFor(base()));
    Access::removeMatching(*controller, refused, base());
    EXPECT_EQ(savedBytes(), QByteArray("not a record"));
}

TEST_F(CloudAccountRestoreTest, ARecordRemovedDuringTheBootstrapEndsTheRestoreCancelled)
{
    signedIn();
    const auto gate = std::make_shared<HttpGate>();
    hosted.server().fault("POST", "/api/v1/account/bootstrap", HttpFaults::stall(gate));
    const SharedTask<ProductAccount> restoring(controller->restoreAccount(hosted.apiBase()));
    // Waits until the bootstrap request is held at the double. Without this the record could be
    // deleted before the restore has read it, which would test a different case.
    ASSERT_TRUE(runUntil([&] { return hosted.server().stalled() == 1; }));
    vault->deleteItem(CloudTokens::namespaceFor(base()));
    gate->open();

    EXPECT_TRUE(cloudOutcomeOf(restoring).errorAs<CancellationError>());
    // The late answer must not write the record back, or a session removed by the user would
    // return.
    EXPECT_FALSE(savedBytes());
}

TEST_F(CloudAccountRestoreTest, LocalModeUsesTheNetworkOnlyForASessionWithoutProfile)
{
    // With nothing saved, local mode gives an account that has just a name and is not signed in,
    // and does so without a request.
    const CloudOutcome<ProductAccount> placeholder = restoreLocal();
    EXPECT_EQ(placeholder.value, (ProductAccount {.name = QStringLiteral("Local account")}));
    EXPECT_EQ(hosted.server().requests().size(), 0);

    CloudTokens inFlight = signedIn();
    // An unfinished renewal leaves it open whether the refresh token is spent. Local mode does not
    // need to settle that, because the verified profile is enough.
    inFlight.refreshState = RefreshState::inFlight;
    save(inFlight);
    const qsizetype requests = hosted.server().requests().size();
    const CloudOutcome<ProductAccount> offline = restoreLocal();
    ASSERT_TRUE(offline.value) << offline.productError();
    EXPECT_TRUE(offline.value->isOfflineProfile);
    EXPECT_EQ(offline.value->email, hosted.account.email);
    EXPECT_EQ(hosted.server().requests().size(), requests);

    signedInWithoutProfile();
    // The sign-in has made a bootstrap of its own, so the restore is measured as one more than
    // this count.
    const qsizetype bootstraps = hosted.server().count("POST", "/api/v1/account/bootstrap");
    const CloudOutcome<ProductAccount> restored = restoreLocal();
    ASSERT_TRUE(restored.value) << restored.productError();
    EXPECT_FALSE(restored.value->isOfflineProfile);
    EXPECT_TRUE(restored.value->isSignedIn);
    EXPECT_EQ(hosted.server().count("POST", "/api/v1/account/bootstrap"), bootstraps + 1);
    EXPECT_TRUE(savedRecord()->verifiedAccount);

    // The account is the same and only the API base in its profile differs, so the refusal shows
    // that the base is part of the match.
    CloudTokens elsewhere = signedIn();
    elsewhere.verifiedAccount = VerifiedAccountProfile::make(
        ProductAccount {.id = hosted.account.id, .name = hosted.account.displayName, .email = hosted.account.email,
                        .isSignedIn = true},
        APIBase(QStringLiteral("https://api.example.invalid/v1/")));
    save(elsewhere);
    EXPECT_EQ(restoreLocal().productError(), "The saved account does not match this connection. Sign in again.");
}

} // namespace cloud_account_restore_test
