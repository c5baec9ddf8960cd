// SPDX-License-Identifier: GPL-3.0-or-later
// Signing out of a session saved against the hosted double: the local part first and for good,
// then the logout and the revocation, and how each way it ends is reported.
#include "CloudSignInFixture.h"

#include <QuorvantisProduct/account/NativeSignOutError.h>

namespace cloud_sign_out_test {

// A vault whose second read of a record sees other bytes, as if another writer came between.
class CloudSignOutChangingVault final : public CloudTokenStoring {
public:
    // The wrapped vault is shared with the test, and saves and deletes reach it unaltered, so the
    // test can still read the true bytes there while the controller sees the changed ones.
    explicit CloudSignOutChangingVault(std::shared_ptr<CloudTokenStoring> vault) : m_vault(std::move(vault)) {}

    std::optional<QByteArray> load(const QString &authority) override
    {
        // A load that finds nothing leaves the count alone, because && stops before the increment.
        // The first record found comes back as stored, the second with one space appended, and
        // later ones as stored again.
        const std::optional<QByteArray> bytes = m_vault->load(authority);
        return bytes && ++m_reads == 2 ? std::optional(*bytes + ' ') : bytes;
    }
    void save(const QByteArray &record, const QString &authority) override { m_vault->save(record, authority); }
    void deleteItem(const QString &authority) override { m_vault->deleteItem(authority); }

private:
    std::shared_ptr<CloudTokenStoring> m_vault;
    int m_reads = 0;
};

class CloudSignOutTest : public CloudSignInFixture {
protected:
    CloudOutcome<NativeSignOutResult> signOut()
    {
        return cloudOutcomeOf(SharedTask<NativeSignOutResult>(controller->signOut(hosted.apiBase())));
    }
    static std::optional<NativeSignOutError::Kind> failureOf(const CloudOutcome<NativeSignOutResult> &outcome)
    {
        // An empty result means that the outcome held no NativeSignOutError, so comparing it with
        // an expected kind fails instead of reading a missing error.
        const auto error = outcome.errorAs<NativeSignOutError>();
        return error ? std::optional(error->kind()) : std::nullopt;
    }
};

TEST_F(CloudSignOutTest, TheRemotePartIsReportedApartFromTheLocalOne)
{
    struct Case {
        const char *name;
        std::optional<int> logoutStatus;
        QByteArray logoutCode;
        bool signedOut;
        // The access token has expired, here and at the service, which answers the logout 401.
        bool expired = false;
    };
    const Case cases[] = {
        {"both accepted", std::nullopt, {}, true},
        {"logout refused as unauthorized", 401, "UNAUTHORIZED", true},
        {"logout failing", 500, "internal", false},
        {"an expired access token", std::nullopt, {}, true, true},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        // Signing out removes the saved record, so each row has to begin with a session of its
        // own.
        const CloudTokens session = signedIn();
        if (row.logoutStatus)
            hosted.server().fault("POST", "/api/v1/auth/logout",
                                  HttpFaults::errorStatus(*row.logoutStatus, row.logoutCode, HttpFault::ErrorShape::flat));
        if (row.expired) {
            // Both steps are needed: the advance ages the token by the local clock, and the broker
            // call ends it at the service.
            scheduler.advance(std::chrono::seconds(400));
            hosted.broker.expireAccessTokens();
        }
        // The broker's list carries over from row to row, so the row is judged by how far the
        // count grows.
        const qsizetype revocations = hosted.broker.revocations().size();

        const CloudOutcome<NativeSignOutResult> outcome = signOut();
        if (row.signedOut) {
            EXPECT_EQ(outcome.value, NativeSignOutResult::signedOut);
        } else {
            EXPECT_EQ(failureOf(outcome), NativeSignOutError::Kind::remoteRevocationUnconfirmed);
        }
        // These checks also run for the row whose logout fails with 500: the local part is not
        // undone by a remote failure.
        EXPECT_FALSE(savedBytes());
        EXPECT_TRUE(Access::wireCache(*controller).entries.empty());
        EXPECT_FALSE(Access::cachesConfiguration(*controller, hosted.apiBase()));

        const HttpStandIn::Request logout = hosted.server().find("POST", "/api/v1/auth/logout").last();
        // The logout carries the token from the sign-in even when it has expired, so no renewal
        // was made first to obtain a newer one.
        EXPECT_EQ(logout.headers.value("authorization"), "Bearer " + session.accessToken.toUtf8());
        // The revocation goes out even after a logout that failed. The assertion ends the test
        // here if it did not, since the lines below read that last request.
        ASSERT_EQ(hosted.broker.revocations().size(), revocations + 1);
        const HttpStandIn::Request revocation = hosted.server().find("POST", "/revoke").last();
        EXPECT_FALSE(revocation.headers.contains("authorization"));
        const FormFields form(revocation.body);
        // The count catches a field too many, which looking up the three known names would miss.
        EXPECT_EQ(form.all().size(), 3);
        EXPECT_EQ(form.value("client_id"), session.configuration.clientId);
        EXPECT_EQ(form.value("token"), session.refreshToken);
        EXPECT_EQ(form.value("token_type_hint"), "refresh_token");
    }
}

TEST_F(CloudSignOutTest, WhileTheServiceIsDownTheSessionIsStillGoneHere)
{
    signedIn();
    // The service goes down only after the sign-in, which needs it.
    hosted.server().stopListening();
    EXPECT_EQ(failureOf(signOut()), NativeSignOutError::Kind::remoteRevocationUnconfirmed);
    EXPECT_FALSE(savedBytes());
    EXPECT_TRUE(Access::wireCache(*controller).entries.empty());
    EXPECT_FALSE(Access::cachesConfiguration(*controller, hosted.apiBase()));
    hosted.server().resumeListening();
    EXPECT_EQ(hosted.broker.revocations().size(), 0);
}

TEST_F(CloudSignOutTest, NothingIsSentWithoutTokensOrWhenTheRecordMovesUnderIt)
{
    // With no record in the vault there is nothing to end, and the answer differs from that of the
    // next case, where a record without tokens still has to be removed.
    EXPECT_EQ(signOut().value, NativeSignOutResult::alreadySignedOut);
    EXPECT_EQ(hosted.server().requests().size(), 0);

    CloudTokens revoked = signedIn();
    revoked.accessToken.clear();
    revoked.refreshToken.clear();
    revoked.expiresAt = CloudTokens::distantPast;
    revoked.refreshState = RefreshState::revoked;
    vault->save(revoked.encoded(), CloudTokens::namespaceFor(base()));
    // The sign-in above has already sent requests, so the later comparison starts from this count.
    const qsizetype requests = hosted.server().requests().size();
    EXPECT_EQ(signOut().value, NativeSignOutResult::signedOut);
    EXPECT_FALSE(savedBytes());
    EXPECT_EQ(hosted.server().requests().size(), requests);

    const QByteArray saved = signedIn().encoded();
    const qsizetype beforeChange = hosted.server().requests().size();
    // The new controller reads through the changing vault, while the fixture's own vault keeps the
    // record that sign-in stored.
    remake([this](CloudConnectionController::Configuration &made) {
        made.vault = std::make_shared<CloudSignOutChangingVault>(vault);
    });
    EXPECT_EQ(failureOf(signOut()), NativeSignOutError::Kind::localRemovalFailed);
    // The record stays because it no longer matched what was read first. The remote part follows a
    // completed removal, so no request is sent either.
    EXPECT_EQ(savedBytes(), saved);
    EXPECT_EQ(hosted.server().requests().size(), beforeChange);
}

TEST_F(CloudSignOutTest, ARenewalRunningAtTheSignOutEndsCancelled)
{
    const CloudTokens session = signedIn();
    // The gate is set after the sign-in, whose own token request would otherwise be held as well.
    const std::shared_ptr<HttpGate> gate = hosted.holdTokenRequests();
    // Passing the session's current access token makes the controller renew it although it has not
    // expired.
    const SharedTask<HostedAccessCredential> renewing(controller->validCredential(hosted.apiBase(), session.accessToken));
    // The first token request belongs to the sign-in and the second to the renewal, so a count of
    // 2 means that the renewal is on the wire.
    ASSERT_TRUE(runUntil([&] { return hosted.server().count("POST", "/token") == 2; }));

    const SharedTask<NativeSignOutResult> signingOut(controller->signOut(hosted.apiBase()));
    // The renewal is awaited while the gate is still shut, so its cancellation cannot depend on an
    // answer from the service.
    EXPECT_TRUE(cloudOutcomeOf(renewing).errorAs<CancellationError>());
    gate->open();
    EXPECT_EQ(cloudOutcomeOf(signingOut).value, NativeSignOutResult::signedOut);
    EXPECT_FALSE(savedBytes());
    EXPECT_EQ(Access::renewals(*controller), 0U);
}

} // namespace cloud_sign_out_test
