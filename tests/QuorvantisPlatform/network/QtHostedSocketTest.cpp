// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisPlatform/network/QtHostedSocket.h>

#include <QuorvantisFoundation/SharedTask.h>

#include <tests/doubles/http-stand-in/HttpStandIn.h>
#include <tests/support/EventLoop.h>
#include <tests/support/FakeScheduler.h>
#include <tests/support/TestCertificates.h>

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

class QtHostedSocketTest : public ::testing::Test {
protected:
    HostedSocketRequest request(bool trusted = true) const
    {
        HostedSocketRequest request;
        request.url = QUrl(server.url(QStringLiteral("/stream")).replace(QStringLiteral("https:"), QStringLiteral("wss:")));
        if (trusted)
            request.extraCertificateAuthorities = {TestCertificates::shared().authority};
        request.handshakeLimit = 10s;
        return request;
    }
    // How a send on `socket` ends: nothing when it succeeded.
    std::optional<HttpTransferError> sendOutcome(QtHostedSocket &socket)
    {
        const SharedTask<void> sending(socket.send(HostedSocketMessage::text(QStringLiteral("hello"))));
        // A function that returns a value cannot use the ASSERT macros, so a send that does not
        // finish is recorded here without leaving the function.
        EXPECT_TRUE(runUntil([&] { return sending.isFinished(); }));
        try {
            waitFor(sending.future());
            return std::nullopt;
        } catch (const HttpTransferError &error) {
            return error;
        }
    }

    FakeScheduler scheduler;
    HttpStandIn server{&TestCertificates::shared().serverConfiguration};
};

TEST_F(QtHostedSocketTest, AnUnansweredHandshakeEndsAtItsLimit)
{
    QList<QPointer<QTcpSocket>> held;
    // Returning no answer leaves the upgrade request pending. The list holds QPointers, which do
    // not own the sockets and turn null if one is deleted.
    server.upgrade("/stream", [&](QTcpSocket *socket, const HttpStandIn::Request &) -> std::optional<HttpAnswer> {
        held.append(socket);
        return std::nullopt;
    });
    QtHostedSocket socket(scheduler, request());
    socket.resume();
    const SharedTask<void> sending(socket.send(HostedSocketMessage::text(QStringLiteral("hello"))));
    // The clock is moved only after the server has seen the request, so the limit is tested on a
    // handshake that is truly waiting for its answer.
    ASSERT_TRUE(runUntil([&] { return !held.isEmpty(); }));
    scheduler.advance(9999ms);
    // The condition never holds, so this runs the event loop for 50 real milliseconds and gives a
    // limit that fired too early the chance to show. 9999 ms are just short of the 10 s limit, and
    // the 1 ms below completes it.
    runUntil([] { return false; }, 50ms);
    EXPECT_FALSE(sending.isFinished());
    scheduler.advance(1ms);
    ASSERT_TRUE(runUntil([&] { return sending.isFinished(); }));
    try {
        waitFor(sending.future());
        ADD_FAILURE() << "the send went through";
    } catch (const HttpTransferError &error) {
        EXPECT_EQ(error.errorCase(), HttpTransferError::Case::timedOut);
    }
}

TEST_F(QtHostedSocketTest, ConnectionsThatCannotBeMadeFailTheirSendsWithOurSentence)
{
    server.upgrade("/stream", [](QTcpSocket *, const HttpStandIn::Request &) -> std::optional<HttpAnswer> {
        return HttpAnswer::json(401, R"({"error":"invalid_token"})");
    });
    // A port that was free a moment ago, with nothing listening on it now.
    QTcpServer vacated;
    ASSERT_TRUE(vacated.listen(QHostAddress::LocalHost));
    const quint16 closedPort = vacated.serverPort();
    vacated.close();
    // A null description means the wording is not compared; the address must still stay out of it.
    struct Case {
        const char *name;
        HostedSocketRequest request;
        HttpTransferError::Case errorCase;
        const char *description;
    };
    HostedSocketRequest closed = request();
    closed.url.setPort(closedPort);
    const Case cases[] = {
        {"an untrusted certificate", request(false), HttpTransferError::Case::network,
         "A secure connection to the server could not be made."},
        {"a refused upgrade", request(), HttpTransferError::Case::upgradeRefused, "The server refused the connection."},
        // Qt tells this one as a refused connection too, before any byte went out.
        {"a refused connection", closed, HttpTransferError::Case::network, nullptr},
    };
    for (const Case &entry : cases) {
        SCOPED_TRACE(entry.name);
        QtHostedSocket socket(scheduler, entry.request);
        socket.resume();
        const std::optional<HttpTransferError> failure = sendOutcome(socket);
        // The optional has to hold an error before the lines below read it.
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->errorCase(), entry.errorCase);
        EXPECT_FALSE(failure->description().contains(QLatin1String("127.0.0.1"))) << failure->description().toStdString();
        if (entry.description) {
            EXPECT_EQ(failure->description().toStdString(), entry.description);
        }
    }
}

// The status is read from Qt's error text, the only place Qt tells it.
TEST_F(QtHostedSocketTest, ARefusedUpgradeTellsItsStatus)
{
    // The handler is installed once and reads this variable by reference, so setting it before
    // each connection chooses the status of the next refusal.
    int answered = 0;
    server.upgrade("/stream", [&answered](QTcpSocket *, const HttpStandIn::Request &) -> std::optional<HttpAnswer> {
        HttpAnswer answer = HttpAnswer::json(answered, R"({"error":"REFUSED"})");
        // The 302 comes with a target to go to, yet it must be reported as a refused upgrade with
        // status 302 like the others, not followed.
        if (answered == 302)
            answer.setHeader("Location", "/elsewhere");
        return answer;
    });
    for (const int status : {302, 401, 403, 426, 500, 503}) {
        SCOPED_TRACE(status);
        answered = status;
        QtHostedSocket socket(scheduler, request());
        socket.resume();
        const std::optional<HttpTransferError> failure = sendOutcome(socket);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->errorCase(), HttpTransferError::Case::upgradeRefused);
        EXPECT_EQ(failure->upgradeStatus(), status);
    }
}

} // namespace
