// SPDX-License-Identifier: GPL-3.0-or-later
// The hosted Library's one request operation against the hosted double: what it sends, what it
// returns, and how the driver's life and the caller's cancellation end it.
#include <QuorvantisCloudIntegration/http/CloudHTTP.h>
#include <QuorvantisCloudIntegration/http/CloudHTTPFailure.h>
#include <QuorvantisCloudIntegration/library/HostedLibraryRequester.h>

#include <QuorvantisFoundation/SharedTask.h>
#include <QuorvantisPlatform/network/HttpTransferError.h>

#include <tests/QuorvantisCloudIntegration/CloudOutcome.h>
#include <tests/QuorvantisCloudIntegration/library/HostedLibraryProbe.h>
#include <tests/doubles/hosted/HostedDouble.h>
#include <tests/support/EventLoop.h>
#include <tests/support/FakeScheduler.h>
#include <tests/support/TestCertificates.h>

#include <QCoreApplication>
#include <QPromise>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace hosted_library_requester_test {

// The using declarations take over the base's constructor and make request callable from the
// fixture.
class HostedLibraryRequesterProbe : public HostedLibraryProbe<HostedLibraryRequester> {
public:
    using HostedLibraryProbe::HostedLibraryProbe;
    using HostedLibraryRequester::request;
};

// The parameters are taken by value so that they live in the coroutine's frame while it is
// suspended. With a held future the credential comes from whoever completes it, and the token
// argument goes unused.
QCoro::Task<HostedAccessCredential> hostedLibraryCredential(std::optional<QFuture<HostedAccessCredential>> held, QString token)
{
    if (held) {
        const SharedTask<HostedAccessCredential> released(*held);
        HostedAccessCredential given = co_await released;
        co_return given;
    }
    co_return HostedAccessCredential{.token = std::move(token), .expiresAt = {}, .wireProtocol = std::nullopt};
}

class HostedLibraryRequesterTest : public ::testing::Test {
protected:
    HostedLibraryRequesterTest()
    {
        // Reads heldCredential and token when called, not when assigned, so a test can put a
        // promise in place later and make the next request wait for its credential.
        probe.provider = [this] {
            ++credentialRequests;
            return hostedLibraryCredential(heldCredential ? std::optional(heldCredential->future()) : std::nullopt,
                                           QString::fromLatin1(token));
        };
    }

    // Hands back the running task without waiting for its end, which lets a test interfere while
    // the request is under way. Tests that need a credential of their own or a cancellation token
    // come through here.
    SharedTask<QByteArray> start(QStringList path, QByteArray method = "GET", std::optional<QJsonObject> body = std::nullopt,
                                 HostedLibraryRequester::QueryItems query = {},
                                 std::optional<HostedAccessCredential> credential = std::nullopt, CancellationToken cancellation = {})
    {
        return SharedTask<QByteArray>(
            probe.request(std::move(path), std::move(method), std::move(body), std::move(query), std::move(credential), cancellation));
    }

    // Takes the call through to its outcome. It passes no credential, so an active driver has to
    // ask the provider for one.
    CloudOutcome<QByteArray> send(QStringList path, QByteArray method = "GET", std::optional<QJsonObject> body = std::nullopt,
                                  HostedLibraryRequester::QueryItems query = {})
    {
        return cloudOutcomeOf(start(std::move(path), std::move(method), std::move(body), std::move(query)));
    }

    // A recording the double holds.
    void storeRecording(const QString &id)
    {
        HostedRecordings::Recording recording;
        recording.id = id;
        hosted.recordings.store(recording);
    }

    // Members are built in the order of their declaration and destroyed in reverse. The double
    // comes first because the probe and the token are made from it, and the transport precedes the
    // probe, which keeps a reference to it.
    HostedDouble hosted{TestCertificates::shared().serverConfiguration};
    FakeScheduler scheduler;
    std::unique_ptr<CloudHTTPSession> transport = CloudHTTP::session(scheduler, {TestCertificates::shared().authority});
    HostedLibraryRequesterProbe probe{APIBase(hosted.apiBase()), *transport};
    QByteArray token = hosted.broker.grantAccessToken();
    std::unique_ptr<QPromise<HostedAccessCredential>> heldCredential;
    int credentialRequests = 0;
};

// An absent body and an empty one are different: no body sends neither bytes nor a content type,
// while an empty object is sent as "{}" with the JSON type. Every row must also cost exactly one
// credential request.
TEST_F(HostedLibraryRequesterTest, SendsTheBearerAndABodyOrQueryOnlyWhenGiven)
{
    hosted.server().route("GET", "/api/v1/echo", [](const HttpStandIn::Request &) { return HttpAnswer::json(200, "[1]"); });
    hosted.server().route("POST", "/api/v1/echo", [](const HttpStandIn::Request &) { return HttpAnswer::json(200, "[2]"); });
    struct Row {
        const char *name;
        QByteArray method;
        std::optional<QJsonObject> body;
        HostedLibraryRequester::QueryItems query;
        QByteArray target;
        QByteArray sentBody;
        bool json;
    };
    // The last row shows the escaping of a query value: the space becomes %20, & %26, = %3D, / %2F
    // and é its two UTF-8 bytes %C3%A9, so none of them can be read as a separator.
    const Row rows[] = {
        {"no body, no query", "GET", std::nullopt, {}, "/api/v1/echo", {}, false},
        {"an empty body", "POST", QJsonObject{}, {}, "/api/v1/echo", "{}", true},
        {"a body", "POST", QJsonObject{{QStringLiteral("title"), QStringLiteral("A \"b\"")}}, {}, "/api/v1/echo",
         R"({"title":"A \"b\""})", true},
        {"query items in order",
         "GET",
         std::nullopt,
         {{QStringLiteral("limit"), QStringLiteral("50")}, {QStringLiteral("cursor"), QStringLiteral("a b&c=d/é")}},
         "/api/v1/echo?limit=50&cursor=a%20b%26c%3Dd%2F%C3%A9",
         {},
         false},
    };
    for (const Row &row : rows) {
        const int before = credentialRequests;
        const CloudOutcome<QByteArray> outcome = send({QStringLiteral("echo")}, row.method, row.body, row.query);
        EXPECT_EQ(outcome.value, row.method == "GET" ? QByteArray("[1]") : QByteArray("[2]")) << row.name;
        const HttpStandIn::Request &sent = hosted.server().requests().last();
        EXPECT_EQ(sent.method, row.method) << row.name;
        EXPECT_EQ(sent.target, row.target) << row.name;
        EXPECT_EQ(sent.body, row.sentBody) << row.name;
        EXPECT_EQ(sent.headers.value("authorization"), "Bearer " + token) << row.name;
        EXPECT_EQ(sent.headers.value("content-type"), row.json ? QByteArray("application/json") : QByteArray()) << row.name;
        EXPECT_EQ(credentialRequests, before + 1) << row.name;
    }
    // Checks that the escaped value decodes to the original on the server's side. The guard is
    // needed because last() may not be called on an empty list.
    if (!hosted.server().requests().isEmpty()) {
        EXPECT_EQ(hosted.server().requests().last().query.size(), 2);
        EXPECT_EQ(hosted.server().requests().last().queryValue(QStringLiteral("cursor")), QStringLiteral("a b&c=d/é"));
    }
}

// A body of exactly the limit is accepted and one byte more is refused, whether the excess is
// noticed while streaming or from the declared length; the two cases carry different messages.
// HTTP errors reach the caller with their status after a single request.
TEST_F(HostedLibraryRequesterTest, AnswersAreTakenWithinTheLibraryLimitAndErrorsPassUnchanged)
{
    const qint64 limit = HostedLibraryRequester::responseLimit;
    HttpStandIn &server = hosted.server();
    server.answer("/api/v1/empty", 204, {});
    server.answer("/api/v1/exact", 200, QByteArray(limit, 'e'));
    server.answer("/api/v1/streamed-over", 200, {});
    server.fault("GET", "/api/v1/streamed-over", HttpFaults::chunkedBody(limit + 1));
    server.answer("/api/v1/declared-over", 200, QByteArray(16, 'd'));
    // The body has 16 bytes, so declaring limit + 1 - 16 more gives a declared length of limit +
    // 1, the smallest that is too large.
    server.fault("GET", "/api/v1/declared-over", HttpFaults::declaredLengthAbove(limit + 1 - 16));
    server.answer("/api/v1/missing", 404, R"({"error":"NOT_FOUND"})");
    server.answer("/api/v1/expired", 401, R"({"error":"invalid_token"})");
    server.answer("/api/v1/moved", 200, "{}");
    // Points to "exact", which would answer 200, so a redirect that was followed could not end as
    // the expected 302.
    server.fault("GET", "/api/v1/moved", HttpFaults::redirect(hosted.apiBase().toLatin1() + "exact"));

    // An answer without a body is a success holding empty bytes, not a missing value.
    EXPECT_EQ(send({QStringLiteral("empty")}).value, QByteArray());
    EXPECT_EQ(send({QStringLiteral("exact")}).value, QByteArray(limit, 'e'));
    EXPECT_EQ(send({QStringLiteral("streamed-over")}).productError(), "The hosted API response exceeded its limit.");
    EXPECT_EQ(send({QStringLiteral("declared-over")}).productError(), "The hosted API returned an unexpected response.");
    struct Row {
        const char *name;
        int status;
        QString sentence;
    };
    const Row rows[] = {
        {"missing", 404, QStringLiteral("The hosted API request failed (HTTP 404).")},
        {"expired", 401, QStringLiteral("Your hosted session is unavailable. Sign in again.")},
        {"moved", 302, QStringLiteral("The hosted API request failed (HTTP 302).")},
    };
    for (const Row &row : rows) {
        const qsizetype before = server.requests().size();
        const std::optional<CloudHTTPFailure> failure = send({QString::fromLatin1(row.name)}).errorAs<CloudHTTPFailure>();
        ASSERT_TRUE(failure) << row.name;
        EXPECT_EQ(failure->status(), row.status) << row.name;
        EXPECT_EQ(failure->description(), row.sentence) << row.name;
        // Neither renewed, repeated nor followed.
        EXPECT_EQ(server.requests().size(), before + 1) << row.name;
    }
}

// Characters with a meaning in a URL are escaped, so an id cannot add a segment, a query or a
// fragment. "../paste-history" becomes "..%2Fpaste-history" and still addresses a recording.
TEST_F(HostedLibraryRequesterTest, EachIdentifierIsExactlyOnePathSegment)
{
    const QString uuid = QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff");
    struct Row {
        QString id;
        QByteArray path;
    };
    const Row rows[] = {
        {uuid, "/api/v1/recordings/" + uuid.toLatin1()},
        {QStringLiteral("a/b"), "/api/v1/recordings/a%2Fb"},
        {QStringLiteral("x?y"), "/api/v1/recordings/x%3Fy"},
        {QStringLiteral("x#y"), "/api/v1/recordings/x%23y"},
        {QStringLiteral("100%"), "/api/v1/recordings/100%25"},
        {QStringLiteral("é"), "/api/v1/recordings/%C3%A9"},
        {QStringLiteral("../paste-history"), "/api/v1/recordings/..%2Fpaste-history"},
    };
    for (const Row &row : rows) {
        // Stored under the unescaped id, so the title changes only if the server decodes the path
        // back to exactly this id.
        storeRecording(row.id);
        const CloudOutcome<QByteArray> outcome =
            send({QStringLiteral("recordings"), row.id}, "PATCH", QJsonObject{{QStringLiteral("title"), QStringLiteral("Renamed")}});
        EXPECT_TRUE(outcome.value) << row.path.toStdString();
        ASSERT_FALSE(hosted.recordings.titleWrites().isEmpty());
        EXPECT_EQ(hosted.recordings.titleWrites().last(), row.path);
        EXPECT_EQ(hosted.recordings.stored(row.id)->title, QStringLiteral("Renamed")) << row.path.toStdString();
    }

    // Escaping cannot help these three: an empty id leaves no segment, and "." and ".." are path
    // steps that URL handling may resolve away. They are refused before a credential is asked for
    // or anything is sent.
    for (const QString &refused : {QString(), QStringLiteral("."), QStringLiteral("..")}) {
        const qsizetype before = hosted.server().requests().size();
        const int asked = credentialRequests;
        EXPECT_EQ(send({QStringLiteral("recordings"), refused}, "DELETE").productError(), "The recording identifier is invalid.")
            << refused.toStdString();
        EXPECT_EQ(hosted.server().requests().size(), before) << refused.toStdString();
        EXPECT_EQ(credentialRequests, asked) << refused.toStdString();
    }
}

// A credential passed in bypasses the provider, hence the count of 0. An inactive driver ends the
// call as cancelled before it reaches either the provider or the network.
TEST_F(HostedLibraryRequesterTest, AGivenCredentialIsSentAsItIsAndAnInactiveDriverAsksForNone)
{
    hosted.server().answer("/api/v1/paste-history", 200, "{}");
    const QByteArray given = hosted.broker.grantAccessToken();
    const CloudOutcome<QByteArray> sent = cloudOutcomeOf(start(
        {QStringLiteral("paste-history")}, "GET", std::nullopt, {},
        HostedAccessCredential{.token = QString::fromLatin1(given), .expiresAt = {}, .wireProtocol = std::nullopt}));
    EXPECT_TRUE(sent.value);
    EXPECT_EQ(hosted.server().requests().last().headers.value("authorization"), "Bearer " + given);
    EXPECT_EQ(credentialRequests, 0);

    probe.isActive = false;
    const qsizetype before = hosted.server().requests().size();
    EXPECT_TRUE(send({QStringLiteral("paste-history")}).errorAs<CancellationError>());
    EXPECT_EQ(credentialRequests, 0);
    EXPECT_EQ(hosted.server().requests().size(), before);
}

// The request is held at its wait for a credential, interrupted there, and then given a valid
// credential. It must notice the change after the wait and send nothing.
TEST_F(HostedLibraryRequesterTest, ACancellationOrALifecycleMoveWhileWaitingEndsTheCallAsCancelled)
{
    hosted.server().answer("/api/v1/paste-history", 200, "{}");
    struct Row {
        const char *name;
        std::function<void(HostedLibraryRequesterProbe &, CancellationSource &)> interrupt;
    };
    const Row rows[] = {
        {"the caller cancels", [](HostedLibraryRequesterProbe &, CancellationSource &source) { source.cancel(); }},
        {"the lifecycle moves", [](HostedLibraryRequesterProbe &probe, CancellationSource &) { ++probe.counter; }},
        {"the driver stops", [](HostedLibraryRequesterProbe &probe, CancellationSource &) { probe.isActive = false; }},
    };
    for (const Row &row : rows) {
        // The last row leaves the driver stopped, so the flag is restored for each pass. The
        // counter needs no reset, as a request is ended by a move during its own life.
        probe.isActive = true;
        // A finished promise cannot be used again, so every row gets a new one.
        heldCredential = std::make_unique<QPromise<HostedAccessCredential>>();
        heldCredential->start();
        CancellationSource source;
        const SharedTask<QByteArray> task = start({QStringLiteral("paste-history")}, "GET", std::nullopt, {}, std::nullopt, source.token());
        // Lets the request get as far as waiting for the credential before the interruption comes.
        QCoreApplication::processEvents();
        row.interrupt(probe, source);
        heldCredential->addResult(
            HostedAccessCredential{.token = QString::fromLatin1(token), .expiresAt = {}, .wireProtocol = std::nullopt});
        heldCredential->finish();
        EXPECT_TRUE(cloudOutcomeOf(task).errorAs<CancellationError>()) << row.name;
        // The double is new for this test and nothing may be sent in any row, so the total stays 0
        // throughout.
        EXPECT_EQ(hosted.server().requests().size(), 0) << row.name;
    }
}

// Cancelled does not mean undone: the caller sees a cancellation, yet the service has stored the
// new title.
TEST_F(HostedLibraryRequesterTest, AnAnswerAfterTheLifecycleMovedIsDroppedThoughTheServiceActed)
{
    storeRecording(QStringLiteral("rec-1"));
    const auto gate = std::make_shared<HttpGate>();
    hosted.server().fault("PATCH", "/api/v1/recordings/rec-1", HttpFaults::stall(gate));
    const SharedTask<QByteArray> task =
        start({QStringLiteral("recordings"), QStringLiteral("rec-1")}, "PATCH", QJsonObject{{QStringLiteral("title"), QStringLiteral("New")}});
    // The request must have reached the server before the counter moves. Moved earlier, the call
    // would end without being sent and the title would stay as it was.
    ASSERT_TRUE(runUntil([&] { return hosted.server().stalled() == 1; }));
    ++probe.counter;
    gate->open();
    EXPECT_TRUE(cloudOutcomeOf(task).errorAs<CancellationError>());
    EXPECT_EQ(hosted.recordings.stored(QStringLiteral("rec-1"))->title, QStringLiteral("New"));
}

// A timeout is reported as a transfer error, which keeps it distinct from the cancellations above.
// The gate is never opened, so no answer can arrive first.
TEST_F(HostedLibraryRequesterTest, AStalledAnswerPastTheTimeLimitIsATransportFailure)
{
    const auto gate = std::make_shared<HttpGate>();
    hosted.server().answer("/api/v1/recordings", 200, "{}");
    hosted.server().fault("GET", "/api/v1/recordings", HttpFaults::stall(gate));
    const SharedTask<QByteArray> task = start({QStringLiteral("recordings")});
    ASSERT_TRUE(runUntil([&] { return hosted.server().stalled() == 1; }));
    // Moves the fake clock, so no real minute passes. The wait above makes sure the request is
    // already out when the time jumps.
    scheduler.advance(60s);
    const std::optional<HttpTransferError> timedOut = cloudOutcomeOf(task).errorAs<HttpTransferError>();
    ASSERT_TRUE(timedOut);
    EXPECT_EQ(timedOut->errorCase(), HttpTransferError::Case::timedOut);
}

} // namespace hosted_library_requester_test
