// SPDX-License-Identifier: GPL-3.0-or-later
// The account bootstrap, against the hosted double.
#include "CloudConnectionFixture.h"

#include <QuorvantisCloudIntegration/http/CloudHTTPFailure.h>
#include <QuorvantisFoundation/Json.h>

namespace cloud_connection_bootstrap_test {

using AccountOutcome = CloudOutcome<ProductAccount>;

// Calls the controller's private bootstrap directly with a token issued by the double's broker, so
// no sign-in or vault record is involved. Each test looks at two results: the account or failure
// that the task gives, and the protocol entry that the answer leaves in the wire cache. The two
// can differ, since an answer with broken metadata fails the bootstrap and still leaves its entry.
class CloudConnectionBootstrapTest : public CloudConnectionFixture {
protected:
    // Passes the generation current at the call. An invalidation afterwards makes that number
    // stale, which is how a late answer is recognised.
    SharedTask<ProductAccount> startBootstrap()
    {
        return Access::bootstrap(controller, base(), tokens, Access::generation(controller));
    }
    // Looks up the key alone. Reading through protocolMetadata() would throw for broken metadata
    // and so could not tell a bad entry from a missing one.
    bool recordedWireProtocol() { return Access::wireCache(controller).entries.contains(base().absoluteString()); }

    // A record holding only an access token the double's broker issued.
    static CloudTokens tokensWith(const QByteArray &accessToken)
    {
        CloudTokens tokens;
        tokens.accessToken = QString::fromLatin1(accessToken);
        return tokens;
    }

    // Must stay declared before tokens, because members are initialised in declaration order and
    // tokens is built from this value.
    QByteArray accessToken = hosted.broker.grantAccessToken();
    CloudTokens tokens = tokensWith(accessToken);
};

TEST_F(CloudConnectionBootstrapTest, TheAccessTokenBootstrapsTheAccountAndItsWireProtocol)
{
    const AccountOutcome outcome = cloudOutcomeOf(startBootstrap());
    ASSERT_TRUE(outcome.value) << outcome.productError();
    EXPECT_EQ(*outcome.value, (ProductAccount {.id = QStringLiteral("account-1"),
                                               .name = QStringLiteral("Test Account"),
                                               .email = QStringLiteral("test@example.invalid"),
                                               .isSignedIn = true,
                                               .isOfflineProfile = false}));
    const QList<HttpStandIn::Request> requests = hosted.server().find("POST", "/api/v1/account/bootstrap");
    // Checked with ASSERT because first() below needs an element; it also rules out a second
    // attempt.
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests.first().headers.value("authorization"), "Bearer " + accessToken);
    EXPECT_EQ(requests.first().headers.value("content-type"), "application/json");
    // The request still carries an empty JSON object, to go with its JSON content type.
    EXPECT_EQ(requests.first().body, "{}");
    const std::optional<HostedWireProtocol> protocol = Access::wireCache(controller).protocolMetadata(base());
    EXPECT_TRUE(protocol);
}

TEST_F(CloudConnectionBootstrapTest, TheAccountNeedsItsNameButNotItsEmail)
{
    struct Row {
        const char *name;
        QByteArray answer;
        bool decodes;
    };
    // A missing e-mail and a null one both end as no e-mail. The id has to be a JSON string: the
    // number 2 is a decoding error and is not turned into "2".
    const Row rows[] = {
        {"no e-mail", R"({"account":{"id":"a-2","displayName":"Two"}})", true},
        {"a null e-mail", R"({"account":{"id":"a-2","displayName":"Two","email":null}})", true},
        {"no display name", R"({"account":{"id":"a-2","email":"two@example.invalid"}})", false},
        {"a numeric id", R"({"account":{"id":2,"displayName":"Two"}})", false},
    };
    for (const Row &row : rows) {
        // Replaces the double's answer for this path, so each round decodes its own row's JSON.
        hosted.server().answer("/api/v1/account/bootstrap", 200, row.answer);
        const AccountOutcome outcome = cloudOutcomeOf(startBootstrap());
        if (!row.decodes) {
            EXPECT_TRUE(outcome.errorAs<JsonError>()) << row.name;
            // A row that fails to decode has no value, so the account checks below do not apply to
            // it.
            continue;
        }
        ASSERT_TRUE(outcome.value) << row.name << ": " << outcome.productError();
        EXPECT_EQ(outcome.value->id, QStringLiteral("a-2")) << row.name;
        EXPECT_EQ(outcome.value->name, QStringLiteral("Two")) << row.name;
        EXPECT_FALSE(outcome.value->email) << row.name;
        EXPECT_TRUE(outcome.value->isSignedIn) << row.name;
        EXPECT_FALSE(outcome.value->isOfflineProfile) << row.name;
    }
}

TEST_F(CloudConnectionBootstrapTest, InvalidProtocolMetadataFailsTheBootstrapAndStaysRecorded)
{
    // Makes the double send protocol metadata that the controller cannot accept, while the request
    // itself succeeds.
    hosted.bootstrapProtocol = HostedDouble::BootstrapProtocol::broken;
    const std::string sentence = cloudOutcomeOf(startBootstrap()).productError();
    EXPECT_EQ(sentence, "The hosted API returned incomplete recording protocol metadata.");
    // Reading the entry later fails with the same sentence, so a caller that comes after the
    // bootstrap gets the reason instead of an empty result.
    EXPECT_EQ(productErrorOf([&] { (void)Access::wireCache(controller).protocolMetadata(base()); }), sentence);
}

TEST_F(CloudConnectionBootstrapTest, AnAnswerAfterAnInvalidationIsDropped)
{
    const auto gate = std::make_shared<HttpGate>();
    hosted.server().fault("POST", "/api/v1/account/bootstrap", HttpFaults::stall(gate));
    const SharedTask<ProductAccount> bootstrap = startBootstrap();
    // The request must have reached the double before the context changes; otherwise the test
    // would not cover an answer that arrives late.
    ASSERT_TRUE(runUntil([&] { return hosted.server().stalled() == 1; }));

    // A change of mode keeps the wire cache: whatever is in it afterwards came from the answer.
    controller.updateContext(hosted.apiBase(), TranscriptionMode::local);
    gate->open();
    EXPECT_TRUE(cloudOutcomeOf(bootstrap).errorAs<CancellationError>());
    // The generation has to be checked before the answer is recorded, not just before the account
    // is returned, or an entry would be found here.
    EXPECT_FALSE(recordedWireProtocol());
}

TEST_F(CloudConnectionBootstrapTest, ARefusedTokenReachesTheCallerAsItsFailure)
{
    // Expires the token granted when the fixture was built, so the double answers this bootstrap
    // with 401.
    hosted.broker.expireAccessTokens();
    const auto failure = cloudOutcomeOf(startBootstrap()).errorAs<CloudHTTPFailure>();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->status(), 401);
    // Tells the caller that the credential itself is finished, so repeating the request with the
    // same token would not help.
    EXPECT_TRUE(failure->terminalCredential());
    EXPECT_FALSE(recordedWireProtocol());
}

} // namespace cloud_connection_bootstrap_test
