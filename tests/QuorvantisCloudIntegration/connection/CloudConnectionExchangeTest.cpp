// SPDX-License-Identifier: GPL-3.0-or-later
// The token endpoint exchange, against the hosted double's broker.
#include "CloudConnectionFixture.h"

#include <QuorvantisCloudIntegration/http/CloudHTTPFailure.h>
#include <QuorvantisFoundation/Json.h>

#include <QJsonDocument>

namespace cloud_connection_exchange_test {

using TokensOutcome = CloudOutcome<CloudTokens>;

// Given for an answer that decodes but holds an unacceptable value. A member that is missing or of
// the wrong JSON type ends in a JsonError instead.
const std::string kIncompatible = "The sign-in service returned incompatible credentials.";

// A token answer that passes every check.
QJsonObject exchangeAnswer()
{
    // The lifetime sits on the upper limit, as 300 passes and 300.5 does not. The id_token shows
    // along the way that a member the exchange has no use for does no harm.
    return {{"authProtocol", "quorvantis-broker-v1"},
            {"access_token", "access-Token_1.~"},
            {"refresh_token", "refresh-token-1"},
            {"expires_in", 300},
            {"token_type", "bearer"},
            {"scope", "offline_access recordings/read recordings/write"},
            {"id_token", "ignored"}};
}

// Each test hands a form and a validated configuration to Access::exchange and looks at the record
// or error that comes back. exchangeAnswering() scripts the token endpoint, while the rate limit
// test lets the double's own broker answer. The exchange itself is expected to leave the vault
// alone, which the counting vault shows.
class CloudConnectionExchangeTest : public CloudConnectionFixture {
protected:
    // The exchange of `form` while the token endpoint answers `answer`.
    TokensOutcome exchangeAnswering(const QJsonObject &answer, const QMap<QString, QString> &form = {})
    {
        // The scripted answer comes back whatever the form holds, so tests that look only at the
        // answer can leave the form empty.
        hosted.server().answer("/token", 200, QJsonDocument(answer).toJson(QJsonDocument::Compact));
        return cloudOutcomeOf(Access::exchange(controller, configuration, form));
    }

    // Initialised after the base fixture's constructor has set the context, which a discovery
    // depends on. It puts a configuration request in the double's log before the test body runs,
    // and a refused configuration throws before the body starts.
    CloudAuthConfiguration configuration = discovered();
};

TEST_F(CloudConnectionExchangeTest, TheFormGoesToTheTokenEndpointWithoutCredentials)
{
    const TokensOutcome outcome = exchangeAnswering(
        exchangeAnswer(), {{"grant_type", "refresh_token"}, {"client_id", "quorvantis"}, {"refresh_token", "a+b c"}});
    ASSERT_TRUE(outcome.value) << outcome.productError();
    const QList<HttpStandIn::Request> requests = hosted.server().find("POST", "/token");
    // Stops the test here if nothing arrived, since first() needs a list that is not empty.
    ASSERT_EQ(requests.size(), 1);
    const HttpStandIn::Request *request = &requests.first();
    EXPECT_EQ(request->headers.value("content-type"), "application/x-www-form-urlencoded");
    EXPECT_FALSE(request->headers.contains("authorization"));
    // The fields come out in key order, because QMap sorts them, and not in the order written
    // above. In the value \"a+b c\" the plus becomes %2B and the space %20; a bare plus would be
    // read as a space by a form decoder.
    EXPECT_EQ(request->body, "client_id=quorvantis&grant_type=refresh_token&refresh_token=a%2Bb%20c");
    // The exchange neither loads nor saves: it returns the record and leaves storing it to its
    // caller.
    EXPECT_EQ(vault->calls, 0);
}

TEST_F(CloudConnectionExchangeTest, TheRecordIsANewUnsavedSessionExpiringAfterTheGivenLifetime)
{
    QJsonObject answer = exchangeAnswer();
    // A fraction shows that the lifetime is added as given and not cut to whole seconds.
    answer.insert("expires_in", 299.25);
    // Read before the exchange. The exact comparison below works because the fake clock does not
    // move while the request runs.
    const ReferenceDate now = fakeNow();
    const TokensOutcome outcome = exchangeAnswering(answer);
    ASSERT_TRUE(outcome.value) << outcome.productError();
    const CloudTokens &tokens = *outcome.value;
    EXPECT_EQ(tokens.schemaVersion, 1);
    EXPECT_EQ(tokens.authProtocol, "quorvantis-broker-v1");
    EXPECT_EQ(tokens.flavor, "production");
    EXPECT_EQ(tokens.apiBase, base().absoluteString());
    EXPECT_EQ(tokens.accessToken, "access-Token_1.~");
    EXPECT_EQ(tokens.refreshToken, "refresh-token-1");
    EXPECT_EQ(tokens.expiresAt.secondsSinceReferenceDate, now.secondsSinceReferenceDate + 299.25);
    EXPECT_EQ(tokens.refreshState, RefreshState::ready);
    EXPECT_EQ(tokens.configuration, configuration);
    // The token answer names no account, so a fresh record has none.
    EXPECT_FALSE(tokens.verifiedAccount);
    EXPECT_EQ(vault->calls, 0);
}

// The rows separate answers that cannot be decoded from those that decode and then fail a check.
// Lifetimes must be above 0 and at most 300 s, the token type ignores case, and scopes compare as
// a set: order, repeats and extra spaces do not matter, but a missing or additional scope does.
TEST_F(CloudConnectionExchangeTest, AnswersAreCheckedMemberByMember)
{
    enum class Expected { accepted, incompatible, undecodable };
    struct Row {
        const char *name;
        QJsonObject changes;
        Expected expected;
        // Taken out after the changes are made, since changes can only set a member and not remove
        // it.
        QString removed {};
    };
    const Row rows[] = {
        {"a lifetime of 300 s", {{"expires_in", 300}}, Expected::accepted},
        {"a lifetime of 300.5 s", {{"expires_in", 300.5}}, Expected::incompatible},
        {"a lifetime of 0", {{"expires_in", 0}}, Expected::incompatible},
        {"a negative lifetime", {{"expires_in", -1}}, Expected::incompatible},
        {"a lifetime as text", {{"expires_in", "300"}}, Expected::undecodable},
        {"\"Bearer\"", {{"token_type", "Bearer"}}, Expected::accepted},
        {"\"BEARER\"", {{"token_type", "BEARER"}}, Expected::accepted},
        {"another token type", {{"token_type", "mac"}}, Expected::incompatible},
        {"scopes in another order", {{"scope", "recordings/write offline_access recordings/read"}}, Expected::accepted},
        {"scopes two spaces apart", {{"scope", "offline_access  recordings/read recordings/write"}}, Expected::accepted},
        {"a scope twice", {{"scope", "offline_access recordings/read recordings/write offline_access"}}, Expected::accepted},
        {"a scope missing", {{"scope", "offline_access recordings/read"}}, Expected::incompatible},
        {"an extra scope", {{"scope", "offline_access recordings/read recordings/write admin"}}, Expected::incompatible},
        {"another protocol", {{"authProtocol", "other-broker-v1"}}, Expected::incompatible},
        {"another protocol and a bad token", {{"authProtocol", "other-broker-v1"}, {"access_token", "a=b"}},
         Expected::incompatible},
        {"an access token with \"=\"", {{"access_token", "abc="}}, Expected::incompatible},
        {"an empty refresh token", {{"refresh_token", ""}}, Expected::incompatible},
        {"no refresh token", {}, Expected::undecodable, QStringLiteral("refresh_token")},
        {"a numeric token type", {{"token_type", 1}}, Expected::undecodable},
    };
    for (const Row &row : rows) {
        // Starts from a passing answer in each row, so that the row's own change is the one thing
        // that can fail.
        QJsonObject answer = exchangeAnswer();
        // insert() replaces the value of a member that is already there.
        for (auto change = row.changes.begin(); change != row.changes.end(); ++change)
            answer.insert(change.key(), change.value());
        answer.remove(row.removed);
        const ReferenceDate now = fakeNow();
        const TokensOutcome outcome = exchangeAnswering(answer);
        switch (row.expected) {
        case Expected::accepted:
            ASSERT_TRUE(outcome.value) << row.name << ": " << outcome.productError();
            EXPECT_EQ(outcome.value->expiresAt.secondsSinceReferenceDate,
                      now.secondsSinceReferenceDate + answer.value("expires_in").toDouble())
                << row.name;
            break;
        case Expected::incompatible:
            EXPECT_EQ(outcome.productError(), kIncompatible) << row.name;
            break;
        case Expected::undecodable:
            EXPECT_TRUE(outcome.errorAs<JsonError>()) << row.name;
            break;
        }
    }
}

TEST_F(CloudConnectionExchangeTest, ARateLimitedAnswerCarriesItsReceiptAndSavesNothing)
{
    // No scripted answer is set here, so the request reaches the double's broker, which this knob
    // makes answer 429.
    hosted.broker.knobs.slowDown = true;
    const TokensOutcome outcome = cloudOutcomeOf(Access::exchange(
        controller, configuration, {{"grant_type", "refresh_token"}, {"client_id", "quorvantis"}, {"refresh_token", "r"}}));
    const auto failure = outcome.errorAs<CloudHTTPFailure>();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->status(), 429);
    // The receipt says that the refused request issued no token. The renewal tests build on this:
    // after such an answer the prior record may go back into the vault.
    EXPECT_TRUE(failure->noTokenIssued());
    EXPECT_EQ(vault->calls, 0);
}

} // namespace cloud_connection_exchange_test
