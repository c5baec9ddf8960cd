// SPDX-License-Identifier: GPL-3.0-or-later
#include "Exchange.h"

#include <tests/doubles/http-stand-in/AnswerStream.h>
#include <tests/doubles/http-stand-in/HttpStandIn.h>
#include <tests/support/EventLoop.h>
#include <tests/support/FakeScheduler.h>
#include <tests/support/TestCertificates.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>

using namespace std::chrono_literals;

namespace {

// What the client got, and what arrived through its body receiver.
struct Received {
    // Filled by finish(); the accessors below read from it, so they mean nothing for a request
    // still under way.
    Exchange exchange;
    QByteArray streamed;   // the first MiB of the body
    qint64 streamedBytes = 0;
    int pieces = 0;
    // Taken on the steady clock, so a change of the system time cannot distort the interval the
    // delayed row measures.
    std::chrono::steady_clock::time_point finished;

    const HttpReply &reply() const { return exchange.reply(); }
    QByteArray header(const QByteArray &name) const { return exchange.header(name); }
    bool brokeOff(HttpTransferError::Case errorCase) const { return exchange.brokeOff(errorCase); }
};

class HttpStandInFaultsTest : public ::testing::Test {
protected:
    // Only GET on this path has a route. The observer test relies on that: its POST to the same
    // path is answered with 404.
    HttpStandInFaultsTest()
    {
        server.route("GET", "/thing", [this](const HttpStandIn::Request &) {
            return HttpAnswer{200, {{"Content-Type", "application/octet-stream"}}, body};
        });
    }

    // The receiver writes through the reference to received, so that object has to stay alive
    // until the transfer has ended.
    SharedTask<HttpReply> start(bool streamed, Received &received)
    {
        // Replacing the client destroys the previous one first, so an earlier request should be
        // finished before the next one starts. The tests here call finish() between two starts.
        client.emplace(scheduler);
        HttpRequest request;
        request.url = QUrl(server.url(QStringLiteral("/thing")));
        request.extraCertificateAuthorities = {TestCertificates::shared().authority};
        if (streamed) {
            request.receiveBody = [&received](const HttpReplyHead &, QByteArrayView piece) {
                ++received.pieces;
                received.streamedBytes += piece.size();
                // Caps the copy, not the count: the piece that crosses 1 MiB is still kept whole,
                // and later ones add just to streamedBytes and pieces.
                if (received.streamed.size() < 1024 * 1024)
                    received.streamed += piece.toByteArray();
                return true;
            };
        }
        return SharedTask<HttpReply>(client->send(std::move(request)));
    }

    static void finish(SharedTask<HttpReply> &task, Received &received, std::chrono::milliseconds within)
    {
        // The time is stamped after the wait returns, so it can be later than the end of the
        // transfer but not earlier. That suits a check for a minimum duration.
        received.exchange = Exchange::of(task, within);
        received.finished = std::chrono::steady_clock::now();
    }

    // Declared ahead of the server because the route's handler reads it; the reverse order of
    // destruction keeps it alive for as long as the server.
    const QByteArray body = QByteArray(4000, 'b');
    HttpStandIn server{&TestCertificates::shared().serverConfiguration};
    FakeScheduler scheduler;
    // A client of its own for every request: a connection the last answer left behind is
    // never taken up by the next.
    std::optional<HttpClient> client{std::in_place, scheduler};
};

TEST_F(HttpStandInFaultsTest, EachFaultShapesTheAnswerAsScripted)
{
    const auto gate = std::make_shared<HttpGate>();
    const qint64 hundredMegabytes = 100LL * 1024 * 1024;
    // The last three fields are set by position: sticky, streamed, meanwhile. The stalled row has
    // to spell out both flags as false to reach its meanwhile step.
    struct Row {
        const char *name;
        HttpFault fault;
        std::function<void(const Received &)> expect;
        bool sticky = false;
        bool streamed = false;
        // Run while the request is out, before it is waited for to the end.
        std::function<void(const SharedTask<HttpReply> &)> meanwhile = {};
    };
    const Row rows[] = {
        {"flat error body", HttpFaults::errorStatus(400, "invalid_grant", HttpFault::ErrorShape::flat),
         [](const Received &received) {
             EXPECT_EQ(received.reply().status, 400);
             EXPECT_EQ(received.reply().body, R"({"error":"invalid_grant"})");
         }},
        {"nested error body", HttpFaults::errorStatus(401, "TOKEN_EXPIRED", HttpFault::ErrorShape::nested),
         [](const Received &received) {
             EXPECT_EQ(received.reply().status, 401);
             EXPECT_EQ(received.reply().body, R"({"error":{"code":"TOKEN_EXPIRED"}})");
         }},
        {"redirect", HttpFaults::redirect("https://127.0.0.1:1/elsewhere"),
         [](const Received &received) {
             EXPECT_EQ(received.reply().status, 302);
             EXPECT_EQ(received.header("Location"), "https://127.0.0.1:1/elsewhere");
         }},
        {"cookie", HttpFaults::setCookie("session=secret; Path=/"),
         [this](const Received &received) {
             EXPECT_EQ(received.header("Set-Cookie"), "session=secret; Path=/");
             EXPECT_EQ(received.reply().body, body);
         }},
        {"no content", HttpFaults::noContent(),
         [](const Received &received) {
             EXPECT_EQ(received.reply().status, 204);
             EXPECT_TRUE(received.reply().body.isEmpty());
         }},
        {"wrong content type", HttpFaults::contentType("text/html"),
         [](const Received &received) { EXPECT_EQ(received.header("Content-Type"), "text/html"); }},
        {"gzip that is not", HttpFaults::falseGzip(),
         [this](const Received &received) {
             EXPECT_EQ(received.header("Content-Encoding"), "gzip");
             // The false header must not change the content: the plain 4000 bytes are expected
             // back as they were sent.
             EXPECT_EQ(received.reply().body, body);
         }},
        // Sticky: the client sends a request again once when its connection closed before any answer.
        {"dropped before the status line", HttpFaults::drop(HttpFault::Drop::beforeStatus),
         [](const Received &received) { EXPECT_TRUE(received.brokeOff(HttpTransferError::Case::network)); }, true},
        {"dropped after the headers", HttpFaults::drop(HttpFault::Drop::afterHeaders),
         [](const Received &received) { EXPECT_TRUE(received.brokeOff(HttpTransferError::Case::network)); }},
        {"dropped in the body", HttpFaults::drop(HttpFault::Drop::midBody),
         [](const Received &received) {
             EXPECT_TRUE(received.brokeOff(HttpTransferError::Case::network));
             // Counts what came through the receiver before the connection broke. The test asks
             // just that the body was cut short, not where.
             EXPECT_LT(received.streamedBytes, 4000);
         }, false, true},
        {"delayed", HttpFaults::delay(300ms),
         [this](const Received &received) {
             EXPECT_EQ(received.reply().body, body);
             // Measures from the request's arrival at the server to the end of the wait in
             // finish(). The last record belongs to this row, since rows run one after another.
             // There is no upper bound, as a busy machine may take longer.
             EXPECT_GE(received.finished - server.requests().last().arrival, 300ms);
         }},
        {"trickled", HttpFaults::trickle(1000, 30ms),
         [this](const Received &received) {
             EXPECT_EQ(received.reply().status, 200);
             EXPECT_EQ(received.streamed, body);
             // Four steps of 1000 bytes make up the body, but neighbouring steps may be read
             // together. Two pieces are enough to show that it did not come all at once.
             EXPECT_GE(received.pieces, 2);
         }, false, true},
        {"stalled until the gate opens", HttpFaults::stall(gate),
         [this](const Received &received) { EXPECT_EQ(received.reply().body, body); }, false, false,
         [this, gate](const SharedTask<HttpReply> &task) {
             // The request has to be held by the server before the gate opens, or the row would
             // pass without any stall. The assertion leaves just this lambda when it fails; the
             // loop still goes on to finish().
             ASSERT_TRUE(runUntil([&] { return server.stalled() == 1; }));
             EXPECT_FALSE(task.isFinished());
             gate->open();
             EXPECT_EQ(server.stalled(), 0);
         }},
        {"declared length above the body", HttpFaults::declaredLengthAbove(10),
         [](const Received &received) { EXPECT_TRUE(received.brokeOff(HttpTransferError::Case::network)); }},
        {"body longer than declared", HttpFaults::bodyLongerThanDeclared(10),
         [this](const Received &received) { EXPECT_EQ(received.reply().body, body.left(body.size() - 10)); }},
        {"100 MB chunked body made while sent", HttpFaults::chunkedBody(hundredMegabytes),
         [this, hundredMegabytes](const Received &received) {
             EXPECT_EQ(received.reply().status, 200);
             EXPECT_EQ(received.streamedBytes, hundredMegabytes);
             EXPECT_GT(server.generatedBytesHeldPeak(), 0);
             // Together with the check above, this shows that the 104,857,600 bytes were made
             // piece by piece while being sent and not built up in memory first.
             EXPECT_LE(server.generatedBytesHeldPeak(), AnswerStream::pieceBytes);
         }, false, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Removes the rule of the row before, so that the one added next is the only fault in
        // force.
        server.clearFaults();
        server.fault("GET", "/thing", row.fault, HttpStandIn::FaultMatch{0, row.sticky});
        Received received;
        SharedTask<HttpReply> task = start(row.streamed, received);
        if (row.meanwhile)
            row.meanwhile(task);
        // The limit is shared by all rows and has to leave time for the 100 MB transfer; the small
        // answers need far less.
        finish(task, received, 60s);
        row.expect(received);
    }
}

TEST_F(HttpStandInFaultsTest, AFaultRuleFiresOnItsNthMatchOnlyUnlessSticky)
{
    // Matches are counted over the requests of this test: this rule takes the second one and is
    // then spent, while the next rule starts at the fourth and stays.
    server.fault("GET", "/thing", HttpFaults::noContent(), HttpStandIn::FaultMatch{2, false});
    server.fault("GET", "/thing", HttpFaults::errorStatus(503, "busy", HttpFault::ErrorShape::flat),
                 HttpStandIn::FaultMatch{4, true});
    QList<int> statuses;
    for (int round = 0; round < 5; ++round) {
        Received received;
        SharedTask<HttpReply> task = start(false, received);
        finish(task, received, 10s);
        // A round that ended in a transfer error throws here, so the list holds nothing but
        // statuses that were really received.
        statuses.append(received.reply().status);
    }
    // Rounds 1 and 3 get the plain route. The 503 begins at round 4, which shows that a request
    // answered by one rule still counts as a match for the other.
    EXPECT_EQ(statuses, (QList<int>{200, 204, 200, 503, 503}));
}

TEST_F(HttpStandInFaultsTest, TheObserverSeesARequestBeforeItIsAnsweredAndTheRecordKeepsTheTargetAsSent)
{
    QStringList events;
    // Both observers append to the same list, so its order shows which ran first. They hold it by
    // reference, and the one request sent here ends inside this test.
    server.observe([&](const HttpStandIn::Request &request) {
        events.append(QStringLiteral("arrived ") + QString::fromLatin1(request.target));
    });
    server.observeAnswers([&](const HttpStandIn::Request &, int status) {
        events.append(QStringLiteral("answered %1").arg(status));
    });
    HttpRequest request;
    // Built from the encoded form so that %2F and %20 go out as written. The repeated b and the
    // unsorted names would reveal a query that was reordered or merged on the way.
    request.url = QUrl::fromEncoded(server.url(QStringLiteral("/thing?b=2%2F3&a=%20x&b=4")).toLatin1());
    request.method = "POST";
    request.body = "payload";
    request.extraCertificateAuthorities = {TestCertificates::shared().authority};
    // Sent directly because start() has no way to set a method, a body or another target. It uses
    // the client the fixture was built with.
    SharedTask<HttpReply> task(client->send(std::move(request)));
    EXPECT_EQ(Exchange::of(task).status(), 404);

    EXPECT_EQ(events, (QStringList{QStringLiteral("arrived /thing?b=2%2F3&a=%20x&b=4"), QStringLiteral("answered 404")}));
    ASSERT_EQ(server.count("POST", "/thing"), 1);
    const HttpStandIn::Request recorded = server.find("POST", "/thing").first();
    EXPECT_EQ(recorded.path, "/thing");
    // The record keeps the query in two forms: the target as sent, and these decoded pairs, where
    // 2%2F3 becomes 2/3 and %20x becomes a space and x. Order and duplicates are kept.
    EXPECT_EQ(recorded.query, (QList<std::pair<QString, QString>>{
                                  {QStringLiteral("b"), QStringLiteral("2/3")},
                                  {QStringLiteral("a"), QStringLiteral(" x")},
                                  {QStringLiteral("b"), QStringLiteral("4")}}));
    // With b given twice, the first value is returned and the later 4 is not.
    EXPECT_EQ(recorded.queryValue(QStringLiteral("b")), QStringLiteral("2/3"));
    EXPECT_EQ(recorded.body, "payload");
    EXPECT_TRUE(recorded.tls);
    // Counting goes by method as well as path, so the POST does not show up as a GET.
    EXPECT_EQ(server.count("GET", "/thing"), 0);
}

TEST_F(HttpStandInFaultsTest, AStoppedServerRefusesConnectionsUntilItListensAgainOnItsPort)
{
    const QString address = server.url(QStringLiteral("/thing"));
    server.stopListening();
    EXPECT_FALSE(server.isListening());
    // The address has to keep its port while the server is down, because start() asks for it again
    // below and must reach the same place.
    EXPECT_EQ(server.url(QStringLiteral("/thing")), address);
    Received refused;
    SharedTask<HttpReply> refusedTask = start(false, refused);
    finish(refusedTask, refused, 10s);
    // Has to be an assertion that stops the test: the next check takes the error out of the
    // variant, which throws if a reply is there.
    ASSERT_TRUE(refused.brokeOff(HttpTransferError::Case::network));
    // The case alone would also fit a connection lost midway; the condition narrows it to one that
    // was never made.
    EXPECT_EQ(std::get<HttpTransferError>(refused.exchange.outcome).condition(),
              HttpTransferError::Condition::cannotConnect);
    EXPECT_EQ(server.requests().size(), 0);

    // Stops the test if the server cannot listen again, since the request that follows could not
    // be answered.
    ASSERT_TRUE(server.resumeListening());
    Received answered;
    SharedTask<HttpReply> answeredTask = start(false, answered);
    finish(answeredTask, answered, 10s);
    EXPECT_EQ(answered.reply().status, 200);
}

} // namespace
