// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisPlatform/network/QtHostedSocket.h>

#include <QuorvantisFoundation/SharedTask.h>

#include <tests/doubles/http-stand-in/HttpStandIn.h>
#include <tests/support/EventLoop.h>
#include <tests/support/FakeScheduler.h>
#include <tests/support/TestCertificates.h>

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
    server.upgrade("/stream", [&](QTcpSocket *socket, const HttpStandIn::Request &) -> std::optional<HttpAnswer> {
        held.append(socket);
        return std::nullopt;
    });
    QtHostedSocket socket(scheduler, request());
    socket.resume();
    const SharedTask<void> sending(socket.send(HostedSocketMessage::text(QStringLiteral("hello"))));
    ASSERT_TRUE(runUntil([&] { return !held.isEmpty(); }));
    scheduler.advance(9999ms);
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
        return HttpAnswer::json(401, R"({"error":"invalid"})");
    });
    struct Case {
        const char *name;
        bool trusted;
    };
    for (const Case &entry : {Case{"an untrusted certificate", false}, Case{"a refused upgrade", true}}) {
        SCOPED_TRACE(entry.name);
        QtHostedSocket socket(scheduler, request(entry.trusted));
        socket.resume();
        const std::optional<HttpTransferError> failure = sendOutcome(socket);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->errorCase(), HttpTransferError::Case::network);
        EXPECT_FALSE(failure->description().contains(QLatin1String("127.0.0.1"))) << failure->description().toStdString();
        if (!entry.trusted) {
            EXPECT_EQ(failure->condition(), HttpTransferError::Condition::secureConnection);
        }
    }
}

} // namespace
