// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisPlatform/network/HttpClient.h>
#include <QuorvantisPlatform/network/HttpTransferError.h>

#include <QuorvantisFoundation/SharedTask.h>

#include <tests/doubles/http-stand-in/AnswerStream.h>
#include <tests/doubles/http-stand-in/HttpStandIn.h>
#include <tests/support/EventLoop.h>
#include <tests/support/FakeScheduler.h>
#include <tests/support/TestCertificates.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <variant>

using namespace std::chrono_literals;

namespace {

// What the client got: a reply or the transfer error, and what arrived through its body receiver.
struct Received {
    // Holds a default-constructed reply until finish() stores the real outcome, so it says nothing
    // about the transfer before that.
    std::variant<HttpReply, HttpTransferError> outcome;
    QByteArray streamed;   // the first MiB of the body
    qint64 streamedBytes = 0;
    int pieces = 0;

    // Throws when the transfer failed, so a row that expected a reply ends the test with the
    // error's own text and no field of a missing reply is read.
    const HttpReply &reply() const
    {
        const auto *reply = std::get_if<HttpReply>(&outcome);
        if (!reply)
            throw std::runtime_error("no reply: " + std::string(std::get<HttpTransferError>(outcome).what()));
        return *reply;
    }
    // Field names compare without regard to case, as HTTP requires, and the first match wins. An
    // absent header gives an empty array; a failed transfer throws through reply().
    QByteArray header(const QByteArray &name) const
    {
        for (const auto &[field, value] : reply().headers) {
            if (field.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        }
        return {};
    }
    // A reply, or an error of another case, gives false and does not throw, so this can be used
    // where a failure is the expected result.
    bool brokeOff(HttpTransferError::Case errorCase) const
    {
        const auto *error = std::get_if<HttpTransferError>(&outcome);
        return error && error->errorCase() == errorCase;
    }
};

class HttpStandInFaultsTest : public ::testing::Test {
protected:
    // The handler reads the body member when a request comes in. Only GET on this path is routed,
    // and a fault then alters what the route would have answered.
    HttpStandInFaultsTest()
    {
        server.route("GET", "/thing", [this](const HttpStandIn::Request &) {
            return HttpAnswer{200, {{"Content-Type", "application/octet-stream"}}, body};
        });
    }

    // The body receiver keeps a reference to received, so the caller's object has to outlive the
    // transfer.
    SharedTask<HttpReply> start(bool streamed, std::chrono::milliseconds idleTimeout, Received &received)
    {
        HttpRequest request;
        request.url = QUrl(server.url(QStringLiteral("/thing")));
        // The server presents a test certificate, so the request has to name the authority behind
        // it for the TLS connection to be accepted.
        request.extraCertificateAuthorities = {TestCertificates::shared().authority};
        request.idleTimeout = idleTimeout;
        if (streamed) {
            request.receiveBody = [&received](const HttpReplyHead &, QByteArrayView piece) {
                ++received.pieces;
                received.streamedBytes += piece.size();
                // The size is checked before the append, so the last piece kept may carry the copy
                // past 1 MiB. streamedBytes goes on counting after the copy stops, which lets a
                // 100 MB body be measured without being stored.
                if (received.streamed.size() < 1024 * 1024)
                    received.streamed += piece.toByteArray();
                return true;
            };
        }
        return SharedTask<HttpReply>(client.send(std::move(request)));
    }

    // Runs the event loop until the task ends, then turns its result or its HttpTransferError into
    // the outcome. Running out of time throws, and an exception of another type passes through, so
    // neither is mistaken for a transfer error.
    static void finish(SharedTask<HttpReply> &task, Received &received, std::chrono::milliseconds within)
    {
        if (!runUntil([&] { return task.isFinished(); }, within))
            throw std::runtime_error("the request did not finish");
        try {
            received.outcome = waitFor(task.future());
        } catch (const HttpTransferError &error) {
            received.outcome = error;
        }
    }

    // Members are destroyed in reverse order: the client goes before the scheduler it was built
    // on, and the server before the body its route reads.
    const QByteArray body = QByteArray(4000, 'b');
    HttpStandIn server{&TestCertificates::shared().serverConfiguration};
    FakeScheduler scheduler;
    HttpClient client{scheduler};
};

TEST_F(HttpStandInFaultsTest, EachFaultShapesTheAnswerAsScripted)
{
    // Shared by the stall fault, which holds the answer, and the row's meanwhile step, which opens
    // it.
    const auto gate = std::make_shared<HttpGate>();
    const qint64 hundredMegabytes = 100LL * 1024 * 1024;
    // Rows are filled by position, so the order of the fields matters. A row ending in "false,
    // true" is not sticky but streamed; one ending in "false, false, 100ms" changes just the idle
    // limit.
    struct Row {
        const char *name;
        HttpFault fault;
        std::function<void(const Received &)> expect;
        bool sticky = false;
        bool streamed = false;
        // The delayed row lowers this to 100 ms so that its 600 ms delay runs past it. The 30 ms
        // steps of the trickled row stay far below the default.
        std::chrono::milliseconds idleTimeout = 10s;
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
             // The header claims gzip over plain bytes, and the client is expected to hand those
             // bytes on unchanged.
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
             // Streaming shows how much arrived before the break, which a failed outcome does not
             // carry. Zero bytes would pass as well; the whole body would not.
             EXPECT_LT(received.streamedBytes, 4000);
         }, false, true},
        {"delayed past the idle limit", HttpFaults::delay(600ms),
         [](const Received &received) { EXPECT_TRUE(received.brokeOff(HttpTransferError::Case::timedOut)); },
         false, false, 100ms},
        {"trickled", HttpFaults::trickle(1000, 30ms),
         [this](const Received &received) {
             EXPECT_EQ(received.reply().status, 200);
             EXPECT_EQ(received.streamed, body);
             // At 1000 bytes a step the 4000-byte body takes four steps. Asking for three accepts
             // two of them being read as one piece.
             EXPECT_GE(received.pieces, 3);
         }, false, true},
        {"stalled until the gate opens", HttpFaults::stall(gate),
         [this](const Received &received) { EXPECT_EQ(received.reply().body, body); }, false, false, 10s,
         [this, gate](const SharedTask<HttpReply> &task) {
             // Waits until the server really holds the request; otherwise the unfinished task
             // checked next would prove nothing about the stall.
             ASSERT_TRUE(runUntil([&] { return server.stalled() == 1; }));
             EXPECT_FALSE(task.isFinished());
             gate->open();
             // Checked without another turn of the event loop, so open() itself has to release the
             // held answer.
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
             // A peak above zero shows that the body was generated during sending; the upper bound
             // shows that no more than one piece was held at a time.
             EXPECT_GT(server.generatedBytesHeldPeak(), 0);
             EXPECT_LE(server.generatedBytesHeldPeak(), AnswerStream::pieceBytes);
         }, false, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The rows share one server, so the previous row's rule has to go first. A sticky one
        // would otherwise still apply here.
        server.clearFaults();
        server.fault("GET", "/thing", row.fault, HttpStandIn::FaultMatch{0, row.sticky});
        // Fresh for each row so the counters start at zero, and declared before the task so that
        // it is destroyed after it.
        Received received;
        SharedTask<HttpReply> task = start(row.streamed, row.idleTimeout, received);
        // Has to come before finish(): the stalled answer is not released until this step opens
        // the gate.
        if (row.meanwhile)
            row.meanwhile(task);
        finish(task, received, 60s);
        row.expect(received);
    }
}

TEST_F(HttpStandInFaultsTest, AFaultRuleFiresOnItsNthMatchOnlyUnlessSticky)
{
    // Both rules watch the same requests: the first is for the second match alone, the other for
    // the fourth and those after it.
    server.fault("GET", "/thing", HttpFaults::noContent(), HttpStandIn::FaultMatch{2, false});
    server.fault("GET", "/thing", HttpFaults::errorStatus(503, "busy", HttpFault::ErrorShape::flat),
                 HttpStandIn::FaultMatch{4, true});
    QList<int> statuses;
    for (int round = 0; round < 5; ++round) {
        Received received;
        SharedTask<HttpReply> task = start(false, 10s, received);
        finish(task, received, 10s);
        statuses.append(received.reply().status);
    }
    // Round 2 counts for the second rule too, although the first one answered it. If it did not,
    // the fourth match would be round 5 and the list would read 200, 204, 200, 200, 503.
    EXPECT_EQ(statuses, (QList<int>{200, 204, 200, 503, 503}));
}

} // namespace
