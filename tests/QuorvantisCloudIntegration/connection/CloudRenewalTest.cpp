// SPDX-License-Identifier: GPL-3.0-or-later
// Renewing a signed-in session against the hosted double: when it happens, the one renewal its
// callers share, what each way a renewal ends leaves in the vault, and the credentials handed out.
#include "CloudSignInFixture.h"

#include <QuorvantisCloudIntegration/http/CloudHTTPFailure.h>
#include <QuorvantisPlatform/network/HttpTransferError.h>

namespace cloud_renewal_test {

// The sentences are compared whole. An unconfirmed renewal gives kUnconfirmed to the callers who
// waited for it, and kInterrupted to those who later find the record still marked in flight.
const std::string kSignInRequired = "Sign in to use hosted transcription.";
const std::string kRevoked = "Sign in again to use hosted transcription. Local recording remains available offline.";
const std::string kInterrupted = "Session renewal was interrupted. Sign in again to recover it safely.";
const std::string kUnconfirmed = "Session renewal could not be confirmed. Sign in again to recover it safely.";
// For a controller that finds a saved session but has not bootstrapped since it was made.
const std::string kRestoreFirst = "Restore your hosted account before starting a recording with this API.";

// A test signs in, ages the session on the fake clock or reports its token as refused, and asks
// for a credential. While a renewal's token request is out, the vault holds the old record marked
// in flight. The answer then decides what follows: a new record, the prior one put back, a revoked
// one, none at all, or the in-flight one left standing when nobody can tell whether the refresh
// token was spent.
class CloudRenewalTest : public CloudSignInFixture {
protected:
    // rejected is an access token the caller saw refused. Passing the stored one forces a renewal;
    // without it, the time left decides.
    SharedTask<HostedAccessCredential> credential(std::optional<QString> rejected = std::nullopt,
                                                  CancellationToken cancellation = {})
    {
        return SharedTask<HostedAccessCredential>(
            controller->validCredential(hosted.apiBase(), std::move(rejected), std::move(cancellation)));
    }
    // A separate way in with looser rules than credential(): it still serves the token of an
    // in-flight record for a while, and it works before a bootstrap.
    SharedTask<QString> accessToken()
    {
        return SharedTask<QString>(controller->validAccessToken(hosted.apiBase()));
    }

    // Moves the fake clock while nothing is on the wire, so that no request times out.
    void elapse(std::chrono::seconds seconds) { scheduler.advance(seconds); }

    // Runs the loop until the double has received `count` token requests in all.
    void awaitTokenRequests(qsizetype count)
    {
        // The count includes the sign-in's own token request, so after one signedIn() the first
        // renewal is request 2. It throws because a fatal assertion in a helper would leave only
        // the helper and let the test go on.
        if (!runUntil([&] { return hosted.server().count("POST", "/token") >= count; }, std::chrono::seconds(10)))
            throw std::runtime_error("the token request did not arrive");
    }
};

CloudTokens withoutAccount(CloudTokens record)
{
    record.verifiedAccount.reset();
    return record;
}

// Callers who arrive while a renewal runs must share it. A second use of the same refresh token
// would present one that the broker has already replaced.
TEST_F(CloudRenewalTest, ConcurrentCallersShareOneRenewalThatKeepsTheVerifiedAccount)
{
    const CloudTokens session = signedIn();
    // Tokens last 300 s, so 60 s are left, which is the point where a renewal becomes due.
    elapse(std::chrono::seconds(240));

    QList<SharedTask<HostedAccessCredential>> callers;
    // The calls are made before the first is awaited; otherwise the later ones would simply find
    // the renewed record.
    for (int caller = 0; caller < 50; ++caller)
        callers.append(credential());
    QList<HostedAccessCredential> credentials;
    for (const SharedTask<HostedAccessCredential> &caller : std::as_const(callers)) {
        const CloudOutcome<HostedAccessCredential> outcome = cloudOutcomeOf(caller);
        ASSERT_TRUE(outcome.value) << outcome.productError();
        credentials.append(*outcome.value);
    }

    EXPECT_EQ(hosted.broker.refreshTokenUses(session.refreshToken), 1);
    EXPECT_EQ(hosted.server().count("POST", "/token"), 2);   // the sign-in's and one renewal
    const std::optional<CloudTokens> saved = savedRecord();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->refreshState, RefreshState::ready);
    EXPECT_NE(saved->refreshToken, session.refreshToken);
    // A token answer names no account, so the renewal has to carry it over from the record it
    // replaces.
    EXPECT_EQ(saved->verifiedAccount, session.verifiedAccount);
    EXPECT_EQ(saved->expiresAt.secondsSinceReferenceDate, fakeNow().secondsSinceReferenceDate + 300);
    for (const HostedAccessCredential &given : std::as_const(credentials)) {
        EXPECT_EQ(given.token, saved->accessToken);
        EXPECT_EQ(given.expiresAt, saved->expiresAt);
    }
    // A finished renewal is dropped from the controller, so the next one due starts anew and does
    // not join the old result.
    EXPECT_EQ(Access::renewals(*controller), 0U);
}

TEST_F(CloudRenewalTest, RenewsARefusedCurrentTokenOrOneWithSixtySecondsLeftAndNothingElse)
{
    struct Case {
        const char *name;
        std::chrono::seconds elapsed;
        // The stored access token, or this one instead.
        std::optional<QString> rejected;
        // The stored token is not known until the row has signed in, so the table can only say
        // that it is to be used.
        bool rejectsStoredToken;
        bool renews;
    };
    // Of 300 s, 240 elapsed leaves 60 and renews, while 239 leaves 61 and does not. A refused
    // token that is no longer the stored one was already replaced, so its caller gets the stored
    // token without a renewal.
    const Case cases[] = {
        {"the stored token refused with minutes left", std::chrono::seconds(0), std::nullopt, true, true},
        {"an older token refused", std::chrono::seconds(0), QStringLiteral("an-older-access-token"), false, false},
        {"exactly 60 s left", std::chrono::seconds(240), std::nullopt, false, true},
        {"61 s left", std::chrono::seconds(239), std::nullopt, false, false},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        // A new sign-in in each row starts a full lifetime, whatever the earlier rows took off the
        // clock.
        const CloudTokens session = signedIn();
        elapse(row.elapsed);
        const CloudOutcome<HostedAccessCredential> outcome =
            cloudOutcomeOf(credential(row.rejectsStoredToken ? std::optional(session.accessToken) : row.rejected));
        ASSERT_TRUE(outcome.value) << outcome.productError();
        EXPECT_EQ(hosted.broker.refreshTokenUses(session.refreshToken), row.renews ? 1 : 0);
        EXPECT_EQ(outcome.value->token == session.accessToken, !row.renews);
        EXPECT_EQ(outcome.value->token, savedRecord()->accessToken);
    }
}

TEST_F(CloudRenewalTest, ACancelledWaiterLeavesWhileTheOthersGetTheOneRenewal)
{
    const CloudTokens session = signedIn();
    // Held only after signing in, since the sign-in needs the token endpoint itself.
    const std::shared_ptr<HttpGate> gate = hosted.holdTokenRequests();
    CancellationSource leaving;
    const SharedTask<HostedAccessCredential> first = credential(session.accessToken);
    // Reports nothing refused and has minutes left on the stored token, yet it waits, because a
    // renewal is already running.
    const SharedTask<HostedAccessCredential> cancelled = credential(std::nullopt, leaving.token());
    const SharedTask<HostedAccessCredential> last = credential(session.accessToken);
    awaitTokenRequests(2);

    // Cancelling ends this caller's wait alone. If it stopped the shared renewal, the other two
    // would fail although the request was already out.
    leaving.cancel();
    EXPECT_TRUE(cloudOutcomeOf(cancelled).errorAs<CancellationError>());
    EXPECT_FALSE(first.isFinished());
    gate->open();

    const CloudOutcome<HostedAccessCredential> firstOutcome = cloudOutcomeOf(first);
    const CloudOutcome<HostedAccessCredential> lastOutcome = cloudOutcomeOf(last);
    ASSERT_TRUE(firstOutcome.value) << firstOutcome.productError();
    ASSERT_TRUE(lastOutcome.value) << lastOutcome.productError();
    EXPECT_EQ(firstOutcome.value->token, savedRecord()->accessToken);
    EXPECT_EQ(lastOutcome.value->token, firstOutcome.value->token);
    EXPECT_EQ(hosted.broker.refreshTokenUses(session.refreshToken), 1);
}

// When the request has gone out but no usable answer comes back, the refresh token may be spent.
// The record therefore stays in flight and is not renewed again; what is left of the old access
// token can be used only through accessToken().
TEST_F(CloudRenewalTest, AnUnconfirmedRenewalLeavesTheRecordInFlightAndServesOnlyUncertainAccess)
{
    struct Case {
        const char *name;
        std::function<void(HostedDouble &)> fault;
    };
    // In the first row an answer arrives but hands back the same refresh token, which does not
    // count as a confirmed renewal. In the second no status arrives, so the outcome is unknown.
    const Case cases[] = {
        {"the broker keeps the refresh token", [](HostedDouble &service) { service.broker.knobs.keepRefreshToken = true; }},
        {"the connection drops once the request is sent",
         [](HostedDouble &service) {
             service.server().fault("POST", "/token", HttpFaults::drop(HttpFault::Drop::beforeStatus));
         }},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        // Clears the first row's knob, so that the second row tests the dropped connection alone.
        hosted.broker.knobs = {};
        const CloudTokens session = signedIn();
        row.fault(hosted);

        EXPECT_EQ(cloudOutcomeOf(credential(session.accessToken)).productError(), kUnconfirmed);
        const std::optional<CloudTokens> saved = savedRecord();
        ASSERT_TRUE(saved);
        // Only the refresh state may differ from the signed-in record; the tokens and the account
        // stay.
        CloudTokens inFlight = session;
        inFlight.refreshState = RefreshState::inFlight;
        EXPECT_EQ(*saved, inFlight);

        // credential() refuses at once, although the access token still has nearly its whole
        // lifetime.
        EXPECT_EQ(cloudOutcomeOf(credential()).productError(), kInterrupted);
        // Leaves 6 s of the 300, and the token is still given out. One second more leaves 5, and
        // it is refused.
        elapse(std::chrono::seconds(294));
        EXPECT_EQ(cloudOutcomeOf(accessToken()).value, session.accessToken);
        elapse(std::chrono::seconds(1));
        EXPECT_EQ(cloudOutcomeOf(accessToken()).productError(), kInterrupted);
        // The later calls did not try the refresh token again.
        EXPECT_EQ(hosted.broker.refreshTokenUses(session.refreshToken), 1);
    }
}

// If no connection was made, the refresh token cannot have been spent, so here the record must
// stay usable. The caller gets the transfer error itself and not the sentence for an unconfirmed
// renewal.
TEST_F(CloudRenewalTest, ARenewalThatNeverReachedTheBrokerLeavesTheRecordAsItWas)
{
    const CloudTokens session = signedIn();
    // Kept as bytes, so that a record written back in another form would be noticed as well.
    const QByteArray prior = *savedBytes();
    hosted.server().stopListening();

    const CloudOutcome<HostedAccessCredential> refused = cloudOutcomeOf(credential(session.accessToken));
    const std::optional<HttpTransferError> failure = refused.errorAs<HttpTransferError>();
    ASSERT_TRUE(failure) << refused.productError();
    EXPECT_EQ(failure->condition(), HttpTransferError::Condition::cannotConnect);
    EXPECT_EQ(savedBytes(), prior);

    // Back on the network, the same refresh token renews: it was never spent.
    ASSERT_TRUE(hosted.server().resumeListening());
    const CloudOutcome<HostedAccessCredential> renewed = cloudOutcomeOf(credential(session.accessToken));
    ASSERT_TRUE(renewed.value) << renewed.productError();
    EXPECT_NE(renewed.value->token, session.accessToken);
    EXPECT_EQ(savedRecord()->refreshState, RefreshState::ready);
    // One use in all: the attempt without a connection did not reach the broker.
    EXPECT_EQ(hosted.broker.refreshTokenUses(session.refreshToken), 1);
}

// A 429 says that no token was issued, so the prior record can go back. That is right only if the
// vault still holds the in-flight record this renewal wrote, and only if the vault accepts the
// save; the other rows break one condition each.
TEST_F(CloudRenewalTest, ANoIssuanceAnswerPutsThePriorRecordBackOnlyWhileTheVaultHoldsTheInFlightOne)
{
    enum class Outcome { httpFailure, cancelled, unconfirmed };
    struct Case {
        const char *name;
        // Done while the token request waits for its answer; gives the bytes the vault ends with
        // when they are not the prior ones.
        std::function<std::optional<QByteArray>(CloudRenewalTest &)> meanwhile;
        Outcome outcome;
    };
    const Case cases[] = {
        {"nothing changes meanwhile", [](CloudRenewalTest &) { return std::optional<QByteArray>(); },
         Outcome::httpFailure},
        {"someone else saves a record",
         [](CloudRenewalTest &test) {
             // Starts from the in-flight record now in the vault and makes it a ready one with
             // another access token. Putting the prior record back would wipe out this newer one.
             CloudTokens other = *test.savedRecord();
             other.refreshState = RefreshState::ready;
             other.accessToken = QStringLiteral("another-access-token");
             test.vault->save(other.encoded(), CloudTokens::namespaceFor(test.base()));
             return std::optional(other.encoded());
         },
         Outcome::cancelled},
        {"the vault cannot save",
         [](CloudRenewalTest &test) {
             test.store->failing.insert(FakeSecretStore::Operation::store);
             // The vault cannot be written from here on, so it must end with the in-flight bytes
             // it holds now.
             return test.savedBytes();
         },
         Outcome::unconfirmed},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        // The previous row may have left saving broken and the broker refusing, and the sign-in
        // below needs both to work.
        store->failing.clear();
        hosted.broker.knobs.slowDown = false;
        const CloudTokens session = signedIn();
        const QByteArray prior = *savedBytes();
        const std::shared_ptr<HttpGate> gate = hosted.holdTokenRequests();
        const SharedTask<HostedAccessCredential> renewing = credential(session.accessToken);
        // The log spans the rows and their sign-ins, so the wait is for one request more than it
        // holds now, not for a fixed number.
        awaitTokenRequests(hosted.server().count("POST", "/token") + 1);
        // The held request is answered once the gate opens, so the knob set here still turns its
        // answer into a 429.
        hosted.broker.knobs.slowDown = true;
        const std::optional<QByteArray> changed = row.meanwhile(*this);
        gate->open();
        // Removes the hold, so that the later renewal and the next row's sign-in get through.
        hosted.server().clearFaults();

        const CloudOutcome<HostedAccessCredential> outcome = cloudOutcomeOf(renewing);
        store->failing.clear();
        EXPECT_EQ(savedBytes(), changed.value_or(prior));
        switch (row.outcome) {
        case Outcome::httpFailure: {
            const std::optional<CloudHTTPFailure> failure = outcome.errorAs<CloudHTTPFailure>();
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->status(), 429);
            EXPECT_TRUE(failure->noTokenIssued());
            hosted.broker.knobs.slowDown = false;
            const CloudOutcome<HostedAccessCredential> again = cloudOutcomeOf(credential(session.accessToken));
            ASSERT_TRUE(again.value) << again.productError();
            // The prior record is ready again, so the same refresh token is tried once more. The
            // broker counts the attempt it refused as well, which makes two.
            EXPECT_EQ(hosted.broker.refreshTokenUses(session.refreshToken), 2);
            break;
        }
        // The renewal gives way to the record saved by someone else, and its caller gets a
        // cancellation, not the broker's failure.
        case Outcome::cancelled:
            EXPECT_TRUE(outcome.errorAs<CancellationError>());
            break;
        case Outcome::unconfirmed:
            EXPECT_EQ(outcome.productError(), kUnconfirmed);
            // The failed save leaves the session in flight even though the broker issued nothing,
            // so the caller is told that the renewal is unconfirmed.
            EXPECT_EQ(savedRecord()->refreshState, RefreshState::inFlight);
            break;
        }
    }
}

// A final refusal ends the session. With a verified account a revoked record stays, so later calls
// can ask for a new sign-in; without one there is nothing worth keeping and the item is deleted.
TEST_F(CloudRenewalTest, ARefusedSessionIsRevokedWithItsAccountOrDeletedWithout)
{
    for (const bool hasAccount : {true, false}) {
        SCOPED_TRACE(hasAccount ? "with a verified account" : "without a verified account");
        hosted.broker.knobs = {};
        const CloudTokens session = hasAccount ? signedIn() : withoutAccount(signedIn());
        // Writes the record by hand, because a normal sign-in stores a verified account. For the
        // first row it saves the same record again.
        vault->save(session.encoded(), CloudTokens::namespaceFor(base()));
        // Set after signing in, which needs the broker to issue tokens.
        hosted.broker.knobs.refusal = std::pair(401, QByteArray("invalid_grant"));

        const CloudOutcome<HostedAccessCredential> outcome = cloudOutcomeOf(credential(session.accessToken));
        const std::optional<CloudHTTPFailure> failure = outcome.errorAs<CloudHTTPFailure>();
        ASSERT_TRUE(failure);
        EXPECT_TRUE(failure->terminalCredential());
        // What the controller kept from the bootstrap for this base goes with the session.
        EXPECT_FALSE(Access::wireCache(*controller).entries.contains(hosted.apiBase()));

        const std::optional<CloudTokens> saved = savedRecord();
        if (!hasAccount) {
            EXPECT_FALSE(saved);
            EXPECT_EQ(cloudOutcomeOf(credential()).productError(), kSignInRequired);
            continue;
        }
        ASSERT_TRUE(saved);
        // The expected record keeps the account and the configuration but no tokens, and its
        // expiry lies in the distant past, so nothing in it can pass for access.
        CloudTokens revoked = session;
        revoked.accessToken.clear();
        revoked.refreshToken.clear();
        revoked.expiresAt = CloudTokens::distantPast;
        revoked.refreshState = RefreshState::revoked;
        EXPECT_EQ(*saved, revoked);
        EXPECT_EQ(cloudOutcomeOf(credential()).productError(), kRevoked);
        EXPECT_EQ(cloudOutcomeOf(accessToken()).productError(), kRevoked);
    }
}

// The callback is told when a renewal ruins the sign-in and again at each later use that meets the
// ruined record. With a failure that leaves the record usable, it stays silent.
TEST_F(CloudRenewalTest, ARenewalThatLeavesNoUsableSignInIsToldOnceAsItFailsAndAtEachLaterUse)
{
    struct Case {
        const char *name;
        std::optional<std::pair<int, QByteArray>> refusal;
        std::string failing;   // "" for the broker's own refusal
        std::string later;
    };
    // A 503 after the request was sent leaves open whether the token was spent, so the record
    // stays in flight. An invalid_grant settles it, and the record is revoked.
    const Case cases[] = {
        {"the broker is unavailable after the request went", std::pair(503, QByteArray("UNAVAILABLE")), kUnconfirmed,
         kInterrupted},
        {"the broker refuses the session for good", std::pair(400, QByteArray("invalid_grant")), "", kRevoked},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        hosted.broker.knobs = {};
        const CloudTokens session = signedIn();
        QList<std::pair<QString, QString>> lost;
        // Set after the sign-in, so that the list holds just what the renewal and the later use
        // report.
        controller->setOnSignInLost([&](const QString &apiBase, const QString &sentence) { lost.append({apiBase, sentence}); });
        hosted.broker.knobs.refusal = row.refusal;

        const CloudOutcome<HostedAccessCredential> failed = cloudOutcomeOf(credential(session.accessToken));
        ASSERT_FALSE(failed.value);
        ASSERT_EQ(lost.size(), 1);
        EXPECT_EQ(lost[0].first, hosted.apiBase());
        // For a refusal by the broker, the callback gets the same description as the failure
        // handed to the caller.
        if (row.failing.empty())
            EXPECT_EQ(lost[0].second, failed.errorAs<CloudHTTPFailure>()->description());
        else
            EXPECT_EQ(lost[0].second.toStdString(), row.failing);
        EXPECT_EQ(cloudOutcomeOf(credential()).productError(), row.later);
        ASSERT_EQ(lost.size(), 2);
        EXPECT_EQ(lost[1].second.toStdString(), row.later);
    }

    // A renewal that never reached the broker leaves the sign-in usable: nothing is told.
    hosted.broker.knobs = {};
    const CloudTokens session = signedIn();
    int told = 0;
    controller->setOnSignInLost([&](const QString &, const QString &) { ++told; });
    hosted.server().stopListening();
    EXPECT_TRUE(cloudOutcomeOf(credential(session.accessToken)).errorAs<HttpTransferError>());
    EXPECT_EQ(told, 0);
    ASSERT_TRUE(hosted.server().resumeListening());
}

// The old session's refusal arrives while a new sign-in is under way. Acting on it would revoke or
// delete a record that the refused token has nothing to do with.
TEST_F(CloudRenewalTest, ARefusalAfterANewSignInBeganTouchesNothing)
{
    const CloudTokens session = signedIn();
    HttpFault refusal = HttpFaults::errorStatus(401, "invalid_grant", HttpFault::ErrorShape::flat);
    // The gate fixes the order: the refusal is bound to the old renewal's request but is let out
    // only after the new sign-in has begun.
    refusal.gate = std::make_shared<HttpGate>();
    hosted.server().fault("POST", "/token", refusal);
    const SharedTask<HostedAccessCredential> renewing = credential(session.accessToken);
    awaitTokenRequests(2);

    const SharedTask<ProductAccount> signingIn = signIn(SignInBrowser::defaultBrowser);
    // Starting a sign-in cancels the running renewal at once, while its answer is still held.
    EXPECT_TRUE(cloudOutcomeOf(renewing).errorAs<CancellationError>());
    refusal.gate->open();
    awaitBrowser();
    controller->receiveOpenedURL(browser.awaitCallback());
    ASSERT_TRUE(cloudOutcomeOf(signingIn).value);

    const std::optional<CloudTokens> saved = savedRecord();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->refreshState, RefreshState::ready);
    // A new refresh token shows that the record comes from the second sign-in and is not the old
    // one left in place.
    EXPECT_NE(saved->refreshToken, session.refreshToken);
    const CloudOutcome<HostedAccessCredential> after = cloudOutcomeOf(credential());
    ASSERT_TRUE(after.value) << after.productError();
    EXPECT_EQ(after.value->token, saved->accessToken);
}

// The caller is cancelled as soon as the context changes, but the request is already out. The
// refresh token may be spent, so the record is not put back to ready.
TEST_F(CloudRenewalTest, AContextChangeDuringARenewalCancelsItAndLeavesTheRecordInFlight)
{
    struct Case {
        const char *name;
        QString apiBase;
        TranscriptionMode mode;
    };
    const Case cases[] = {
        {"another mode", {}, TranscriptionMode::local},
        {"another API base", QStringLiteral("https://api.example.invalid/v1/"), TranscriptionMode::hosted},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        // The previous row moved the context away, and signing in at the double needs it back.
        controller->updateContext(hosted.apiBase(), TranscriptionMode::hosted);
        const CloudTokens session = signedIn();
        const std::shared_ptr<HttpGate> gate = hosted.holdTokenRequests();
        const SharedTask<HostedAccessCredential> renewing = credential(session.accessToken);
        awaitTokenRequests(hosted.server().count("POST", "/token") + 1);

        // An empty base in the table stands for the double's own, which is not a constant the
        // table could name as such; that row changes the mode alone.
        controller->updateContext(row.apiBase.isEmpty() ? hosted.apiBase() : row.apiBase, row.mode);
        EXPECT_TRUE(cloudOutcomeOf(renewing).errorAs<CancellationError>());
        gate->open();
        hosted.server().clearFaults();
        EXPECT_EQ(savedRecord()->refreshState, RefreshState::inFlight);
        // The cancelled renewal is dropped too, so a later caller cannot join it.
        EXPECT_EQ(Access::renewals(*controller), 0U);
    }
}

TEST_F(CloudRenewalTest, NothingToRenewIsRefusedBeforeAnyRequest)
{
    EXPECT_EQ(cloudOutcomeOf(credential()).productError(), kSignInRequired);
    EXPECT_EQ(cloudOutcomeOf(accessToken()).productError(), kSignInRequired);
    // A base outside the context is a cancellation, not a missing sign-in, even while the vault is
    // empty.
    const CloudOutcome<HostedAccessCredential> elsewhere = cloudOutcomeOf(SharedTask<HostedAccessCredential>(
        controller->validCredential(QStringLiteral("https://api.example.invalid/v1/"), std::nullopt)));
    EXPECT_TRUE(elsewhere.errorAs<CancellationError>());
    EXPECT_EQ(hosted.server().requests().size(), 0);
}

TEST_F(CloudRenewalTest, TheCredentialCarriesTheWireProtocolOfTheLatestBootstrap)
{
    // The row without a protocol comes second on the same controller, so it also shows that the
    // metadata of the earlier bootstrap is not kept.
    for (const auto protocol : {HostedDouble::BootstrapProtocol::advertised, HostedDouble::BootstrapProtocol::none}) {
        hosted.bootstrapProtocol = protocol;
        const CloudTokens session = signedIn();
        const CloudOutcome<HostedAccessCredential> outcome = cloudOutcomeOf(credential());
        ASSERT_TRUE(outcome.value) << outcome.productError();
        EXPECT_EQ(outcome.value->token, session.accessToken);
        EXPECT_EQ(outcome.value->expiresAt, session.expiresAt);
        EXPECT_EQ(outcome.value->wireProtocol.has_value(), protocol == HostedDouble::BootstrapProtocol::advertised);
        EXPECT_EQ(outcome.value->wireProtocol, Access::wireCache(*controller).protocolMetadata(base()));
    }

    // A controller of a new launch has bootstrapped nothing yet.
    const CloudTokens saved = *savedRecord();
    // Makes a new controller over the same vault: the session survives, but what the bootstrap
    // taught the old one does not. credential() must therefore ask for a restore, while
    // accessToken() needs only the record.
    remake({});
    EXPECT_EQ(cloudOutcomeOf(credential()).productError(), kRestoreFirst);
    EXPECT_EQ(cloudOutcomeOf(accessToken()).value, saved.accessToken);
}

} // namespace cloud_renewal_test
