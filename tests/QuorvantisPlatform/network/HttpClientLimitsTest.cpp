// SPDX-License-Identifier: GPL-3.0-or-later
// What stops a request before its reply is complete: the two time limits on the scheduler, the
// size cap, and the cancellation of one request or of the whole client.
#include <QuorvantisPlatform/network/HttpClient.h>
#include <QuorvantisPlatform/network/HttpTransferError.h>

#include <QuorvantisFoundation/SharedTask.h>

#include <tests/doubles/http-stand-in/HttpStandIn.h>
#include <tests/support/EventLoop.h>
#include <tests/support/FakeScheduler.h>

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <exception>
#include <optional>

using namespace std::chrono_literals;

namespace {

class HttpClientLimitsTest : public ::testing::Test {
protected:
    HttpRequest request(const QByteArray &path)
    {
        HttpRequest request;
        request.url = QUrl(server.url(QString::fromLatin1(path)));
        request.timeout = 45s;
        request.idleTimeout = 20s;
        return request;
    }

    // Runs the event loop until `task` is done; the error it ended in, if any.
    static std::exception_ptr errorOf(const SharedTask<HttpReply> &task)
    {
        if (!runUntil([&] { return task.isFinished(); }))
            throw std::runtime_error("the request did not finish");
        try {
            waitFor(task.future());
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }

    static std::optional<HttpTransferError::Case> transferCaseOf(const SharedTask<HttpReply> &task)
    {
        try {
            if (const std::exception_ptr error = errorOf(task))
                std::rethrow_exception(error);
        } catch (const HttpTransferError &error) {
            return error.errorCase();
        }
        return std::nullopt;
    }

    static bool endsInCancellation(const SharedTask<HttpReply> &task)
    {
        try {
            if (const std::exception_ptr error = errorOf(task))
                std::rethrow_exception(error);
        } catch (const CancellationError &) {
            return true;
        } catch (...) {
        }
        return false;
    }

    // Moves virtual time on and gives a stop the limit queued its turn.
    void advance(std::chrono::nanoseconds duration)
    {
        scheduler.advance(duration);
        QCoreApplication::processEvents();
    }

    FakeScheduler scheduler;
    HttpStandIn server;
    HttpClient client{scheduler};
};

TEST_F(HttpClientLimitsTest, AnAnswerThatNeverComesEndsAtTheIdleLimitAsATimeOut)
{
    server.neverAnswer("/silent");
    SharedTask<HttpReply> task(client.send(request("/silent")));
    ASSERT_TRUE(runUntil([&] { return server.requests().size() == 1; }));
    advance(19s);
    EXPECT_FALSE(task.isFinished());
    advance(1s);
    EXPECT_EQ(transferCaseOf(task), HttpTransferError::Case::timedOut);
}

TEST_F(HttpClientLimitsTest, ABodyThatStallsEndsAtTheIdleLimit)
{
    server.answerRaw("/stalls", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly a part", true);
    HttpRequest stalling = request("/stalls");
    bool arrived = false;
    stalling.receiveBody = [&](const HttpReplyHead &, QByteArrayView) { return arrived = true; };
    SharedTask<HttpReply> task(client.send(std::move(stalling)));
    ASSERT_TRUE(runUntil([&] { return arrived; }));
    advance(19s);
    EXPECT_FALSE(task.isFinished());
    advance(1s);
    EXPECT_EQ(transferCaseOf(task), HttpTransferError::Case::timedOut);
}

TEST_F(HttpClientLimitsTest, ABodyThatKeepsMovingStillEndsAtTheWholeRequestLimit)
{
    server.answer("/trickles", 200, QByteArray(100000, 'x'));
    server.fault("GET", "/trickles", HttpFaults::trickle(1, 5ms));
    HttpRequest trickling = request("/trickles");
    qint64 received = 0;
    trickling.receiveBody = [&](const HttpReplyHead &, QByteArrayView piece) {
        received += piece.size();
        return true;
    };
    SharedTask<HttpReply> task(client.send(std::move(trickling)));
    // Each 10 s step waits for a new piece first, so the idle limit never passes.
    for (int step = 0; step < 4; ++step) {
        const qint64 before = received;
        ASSERT_TRUE(runUntil([&] { return received > before; })) << step;
        advance(10s);
        EXPECT_FALSE(task.isFinished()) << step;
    }
    advance(5s);
    EXPECT_EQ(transferCaseOf(task), HttpTransferError::Case::timedOut);
}

TEST_F(HttpClientLimitsTest, ADeclaredLengthAboveTheCapIsRefusedBeforeAnyBodyByteWhenAsked)
{
    const qint64 cap = 1000;
    server.answer("/exact", 200, QByteArray(cap, 'e'));
    server.answer("/over", 200, QByteArray(cap + 1, 'o'));
    // In pieces, so that without the refusal the first ones are usually read and handed on.
    server.fault("GET", "/over", HttpFaults::trickle(100, 1ms), {.sticky = true});
    // Without the refusal, whether pieces are handed on before the cap is passed depends on how
    // the body happens to arrive (a busy machine reads it in one piece), so that row leaves it open.
    struct Row {
        const char *path;
        bool refusesDeclaredOversize;
        std::optional<HttpTransferError::Case> expected;
        std::optional<bool> bodyRead;
    };
    for (const Row &row : {Row{"/over", true, HttpTransferError::Case::declaredOversized, false},
                           Row{"/over", false, HttpTransferError::Case::oversized, std::nullopt},
                           Row{"/exact", true, std::nullopt, true}}) {
        HttpRequest capped = request(row.path);
        capped.maximumReplyBytes = cap;
        capped.refusesDeclaredOversize = row.refusesDeclaredOversize;
        qint64 handed = 0;
        capped.receiveBody = [&](const HttpReplyHead &, QByteArrayView piece) {
            handed += piece.size();
            return true;
        };
        SharedTask<HttpReply> task(client.send(std::move(capped)));
        EXPECT_EQ(transferCaseOf(task), row.expected) << row.path << row.refusesDeclaredOversize;
        if (row.bodyRead) {
            EXPECT_EQ(handed > 0, *row.bodyRead) << row.path << row.refusesDeclaredOversize;
        }
        EXPECT_LE(handed, cap);
    }
}

TEST_F(HttpClientLimitsTest, ACappedReplyIsReadThroughABoundedBuffer)
{
    server.answer("/large", 200, QByteArray(8 * 1024 * 1024, 'l'));
    server.answer("/endless", 200, {});
    server.fault("GET", "/endless", HttpFaults::chunkedBody(8 * 1024 * 1024));
    for (const char *path : {"/large", "/endless"}) {
        HttpRequest capped = request(path);
        capped.maximumReplyBytes = 4 * 1024 * 1024;
        qsizetype largestPiece = 0;
        capped.receiveBody = [&](const HttpReplyHead &, QByteArrayView piece) {
            largestPiece = std::max(largestPiece, piece.size());
            return true;
        };
        SharedTask<HttpReply> task(client.send(std::move(capped)));
        EXPECT_EQ(transferCaseOf(task), HttpTransferError::Case::oversized) << path;
        EXPECT_GT(largestPiece, 0) << path;
        EXPECT_LE(largestPiece, 64 * 1024) << path;
    }
}

// A cap far below the read buffer: the reply ends at the first byte past it, and a body of exactly
// the cap, its length undeclared, is whole.
TEST_F(HttpClientLimitsTest, ASmallCapEndsTheReplyAtTheFirstByteBeyondIt)
{
    const qint64 cap = 1000;
    struct Row {
        const char *path;
        qint64 bodyBytes;
        bool oversized;
    };
    for (const Row &row : {Row{"/exact", cap, false}, Row{"/over", cap + 1, true}, Row{"/far-over", 4'000'000, true}}) {
        server.answer(row.path, 200, {});
        server.fault("GET", row.path, HttpFaults::chunkedBody(row.bodyBytes));
        HttpRequest capped = request(row.path);
        capped.maximumReplyBytes = cap;
        SharedTask<HttpReply> task(client.send(std::move(capped)));
        if (row.oversized) {
            EXPECT_EQ(transferCaseOf(task), HttpTransferError::Case::oversized) << row.path;
        } else {
            ASSERT_EQ(errorOf(task), nullptr) << row.path;
            EXPECT_EQ(waitFor(task.future()).body.size(), cap) << row.path;
        }
    }
}

// A server offers a client six connections at most; a stopped reply must not keep one.
TEST_F(HttpClientLimitsTest, RepliesStoppedAtTheCapLeaveTheClientUsable)
{
    server.answer("/endless", 200, {});
    server.fault("GET", "/endless", HttpFaults::chunkedBody(100'000'000), {.sticky = true});
    server.answer("/small", 200, "{}");
    for (int round = 0; round < 8; ++round) {
        HttpRequest capped = request("/endless");
        capped.maximumReplyBytes = 65536;
        SharedTask<HttpReply> task(client.send(std::move(capped)));
        ASSERT_EQ(transferCaseOf(task), HttpTransferError::Case::oversized) << round;
    }
    SharedTask<HttpReply> task(client.send(request("/small")));
    EXPECT_EQ(errorOf(task), nullptr);
}

TEST_F(HttpClientLimitsTest, ARequestsOwnTokenStopsItAloneAndCancellingTheClientStopsAll)
{
    // The cancelled requests stall mid-body, so that none of them can end on its own first however
    // slowly this machine runs; the other one trickles its whole body.
    server.answerRaw("/held", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly a part", true);
    const QByteArray body(40000, 'b');
    server.answer("/body", 200, body);
    server.fault("GET", "/body", HttpFaults::trickle(2000, 10ms), {.sticky = true});
    int midBody = 0;
    const auto heldRequest = [&] {
        HttpRequest held = request("/held");
        held.receiveBody = [&](const HttpReplyHead &, QByteArrayView) {
            ++midBody;
            return true;
        };
        return held;
    };
    CancellationSource caller;
    HttpRequest cancelled = heldRequest();
    cancelled.cancellation = caller.token();
    SharedTask<HttpReply> stopped(client.send(std::move(cancelled)));
    SharedTask<HttpReply> other(client.send(request("/body")));
    ASSERT_TRUE(runUntil([&] { return midBody == 1; }));
    caller.cancel();
    EXPECT_TRUE(endsInCancellation(stopped));
    EXPECT_EQ(errorOf(other), nullptr);
    EXPECT_EQ(waitFor(other.future()).body, body);

    SharedTask<HttpReply> first(client.send(heldRequest()));
    SharedTask<HttpReply> second(client.send(heldRequest()));
    ASSERT_TRUE(runUntil([&] { return midBody == 3; }));
    client.cancel();
    EXPECT_TRUE(endsInCancellation(first));
    EXPECT_TRUE(endsInCancellation(second));
}

} // namespace
