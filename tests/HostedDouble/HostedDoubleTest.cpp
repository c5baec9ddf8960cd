// SPDX-License-Identifier: GPL-3.0-or-later
#include "Exchange.h"

#include <tests/doubles/hosted/HostedDouble.h>
#include <tests/support/EventLoop.h>
#include <tests/support/FakeScheduler.h>
#include <tests/support/TestCertificates.h>

#include <QCryptographicHash>
#include <QJsonArray>
#include <QRegularExpression>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

using Fields = QList<std::pair<QString, QString>>;

// Joins the pairs in list order and percent-encodes names and values apart, so an "&" or "="
// inside a value cannot split it. The pairs code="a b" and x="y" become "code=a%20b&x=y"; an empty
// list gives an empty body.
QByteArray formBody(const Fields &fields)
{
    QByteArray body;
    for (const auto &[name, value] : fields)
        body += (body.isEmpty() ? "" : "&") + QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    return body;
}

// Derives the S256 challenge of PKCE: the raw 32-byte digest, not its hex form, in URL-safe
// base64. That takes 44 characters with padding and 43 without it.
QString s256(const QString &verifier)
{
    return QString::fromLatin1(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Accepts 1 to 16000 characters from the listed set, so an empty string, which a missing JSON
// field turns into, fails too.
bool opaque(const QString &token)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9._~-]{1,16000}$"));
    return pattern.match(token).hasMatch();
}

// authorized() sends the hash of this value and signIn() sends the value itself, so a code from
// the one can be redeemed by the other.
const QString verifier = QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
const QString state = QStringLiteral("af0ifjsldkjJ7bXJmZ1hCYTdUcVNhWTFQZkNqVElz");

// Drives a fresh double over HTTPS with a real client. The small helpers build on one another:
// get(), postForm() and withBearer() go through send(), authorized() fetches a callback with a
// code, and signIn() trades that code for tokens. Each helper waits for its reply, so requests
// reach the double in the order the test makes them. Tests also reach into `hosted` to turn knobs
// and read logs between requests.
class HostedDoubleTest : public ::testing::Test {
protected:
    Exchange send(const QByteArray &method, const QString &url, const QList<std::pair<QByteArray, QByteArray>> &headers = {},
                  const QByteArray &body = {})
    {
        HttpRequest request;
        request.method = method;
        request.url = QUrl(url);
        request.headers = headers;
        request.body = body;
        request.extraCertificateAuthorities = {TestCertificates::shared().authority};
        SharedTask<HttpReply> task(client.send(std::move(request)));
        // Waits ten seconds at the longest, the default of Exchange::of. A test that must act
        // while a request is open cannot use this helper.
        return Exchange::of(task);
    }
    Exchange get(const QString &url) { return send("GET", url); }
    Exchange postForm(const QString &url, const Fields &fields)
    {
        return send("POST", url, {{"Content-Type", "application/x-www-form-urlencoded"}}, formBody(fields));
    }
    // The path is relative to the API base. A POST carries an empty JSON object, other methods
    // carry no body.
    Exchange withBearer(const QByteArray &method, const QString &path, const QByteArray &token)
    {
        return send(method, hosted.apiBase() + path, {{"Authorization", "Bearer " + token}},
                    method == "POST" ? QByteArray("{}") : QByteArray());
    }

    // The query is fully encoded because the scope contains spaces. The address is built on
    // origin(), while the `resource` value names the API base.
    QString authorizeUrl(const QString &challenge) const
    {
        QUrlQuery query;
        query.setQueryItems({{QStringLiteral("client_id"), QStringLiteral("quorvantis")},
                             {QStringLiteral("code_challenge"), challenge},
                             {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
                             {QStringLiteral("redirect_uri"), QStringLiteral("com.quorvantis.app:/oauth/callback")},
                             {QStringLiteral("resource"), hosted.apiBase()},
                             {QStringLiteral("response_type"), QStringLiteral("code")},
                             {QStringLiteral("scope"), QStringLiteral("offline_access recordings/read recordings/write")},
                             {QStringLiteral("state"), state}});
        return hosted.origin() + QStringLiteral("/authorize?") + query.toString(QUrl::FullyEncoded);
    }
    // The callback the browser would be sent to.
    QUrl authorized()
    {
        const Exchange answer = get(authorizeUrl(s256(verifier)));
        // EXPECT is used since ASSERT would need a function returning void. On a wrong status the
        // test goes on, with whatever Location the reply had.
        EXPECT_EQ(answer.status(), 302);
        return QUrl(QString::fromUtf8(answer.header("Location")));
    }
    // The verifier is a parameter so that a test can send one that does not match the challenge.
    Fields codeGrant(const QString &code, const QString &codeVerifier) const
    {
        return {{QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
                {QStringLiteral("client_id"), QStringLiteral("quorvantis")},
                {QStringLiteral("redirect_uri"), QStringLiteral("com.quorvantis.app:/oauth/callback")},
                {QStringLiteral("code"), code},
                {QStringLiteral("code_verifier"), codeVerifier},
                {QStringLiteral("resource"), hosted.apiBase()}};
    }
    // Carries no scope and no verifier; the refresh token alone ties it to the earlier sign-in.
    Fields refreshGrant(const QString &refreshToken) const
    {
        return {{QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
                {QStringLiteral("client_id"), QStringLiteral("quorvantis")},
                {QStringLiteral("refresh_token"), refreshToken},
                {QStringLiteral("resource"), hosted.apiBase()}};
    }
    // The token answer of a whole sign-in.
    QJsonObject signIn()
    {
        // Every call obtains a new code, since a code can be redeemed once.
        const QString code = QUrlQuery(authorized()).queryItemValue(QStringLiteral("code"));
        return postForm(hosted.origin() + QStringLiteral("/token"), codeGrant(code, verifier)).json();
    }

    // The scheduler must stand before the client, which is built on it, and thus outlives it on
    // destruction.
    HostedDouble hosted{TestCertificates::shared().serverConfiguration};
    FakeScheduler scheduler;
    HttpClient client{scheduler};
};

TEST_F(HostedDoubleTest, DiscoveryDocumentsAnswerAndTheLogKeepsTheQueryAsSent)
{
    const QJsonObject version = get(hosted.apiBase() + QStringLiteral("version")).json();
    EXPECT_EQ(version.value(QStringLiteral("wireVersion")).toString(), QStringLiteral("1.0"));
    const QJsonArray capabilities = version.value(QStringLiteral("capabilities")).toArray();
    // These are required names, not the full list, so further capabilities do not fail the test.
    for (const char *required : {"version-negotiation", "pcm-s16le-24000-mono", "audio-ack", "session-authorize",
                                 "provider-selection", "saved-audio-file-transcription", "saved-audio-retranscribe"})
        EXPECT_TRUE(capabilities.contains(QString::fromLatin1(required))) << required;

    const QJsonObject providers = get(hosted.apiBase() + QStringLiteral("providers")).json();
    EXPECT_EQ(providers.value(QStringLiteral("providers")).toArray().size(), 1);
    EXPECT_TRUE(providers.value(QStringLiteral("savedAudio")).isObject());

    const Exchange configuration = get(hosted.apiBase() + QStringLiteral("auth/config?client=quorvantis"));
    const QJsonObject document = configuration.json();
    // The exact size catches a field that was added or dropped, which the single lookups below
    // would miss.
    EXPECT_EQ(document.size(), 12);
    EXPECT_EQ(document.value(QStringLiteral("issuer")).toString(), hosted.origin() + QStringLiteral("/api/auth"));
    EXPECT_EQ(document.value(QStringLiteral("apiBase")).toString(), hosted.apiBase());
    EXPECT_EQ(document.value(QStringLiteral("tokenEndpoint")).toString(), hosted.origin() + QStringLiteral("/token"));
    EXPECT_EQ(document.value(QStringLiteral("callbackURI")).toString(), QStringLiteral("com.quorvantis.app:/oauth/callback"));
    // The request is looked up by its path without the query, while `target` keeps the query as it
    // was sent and `query` holds it decoded.
    const HttpStandIn::Request logged = hosted.server().find("GET", "/api/v1/auth/config").first();
    EXPECT_EQ(logged.target, "/api/v1/auth/config?client=quorvantis");
    EXPECT_EQ(logged.query, (Fields{{QStringLiteral("client"), QStringLiteral("quorvantis")}}));

    // The client named in the query decides which callback scheme is announced.
    EXPECT_EQ(get(hosted.apiBase() + QStringLiteral("auth/config?client=quorvantis-dev")).json().value(QStringLiteral("callbackScheme")),
              QStringLiteral("com.quorvantis.dev"));
    // The override differs from the normal issuer by a trailing slash. Both knobs are set on the
    // running double and take effect on the next request.
    hosted.authConfigurationOverrides.insert(QStringLiteral("issuer"), hosted.origin() + QStringLiteral("/api/auth/"));
    hosted.versionDocument = "{}";
    EXPECT_EQ(get(hosted.apiBase() + QStringLiteral("auth/config?client=quorvantis")).json().value(QStringLiteral("issuer")),
              hosted.origin() + QStringLiteral("/api/auth/"));
    // The replacement is compared as raw bytes, so the document must be sent as set, with nothing
    // merged in.
    EXPECT_EQ(get(hosted.apiBase() + QStringLiteral("version")).reply().body, "{}");
}

// Follows one code and the tokens that come from it. The steps depend on each other: the wrong
// verifier is tried before the code is redeemed, and the old refresh token is replayed before the
// new one is used.
TEST_F(HostedDoubleTest, APkceSignInWorksByHttpAloneAndEveryRefreshRotatesTheRefreshToken)
{
    const QUrl callback = authorized();
    EXPECT_EQ(callback.scheme(), QStringLiteral("com.quorvantis.app"));
    EXPECT_EQ(callback.path(), QStringLiteral("/oauth/callback"));
    const QUrlQuery items(callback);
    EXPECT_EQ(items.queryItemValue(QStringLiteral("state")), state);
    const QString code = items.queryItemValue(QStringLiteral("code"));
    ASSERT_FALSE(code.isEmpty());

    const QString token = hosted.origin() + QStringLiteral("/token");
    // Turning the leading "d" into an "e" keeps length and alphabet valid, so the refusal has to
    // come from the hash. The next request redeems the same code, which shows that a failed
    // attempt does not use it up.
    const Exchange wrongVerifier = postForm(token, codeGrant(code, QString(verifier).replace(0, 1, QLatin1Char('e'))));
    EXPECT_EQ(wrongVerifier.status(), 400);
    EXPECT_EQ(wrongVerifier.reply().body, R"({"error":"invalid_grant"})");

    const Exchange issued = postForm(token, codeGrant(code, verifier));
    ASSERT_EQ(issued.status(), 200);
    const QJsonObject tokens = issued.json();
    // The six are authProtocol, token_type, scope, expires_in, access_token and refresh_token,
    // each looked at below.
    EXPECT_EQ(tokens.size(), 6);
    EXPECT_EQ(tokens.value(QStringLiteral("authProtocol")).toString(), QStringLiteral("quorvantis-broker-v1"));
    EXPECT_EQ(tokens.value(QStringLiteral("token_type")).toString(), QStringLiteral("bearer"));
    EXPECT_EQ(tokens.value(QStringLiteral("scope")).toString(), QStringLiteral("offline_access recordings/read recordings/write"));
    // The lifetime must lie above 0 and at most at 300 seconds. A missing field reads as 0 and
    // fails the lower bound.
    EXPECT_GT(tokens.value(QStringLiteral("expires_in")).toDouble(), 0);
    EXPECT_LE(tokens.value(QStringLiteral("expires_in")).toDouble(), 300);
    const QString refreshToken = tokens.value(QStringLiteral("refresh_token")).toString();
    EXPECT_TRUE(opaque(tokens.value(QStringLiteral("access_token")).toString()));
    EXPECT_TRUE(opaque(refreshToken));
    EXPECT_EQ(postForm(token, codeGrant(code, verifier)).status(), 400) << "a code serves once";

    const QJsonObject renewed = postForm(token, refreshGrant(refreshToken)).json();
    const QString rotated = renewed.value(QStringLiteral("refresh_token")).toString();
    EXPECT_TRUE(opaque(rotated));
    EXPECT_NE(rotated, refreshToken);
    // The first refresh replaced this token, so presenting it again is refused like a bad code.
    const Exchange replayed = postForm(token, refreshGrant(refreshToken));
    EXPECT_EQ(replayed.status(), 400);
    EXPECT_EQ(replayed.reply().body, R"({"error":"invalid_grant"})");
    // The count goes by presentation, not success: one refresh that worked and one that was
    // refused. The rotated token has been issued but not yet presented, hence 0.
    EXPECT_EQ(hosted.broker.refreshTokenUses(refreshToken), 2);
    EXPECT_EQ(hosted.broker.refreshTokenUses(rotated), 0);
    // The replay of the old token has not cost the new one its validity.
    EXPECT_EQ(postForm(token, refreshGrant(rotated)).status(), 200);
}

// Runs through the knobs on a single refresh token. Each knob that makes requests fail is turned
// back before the next step, because knobs stay in force until changed.
TEST_F(HostedDoubleTest, TheBrokerKnobsChangeItsAnswers)
{
    const QString token = hosted.origin() + QStringLiteral("/token");
    const QString refreshToken = signIn().value(QStringLiteral("refresh_token")).toString();

    hosted.broker.knobs.slowDown = true;
    // The refusal must leave the refresh token valid, as the same one is used for the steps that
    // follow.
    const Exchange limited = postForm(token, refreshGrant(refreshToken));
    EXPECT_EQ(limited.status(), 429);
    EXPECT_EQ(limited.reply().body,
              R"({"error":"slow_down","authProtocol":"quorvantis-broker-v1","tokenIssuance":{"version":1,"outcome":"none"}})");
    hosted.broker.knobs.slowDown = false;

    // The pair gives the status and the error name of the answer; reset() brings back normal
    // answers.
    hosted.broker.knobs.refusal = {401, "invalid_client"};
    const Exchange refused = postForm(token, refreshGrant(refreshToken));
    EXPECT_EQ(refused.status(), 401);
    EXPECT_EQ(refused.reply().body, R"({"error":"invalid_client"})");
    hosted.broker.knobs.refusal.reset();

    // From here on a refresh hands back the token it was given. Without that, the refresh below
    // would retire the token and the held request at the end would fail.
    hosted.broker.knobs.keepRefreshToken = true;
    hosted.broker.knobs.tokenLifetime = std::chrono::seconds(30);
    const QJsonObject kept = postForm(token, refreshGrant(refreshToken)).json();
    EXPECT_EQ(kept.value(QStringLiteral("refresh_token")).toString(), refreshToken);
    EXPECT_EQ(kept.value(QStringLiteral("expires_in")).toInt(), 30);
    // The three are the 429, the 401 and the refresh that succeeded.
    EXPECT_EQ(hosted.broker.refreshTokenUses(refreshToken), 3) << "refused and rate-limited uses count too";

    // A denial is still a redirect with status 302, which authorized() checks. The state comes
    // back with the error, and no code does.
    hosted.broker.knobs.denyAuthorization = true;
    const QUrlQuery denied(authorized());
    EXPECT_EQ(denied.queryItemValue(QStringLiteral("error")), QStringLiteral("access_denied"));
    EXPECT_EQ(denied.queryItemValue(QStringLiteral("state")), state);
    EXPECT_FALSE(denied.hasQueryItem(QStringLiteral("code")));

    // The request is built by hand because postForm() would block in Exchange::of, leaving nobody
    // to open the gate.
    const std::shared_ptr<HttpGate> gate = hosted.holdTokenRequests();
    HttpRequest request;
    request.method = "POST";
    request.url = QUrl(token);
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    request.body = formBody(refreshGrant(refreshToken));
    request.extraCertificateAuthorities = {TestCertificates::shared().authority};
    SharedTask<HttpReply> held(client.send(std::move(request)));
    // Waiting until the server reports the stalled request gives the next check its meaning: the
    // task is unfinished because it is held, not because it has yet to arrive.
    ASSERT_TRUE(runUntil([&] { return hosted.server().stalled() == 1; }));
    EXPECT_FALSE(held.isFinished());
    gate->open();
    EXPECT_EQ(Exchange::of(held).status(), 200);
}

// Checks the refusals first, then the answers to a token from a real sign-in, and last the same
// token once expired. The order matters for the logout record compared at the end.
TEST_F(HostedDoubleTest, AccountEndpointsRefuseAMissingOrUnknownBearerTokenAndServeAKnownOne)
{
    const struct {
        QByteArray method;
        QString path;
    } endpoints[] = {{"POST", QStringLiteral("account/bootstrap")}, {"GET", QStringLiteral("account/usage")},
                     {"POST", QStringLiteral("auth/logout")}};
    for (const auto &endpoint : endpoints) {
        SCOPED_TRACE(endpoint.path.toStdString());
        const Exchange missing = send(endpoint.method, hosted.apiBase() + endpoint.path);
        EXPECT_EQ(missing.status(), 401);
        EXPECT_EQ(missing.reply().body, R"({"error":"invalid_token"})");
        const Exchange unknown = withBearer(endpoint.method, endpoint.path, "unknown-token");
        EXPECT_EQ(unknown.status(), 401);
        EXPECT_EQ(unknown.reply().body, R"({"error":"invalid_token"})");
    }

    const QByteArray accessToken = signIn().value(QStringLiteral("access_token")).toString().toLatin1();
    const QJsonObject bootstrap = withBearer("POST", QStringLiteral("account/bootstrap"), accessToken).json();
    EXPECT_EQ(bootstrap.value(QStringLiteral("account")).toObject(),
              (QJsonObject{{QStringLiteral("id"), QStringLiteral("account-1")},
                           {QStringLiteral("displayName"), QStringLiteral("Test Account")},
                           {QStringLiteral("email"), QStringLiteral("test@example.invalid")}}));
    EXPECT_EQ(bootstrap.value(QStringLiteral("wireVersion")).toString(), QStringLiteral("1.0"));
    // The count is exact, unlike the check by name on the version document.
    EXPECT_EQ(bootstrap.value(QStringLiteral("capabilities")).toArray().size(), 10);
    // In this mode the answer keeps wireVersion but loses capabilities. Resetting the email drops
    // its field altogether instead of sending a null.
    hosted.bootstrapProtocol = HostedDouble::BootstrapProtocol::broken;
    hosted.account.email.reset();
    const QJsonObject broken = withBearer("POST", QStringLiteral("account/bootstrap"), accessToken).json();
    EXPECT_TRUE(broken.contains(QStringLiteral("wireVersion")));
    EXPECT_FALSE(broken.contains(QStringLiteral("capabilities")));
    EXPECT_FALSE(broken.value(QStringLiteral("account")).toObject().contains(QStringLiteral("email")));

    const QJsonObject usage = withBearer("GET", QStringLiteral("account/usage"), accessToken).json();
    EXPECT_EQ(usage.value(QStringLiteral("accountId")).toString(), QStringLiteral("account-1"));
    EXPECT_EQ(usage.value(QStringLiteral("usage")).toObject().value(QStringLiteral("source")).toString(), QStringLiteral("paid"));

    EXPECT_EQ(withBearer("POST", QStringLiteral("auth/logout"), accessToken).status(), 200);
    // Expires the token that has just worked, so the refusals that follow are due to its age.
    // Logout then answers with an error name other than the one for an unknown token.
    hosted.broker.expireAccessTokens();
    const Exchange expired = withBearer("POST", QStringLiteral("auth/logout"), accessToken);
    EXPECT_EQ(expired.status(), 401);
    EXPECT_EQ(expired.reply().body, R"({"error":"UNAUTHORIZED"})");
    EXPECT_EQ(withBearer("GET", QStringLiteral("account/usage"), accessToken).status(), 401);
    // The accepted and the expired logout are both recorded, in order. The attempts without a
    // token and with the unknown one, made in the loop above, are not.
    EXPECT_EQ(hosted.logouts(), (QList<QByteArray>{accessToken, accessToken}));
}

TEST_F(HostedDoubleTest, RevocationIsRecordedAndWithdrawsTheRefreshToken)
{
    const QString refreshToken = signIn().value(QStringLiteral("refresh_token")).toString();
    // The comparison with the recorded revocation covers the order of the fields as well as their
    // values.
    const Fields form{{QStringLiteral("client_id"), QStringLiteral("quorvantis")},
                      {QStringLiteral("token"), refreshToken},
                      {QStringLiteral("token_type_hint"), QStringLiteral("refresh_token")}};
    EXPECT_EQ(postForm(hosted.origin() + QStringLiteral("/revoke"), form).status(), 200);
    EXPECT_EQ(hosted.broker.revocations(), QList<Fields>{form});
    EXPECT_EQ(postForm(hosted.origin() + QStringLiteral("/token"), refreshGrant(refreshToken)).status(), 400);
}

TEST_F(HostedDoubleTest, AClientThatDoesNotTrustTheTestAuthorityFailsTheHandshake)
{
    HttpRequest request;
    request.url = QUrl(hosted.apiBase() + QStringLiteral("version"));
    // The request names no extra authority, so the client has no reason to accept the server's
    // certificate.
    SharedTask<HttpReply> task(client.send(std::move(request)));
    EXPECT_TRUE(Exchange::of(task).brokeOff(HttpTransferError::Case::network));
    // The connection ends during the handshake, before HTTP begins, so the request log stays
    // empty.
    EXPECT_TRUE(hosted.server().requests().isEmpty());
}

TEST_F(HostedDoubleTest, ThePlainListenerServesTheSameRoutes)
{
    // A second double runs beside the fixture's own, and the fixture's client is used to reach it.
    HostedDouble withPlain(TestCertificates::shared().serverConfiguration, {0, true});
    ASSERT_TRUE(withPlain.plainApiBase().startsWith(QStringLiteral("http://127.0.0.1:")));
    const QJsonObject configuration = get(withPlain.plainApiBase() + QStringLiteral("auth/config?client=quorvantis")).json();
    // The document names the API base of the listener that was asked, while the token endpoint is
    // still built on origin().
    EXPECT_EQ(configuration.value(QStringLiteral("apiBase")).toString(), withPlain.plainApiBase());
    EXPECT_EQ(configuration.value(QStringLiteral("tokenEndpoint")).toString(), withPlain.origin() + QStringLiteral("/token"));
    EXPECT_FALSE(withPlain.plainServer()->requests().first().tls);
}

} // namespace
