// SPDX-License-Identifier: GPL-3.0-or-later
// Requests through the hosted layer against the hosted service double.
#include <QuorvantisCloudIntegration/http/CloudHTTP.h>
#include <QuorvantisCloudIntegration/http/CloudHTTPFailure.h>

#include <QuorvantisPlatform/network/HttpTransferError.h>
#include <QuorvantisProduct/model/ProductError.h>

#include <QuorvantisFoundation/SharedTask.h>

#include <tests/QuorvantisCloudIntegration/CloudOutcome.h>
#include <tests/doubles/hosted/HostedDouble.h>
#include <tests/support/EventLoop.h>
#include <tests/support/FakeScheduler.h>
#include <tests/support/TestCertificates.h>

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <exception>
#include <optional>

using namespace std::chrono_literals;

namespace {

using CloudHTTPOutcome = CloudOutcome<QByteArray>;

class CloudHTTPSendTest : public ::testing::Test {
protected:
    static HttpRequest requestTo(const QString &url, const QByteArray &method = "GET")
    {
        HttpRequest request;
        request.url = QUrl(url);
        request.method = method;
        return request;
    }

    // Returns without waiting for the answer, so a test can hold several requests in flight,
    // cancel one or move the clock. send() is the same call followed by the wait.
    SharedTask<QByteArray> start(HttpRequest request, qint64 limit = 65536,
                                 std::optional<QUrl> receiptForTokenEndpoint = std::nullopt)
    {
        return SharedTask<QByteArray>(CloudHTTP::send(std::move(request), *session, limit, std::move(receiptForTokenEndpoint)));
    }

    static CloudHTTPOutcome outcomeOf(const SharedTask<QByteArray> &task) { return cloudOutcomeOf(task); }

    CloudHTTPOutcome send(HttpRequest request, qint64 limit = 65536, std::optional<QUrl> receiptForTokenEndpoint = std::nullopt)
    {
        return outcomeOf(start(std::move(request), limit, std::move(receiptForTokenEndpoint)));
    }

    // "<origin>" + path, the double's TLS origin.
    QString at(const QString &path) const { return hosted.origin() + path; }

    HostedDouble hosted{TestCertificates::shared().serverConfiguration};
    FakeScheduler scheduler;
    // Members are destroyed in reverse order, so the session goes before the scheduler it was
    // built on and before the double it talks to. Its time limits run on the fake scheduler and
    // pass only when a test advances it.
    std::unique_ptr<CloudHTTPSession> session = CloudHTTP::session(scheduler, {TestCertificates::shared().authority});
};

TEST_F(CloudHTTPSendTest, TheBodyIsHeldToTheCallersLimit)
{
    const qint64 limit = 65536;
    HttpStandIn &server = hosted.server();
    server.answer("/exact", 200, QByteArray(limit, 'e'));
    // One byte over, 65537, with the length known from the headers before the body is read.
    server.answer("/declared-over", 200, QByteArray(limit + 1, 'd'));
    server.answer("/streamed-exact", 200, {});
    // A chunked body declares no length, so the limit can be applied only by counting the bytes as
    // they arrive.
    server.fault("GET", "/streamed-exact", HttpFaults::chunkedBody(limit));
    server.answer("/streamed-over", 200, {});
    server.fault("GET", "/streamed-over", HttpFaults::chunkedBody(limit + 1));
    server.answer("/endless", 200, {});
    // At 100,000,000 bytes the body is far past the limit, and the request has to end with the
    // limit error.
    server.fault("GET", "/endless", HttpFaults::chunkedBody(100'000'000));
    server.answer("/gzip", 200, QByteArray(limit, 'g'));
    // The answer is labelled as gzip while its bytes are plain, so an attempt to inflate it would
    // fail or alter the body.
    server.fault("GET", "/gzip", HttpFaults::falseGzip());

    EXPECT_EQ(send(requestTo(at(QStringLiteral("/exact"))), limit).value, QByteArray(limit, 'e'));
    // A declared length over the limit gives a different sentence from an undeclared body that
    // grows past it.
    EXPECT_EQ(send(requestTo(at(QStringLiteral("/declared-over"))), limit).productError(),
              "The hosted API returned an unexpected response.");
    // Without a declared length, exactly the limit is still a whole body.
    EXPECT_EQ(send(requestTo(at(QStringLiteral("/streamed-exact"))), limit).value.value_or(QByteArray()).size(), limit);
    EXPECT_EQ(send(requestTo(at(QStringLiteral("/streamed-over"))), limit).productError(),
              "The hosted API response exceeded its limit.");
    EXPECT_EQ(send(requestTo(at(QStringLiteral("/endless"))), limit).productError(),
              "The hosted API response exceeded its limit.");
    // Counted as it arrived, not inflated.
    EXPECT_EQ(send(requestTo(at(QStringLiteral("/gzip"))), limit).value, QByteArray(limit, 'g'));
}

TEST_F(CloudHTTPSendTest, RedirectsAreNotFollowedAndCookiesNotKept)
{
    HttpStandIn &server = hosted.server();
    // The target is another path on the same double, so a followed redirect would be answered and
    // would show up as a second request.
    server.fault("GET", "/api/v1/version", HttpFaults::redirect(hosted.apiBase().toLatin1() + "providers"));
    const auto redirected = send(requestTo(hosted.apiBase() + QStringLiteral("version"))).errorAs<CloudHTTPFailure>();
    ASSERT_TRUE(redirected);
    EXPECT_EQ(redirected->status(), 302);
    EXPECT_EQ(redirected->description(), QStringLiteral("The hosted API request failed (HTTP 302)."));
    // A single recorded request proves that the 302 was handed back and not followed.
    EXPECT_EQ(server.requests().size(), 1);

    server.fault("GET", "/api/v1/version", HttpFaults::setCookie("session=secret; Path=/"));
    EXPECT_TRUE(send(requestTo(hosted.apiBase() + QStringLiteral("version"))).value);
    // This second request goes to the same origin, and the cookie's path covers it, so a cookie
    // store would have attached the cookie here.
    EXPECT_TRUE(send(requestTo(hosted.apiBase() + QStringLiteral("providers"))).value);
    EXPECT_FALSE(server.requests().last().headers.contains("cookie"));
}

TEST_F(CloudHTTPSendTest, AnAuthenticationChallengeReachesTheCallerAsTheAnswer)
{
    // A network stack may try to answer a challenge itself, by asking for credentials and
    // repeating the request. Both schemes are tried, and the 401 must come back with its body
    // still readable.
    for (const QByteArray &challenge : {QByteArray("Bearer realm=\"quorvantis\""), QByteArray("Basic realm=\"quorvantis\"")}) {
        HttpFault fault = HttpFaults::errorStatus(401, "invalid_token", HttpFault::ErrorShape::flat);
        fault.headers = {{"WWW-Authenticate", challenge}};
        hosted.server().fault("GET", "/api/v1/account/usage", fault);
        const qsizetype before = hosted.server().requests().size();
        const auto failure = send(requestTo(hosted.apiBase() + QStringLiteral("account/usage"))).errorAs<CloudHTTPFailure>();
        ASSERT_TRUE(failure) << challenge.toStdString();
        EXPECT_EQ(failure->status(), 401);
        EXPECT_EQ(failure->serviceCode(), QStringLiteral("invalid_token"));
        EXPECT_TRUE(failure->terminalCredential());
        // One more request and no second one: the challenge did not cause a retry.
        EXPECT_EQ(hosted.server().requests().size(), before + 1) << challenge.toStdString();
    }
}

TEST_F(CloudHTTPSendTest, ARefusalOfTheBearerTokenIsToldToTheSessionOnceAndNothingIsSentAgain)
{
    QStringList refused;
    session->setCredentialRefusalObserver([&refused](const QString &token) { refused.append(token); });
    struct Row {
        int status;
        QByteArray code;
        bool bearer;
        bool tells;
    };
    // With a bearer token, 401 tells the session whatever the code is, while 400 and 403 do so
    // only with a code that speaks of the credential: 403 with invalid_token tells, 403 with
    // FORBIDDEN does not. Under 404 and 503 even such a code is not enough.
    const Row rows[] = {
        {401, "TOKEN_EXPIRED", true, true},
        {401, "SOMETHING_ELSE", true, true},
        {403, "invalid_token", true, true},
        {400, "SESSION_EXPIRED", true, true},
        // The request itself refused: the credential is not in question.
        {403, "FORBIDDEN", true, false},
        {404, "invalid_token", true, false},
        {503, "TOKEN_EXPIRED", true, false},
        // A call without a credential has nothing to renew.
        {401, "invalid_token", false, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.status);
        SCOPED_TRACE(row.code.toStdString());
        // The observer appends to the same list for the whole test, so it is emptied before each
        // request.
        refused.clear();
        hosted.server().fault("GET", "/api/v1/account/usage", HttpFaults::errorStatus(row.status, row.code, HttpFault::ErrorShape::nested));
        HttpRequest request = requestTo(hosted.apiBase() + QStringLiteral("account/usage"));
        if (row.bearer)
            request.headers = {{"Authorization", "Bearer access-token-1"}};
        const qsizetype before = hosted.server().requests().size();
        const auto failure = send(std::move(request)).errorAs<CloudHTTPFailure>();
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->status(), row.status);
        // The list must hold the bare token exactly once, without the Bearer prefix of the header.
        EXPECT_EQ(refused, row.tells ? QStringList{QStringLiteral("access-token-1")} : QStringList());
        EXPECT_EQ(hosted.server().requests().size(), before + 1);
        // Leaves nothing behind that could answer the next row's request with this row's status.
        hosted.server().clearFaults();
    }
}

TEST_F(CloudHTTPSendTest, TheServiceCodeIsReadFromEitherErrorShape)
{
    struct Row {
        const char *name;
        QByteArray body;
        std::optional<QString> code;
    };
    // A code counts only when it is a string, either directly under error or under error.code.
    // Other bodies, including ones that are not JSON, give no code.
    const Row rows[] = {
        {"flat", R"({"error":"invalid_grant"})", QStringLiteral("invalid_grant")},
        {"nested", R"({"error":{"code":"invalid_grant","message":"used"}})", QStringLiteral("invalid_grant")},
        {"number", R"({"error":5})", std::nullopt},
        {"nested number", R"({"error":{"code":5}})", std::nullopt},
        {"array", R"(["invalid_grant"])", std::nullopt},
        {"not JSON", "<html>invalid_grant</html>", std::nullopt},
    };
    for (const Row &row : rows) {
        // Answering the same path again replaces the body of the row before.
        hosted.server().answer("/failing", 400, row.body);
        const auto failure = send(requestTo(at(QStringLiteral("/failing")))).errorAs<CloudHTTPFailure>();
        ASSERT_TRUE(failure) << row.name;
        EXPECT_EQ(failure->status(), 400) << row.name;
        // A body that yields no code is still reported as a failure with its status, not as a
        // parsing error.
        EXPECT_EQ(failure->serviceCode(), row.code) << row.name;
    }
}

TEST_F(CloudHTTPSendTest, OnlyTheTokenEndpointsExactReceiptProvesThatNoTokenWasIssued)
{
    const QUrl tokenEndpoint(at(QStringLiteral("/token")));
    // Here the double's own broker writes the 429 answer. The table further down uses bodies
    // written by hand.
    hosted.broker.knobs.slowDown = true;
    HttpRequest renewal = requestTo(tokenEndpoint.toString(), "POST");
    renewal.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    renewal.body = CloudHTTP::form({{QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
                                    {QStringLiteral("client_id"), QStringLiteral("quorvantis")},
                                    {QStringLiteral("refresh_token"), QStringLiteral("R1")},
                                    {QStringLiteral("resource"), hosted.apiBase()}});
    // The token endpoint is passed beside the request: without it the answer is not examined for a
    // receipt, as the last row of the table shows.
    const auto slowedDown = send(renewal, 65536, tokenEndpoint).errorAs<CloudHTTPFailure>();
    ASSERT_TRUE(slowedDown);
    EXPECT_EQ(slowedDown->status(), 429);
    EXPECT_TRUE(slowedDown->noTokenIssued());
    // The broker did see the refresh token once, so the receipt speaks for a request that arrived
    // and not for one that was lost.
    EXPECT_EQ(hosted.broker.refreshTokenUses(QStringLiteral("R1")), 1);

    const QByteArray receipt = R"({"error":"slow_down","authProtocol":"quorvantis-broker-v1","tokenIssuance":{"version":1,"outcome":"none"}})";
    struct Row {
        const char *name;
        int status;
        QByteArray body;
        QByteArray method;
        const char *path;
        bool withReceiptEndpoint;
        bool noTokenIssued;
    };
    // The first row is the full proof, and each later row changes one thing about it: a field of
    // the body, the method, the path, the status or the endpoint passed along. Each change alone
    // is enough to lose the proof.
    const Row rows[] = {
        {"the receipt", 429, receipt, "POST", "/token", true, true},
        {"issued", 429, QByteArray(receipt).replace(R"("none")", R"("issued")"), "POST", "/token", true, false},
        {"version 2", 429, QByteArray(receipt).replace(R"("version":1)", R"("version":2)"), "POST", "/token", true, false},
        {"no protocol", 429, QByteArray(receipt).replace(R"("authProtocol":"quorvantis-broker-v1",)", ""), "POST", "/token", true, false},
        {"GET", 429, receipt, "GET", "/token", true, false},
        {"another URL", 429, receipt, "POST", "/token2", true, false},
        {"status 400", 400, receipt, "POST", "/token", true, false},
        {"no token endpoint", 429, receipt, "POST", "/token", false, false},
    };
    for (const Row &row : rows) {
        // The answer is set anew for each row, which from here on also replaces the broker's own
        // handling of /token.
        hosted.server().answer(row.path, row.status, row.body);
        const auto failure = send(requestTo(at(QString::fromLatin1(row.path)), row.method), 65536,
                                  row.withReceiptEndpoint ? std::optional(tokenEndpoint) : std::nullopt)
                                 .errorAs<CloudHTTPFailure>();
        ASSERT_TRUE(failure) << row.name;
        EXPECT_EQ(failure->noTokenIssued(), row.noTokenIssued) << row.name;
        // Only the token endpoint, which sign-in talks to, speaks of a rate-limited sign-in.
        const bool signInRateLimited = row.status == 429 && row.withReceiptEndpoint && QByteArray(row.path) == "/token";
        // The wording does not depend on the receipt. The rows with an altered body or with GET
        // still speak of sign-in, because they are 429 answers from the token endpoint, while
        // /token2 and the call without an endpoint do not.
        EXPECT_EQ(failure->description().startsWith(QStringLiteral("Sign-in is temporarily rate limited.")),
                  signInRateLimited)
            << row.name;
    }
}

TEST_F(CloudHTTPSendTest, AStalledAnswerTimesOutAtTheIdleLimitAndIsNoCancellation)
{
    const auto gate = std::make_shared<HttpGate>();
    // The gate is not opened in this test, so the request can end only by its time limit.
    hosted.server().fault("GET", "/api/v1/version", HttpFaults::stall(gate));
    const SharedTask<QByteArray> task = start(requestTo(hosted.apiBase() + QStringLiteral("version")));
    // The clock may move only once the answer has stalled at the server; advanced earlier, it
    // would not measure the wait for that answer.
    ASSERT_TRUE(runUntil([&] { return hosted.server().stalled() == 1; }));
    // 19 seconds is one short of the idle limit of 20, and the further second below reaches it.
    // The overall limit of 45 seconds is still far off, so it is the idle limit that ends the
    // request.
    scheduler.advance(19s);
    // Lets a completion that is already due run, as the check that the task is unfinished would
    // otherwise pass too easily.
    QCoreApplication::processEvents();
    EXPECT_FALSE(task.isFinished());
    scheduler.advance(1s);
    const auto timedOut = outcomeOf(task).errorAs<HttpTransferError>();
    ASSERT_TRUE(timedOut);
    EXPECT_EQ(timedOut->errorCase(), HttpTransferError::Case::timedOut);
}

TEST_F(CloudHTTPSendTest, ACallersTokenStopsItsOwnRequestAndInvalidatingStopsThemAll)
{
    const QByteArray body(40000, 'b');
    hosted.server().answer("/body", 200, body);
    // 40000 bytes sent 2000 at a time, 10 ms apart, make 20 pieces, which leaves time to stop a
    // request midway. The fault is sticky because four requests need it.
    hosted.server().fault("GET", "/body", HttpFaults::trickle(2000, 10ms), {.sticky = true});
    int answersStarted = 0;
    hosted.server().observeAnswers([&](const HttpStandIn::Request &, int) { ++answersStarted; });
    CancellationSource caller;
    HttpRequest cancelled = requestTo(at(QStringLiteral("/body")));
    cancelled.cancellation = caller.token();
    const SharedTask<QByteArray> stopped = start(std::move(cancelled));
    const SharedTask<QByteArray> other = start(requestTo(at(QStringLiteral("/body"))));
    // Both answers must have begun, so that the cancellation meets a transfer under way and not
    // one still waiting to start.
    ASSERT_TRUE(runUntil([&] { return answersStarted == 2; }));
    caller.cancel();
    EXPECT_TRUE(outcomeOf(stopped).errorAs<CancellationError>());
    // The other request shares the session but not the token, and its whole body still arrives.
    EXPECT_EQ(outcomeOf(other).value, body);

    const SharedTask<QByteArray> first = start(requestTo(at(QStringLiteral("/body"))));
    const SharedTask<QByteArray> second = start(requestTo(at(QStringLiteral("/body"))));
    // The count goes on from the first pair, so 4 means that both new answers have begun.
    ASSERT_TRUE(runUntil([&] { return answersStarted == 4; }));
    session->invalidate();
    // Neither request was given a token of its own, yet both end as cancelled, just as one stopped
    // by its caller does.
    EXPECT_TRUE(outcomeOf(first).errorAs<CancellationError>());
    EXPECT_TRUE(outcomeOf(second).errorAs<CancellationError>());
}

TEST_F(CloudHTTPSendTest, TheLoopbackAuthoritiesAreTrustedForThisComputerOnly)
{
    // Fetched by the double's own origin first, to have a body with which the answer under the
    // name localhost can be compared.
    const QByteArray version = send(requestTo(hosted.apiBase() + QStringLiteral("version"))).value.value_or(QByteArray());
    EXPECT_FALSE(version.isEmpty());
    const QString localhost = hosted.server().url(QStringLiteral("/api/v1/version"), QStringLiteral("localhost"));
    EXPECT_EQ(send(requestTo(localhost)).value, version);

    // This session is made without the extra authority. The URL is the one that has just
    // succeeded, so the missing authority is what makes the connection fail.
    const auto untrusting = CloudHTTP::session(scheduler);
    const auto refused = outcomeOf(SharedTask<QByteArray>(CloudHTTP::send(requestTo(localhost), *untrusting, 65536)))
                             .errorAs<HttpTransferError>();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->condition(), HttpTransferError::Condition::secureConnection);

    struct Row {
        const char *url;
        bool trusted;
    };
    for (const Row &row : {Row{"https://127.0.0.1:1/", true}, Row{"https://[::1]:1/", true}, Row{"https://LOCALHOST/", true},
                           Row{"https://127.0.0.2/", false}, Row{"https://localhost.example/", false},
                           Row{"https://api.example.invalid/", false}, Row{"https://127.0.0.1.example.invalid/", false},
                           Row{"https://127.0.0.1@api.example.invalid/", false}, Row{"https://localhost:1@api.example.invalid/", false},
                           Row{"https://api.example.invalid/127.0.0.1", false}, Row{"https://api.example.invalid/?localhost", false},
                           Row{"https://10.0.0.1/", false}, Row{"https://0.0.0.0/", false}, Row{"https://[::]/", false},
                           Row{"https://[fe80::1]/", false}, Row{"https://localhost.localdomain/", false}}) {
        // The prepared request is examined without being sent, so the rows can name hosts and
        // ports where nothing answers.
        const HttpRequest prepared = session->prepared(requestTo(QString::fromLatin1(row.url)), 1000);
        EXPECT_EQ(prepared.extraCertificateAuthorities.contains(TestCertificates::shared().authority), row.trusted) << row.url;
        // The time limits and the reply limit are the same for trusted and untrusted hosts; the
        // last one is the 1000 passed in above.
        EXPECT_EQ(prepared.timeout, 45s);
        EXPECT_EQ(prepared.idleTimeout, 20s);
        EXPECT_EQ(prepared.maximumReplyBytes, 1000);
    }
}

} // namespace
