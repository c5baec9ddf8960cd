// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisPlatform/network/HttpClient.h>
#include <QuorvantisPlatform/network/HttpTransferError.h>

#include <QuorvantisFoundation/SharedTask.h>

#include <tests/doubles/http-stand-in/HttpStandIn.h>
#include <tests/support/EventLoop.h>
#include <tests/support/FakeScheduler.h>
#include <tests/support/TestCertificates.h>

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <memory>
#include <variant>

namespace {

// Puts an HttpClient through real local connections to an HttpStandIn server and checks what
// callers get back: a reply, or an HttpTransferError with its case and condition. A test scripts
// the server's answer for a path first, then builds a request with get and passes it to the
// fixture's send, which folds both endings into one variant. What the server counted and recorded
// then shows what really went over the wire, including that nothing did. The last test does
// without the fixture because it has to destroy the client itself while a transfer is ending.
HttpRequest get(const QString &url, bool loopbackOnly = false)
{
    HttpRequest request;
    request.url = QUrl(url);
    request.loopbackOnly = loopbackOnly;
    return request;
}

class HttpClientTest : public ::testing::Test {
protected:
    // The reply to `request`, or the transfer error it ended in.
    std::variant<HttpReply, HttpTransferError> send(HttpRequest request)
    {
        // The call to the client stands outside the try block below, so a refusal has to arrive
        // through the task. An HttpTransferError thrown by the call itself would escape and fail
        // the test.
        SharedTask<HttpReply> task(client.send(std::move(request)));
        // A transfer that never ends is thrown as a runtime_error outside the try block, so no
        // test can mistake a hang for one of the transfer errors it expects.
        if (!runUntil([&] { return task.isFinished(); }))
            throw std::runtime_error("the request did not finish");
        // Other exception types pass through and fail the test instead of being turned into an
        // outcome.
        try {
            return waitFor(task.future());
        } catch (const HttpTransferError &error) {
            return error;
        }
    }

    // The client is built from the scheduler, so the scheduler has to be declared above it.
    // Members are destroyed in reverse order, which also takes the client down before the server
    // it talks to.
    FakeScheduler scheduler;
    HttpStandIn server;
    HttpClient client{scheduler};
};

TEST_F(HttpClientTest, LoopbackOnlyRequestsRefuseEveryOtherHostBeforeConnecting)
{
    const QString port = QString::number(QUrl(server.url()).port());
    for (const QString &url : {QStringLiteral("http://localhost:") + port + QStringLiteral("/"),
                               QStringLiteral("http://127.0.0.2:") + port + QStringLiteral("/"),
                               QStringLiteral("http://192.0.2.1/")}) {
        const auto outcome = send(get(url, true));
        const auto *error = std::get_if<HttpTransferError>(&outcome);
        ASSERT_NE(error, nullptr) << url.toStdString();
        EXPECT_EQ(error->errorCase(), HttpTransferError::Case::notLoopback);
    }
    // Connections are counted rather than requests, so one that was opened and dropped before any
    // request was written would still show here.
    EXPECT_EQ(server.connections(), 0);

    // The accepted case is the counterpart to the loop. Without it, a client that refused every
    // loopbackOnly request would pass.
    server.answer("/ok", 200, "{}");
    const auto outcome = send(get(server.url(QStringLiteral("/ok")), true));
    ASSERT_TRUE(std::holds_alternative<HttpReply>(outcome));
    EXPECT_EQ(std::get<HttpReply>(outcome).status, 200);
    EXPECT_EQ(std::get<HttpReply>(outcome).body, "{}");
}

TEST_F(HttpClientTest, CookiesAreNeitherKeptNorSent)
{
    // Path=/ makes the cookie valid for /next as well, so a client that kept cookies would have to
    // send it with the second request.
    server.answer("/set", 200, "{}", {{"Set-Cookie", "session=secret; Path=/"}});
    server.answer("/next", 200, "{}");
    send(get(server.url(QStringLiteral("/set"))));
    send(get(server.url(QStringLiteral("/next"))));
    // The size is asserted first because the next line indexes the second request. Header names
    // are looked up in lower case, as the upload test does with content-length.
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_FALSE(server.requests()[1].headers.contains("cookie"));
}

TEST_F(HttpClientTest, AClosedClientSendsNothing)
{
    client.close();
    // No answer is scripted for /ok. That does not matter, because a closed client must fail the
    // request before it opens a connection.
    const auto outcome = send(get(server.url(QStringLiteral("/ok"))));
    const auto *error = std::get_if<HttpTransferError>(&outcome);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->errorCase(), HttpTransferError::Case::closed);
    EXPECT_EQ(server.connections(), 0);
}

// Collected or handed to a receiver, of any status: the connection was lost.
TEST_F(HttpClientTest, AReplyCutOffBeforeItsLengthIsAnErrorNotAReply)
{
    // The header announces 100 bytes, but 9 follow here and 8 in the refusal below before the
    // connection closes. Both must end as a lost connection, so the 404 must not be handed over as
    // a reply with a truncated body.
    server.answerRaw("/cut", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\nonly part");
    server.answerRaw("/cut-refusal", "HTTP/1.1 404 Not Found\r\nContent-Length: 100\r\nConnection: close\r\n\r\n{\"error\"");
    // Two ways of receiving times two paths gives four transfers, since a collected body and a
    // streamed one must both notice the missing bytes.
    for (const bool streamed : {false, true}) {
        for (const QString &path : {QStringLiteral("/cut"), QStringLiteral("/cut-refusal")}) {
            HttpRequest request = get(server.url(path));
            // The receiver accepts every piece, so an error in the streamed rounds cannot come
            // from the receiver stopping the transfer.
            if (streamed)
                request.receiveBody = [](const HttpReplyHead &, QByteArrayView) { return true; };
            const auto outcome = send(request);
            const auto *error = std::get_if<HttpTransferError>(&outcome);
            ASSERT_NE(error, nullptr) << path.toStdString() << (streamed ? " streamed" : "");
            EXPECT_EQ(error->errorCase(), HttpTransferError::Case::network);
            EXPECT_EQ(error->condition(), HttpTransferError::Condition::connectionLost);
        }
    }
}

// Their length is not the length of a body that came.
TEST_F(HttpClientTest, RepliesWithoutABodyOrWithAnEncodedOneAreCompleteAtTheirLength)
{
    const QByteArray encoded = QByteArray::fromHex("1f8b08000000000000034b4c4a0600c241243503000000");
    // These three announce 100 bytes and send none, which HTTP allows for 204, for 304 and for the
    // answer to HEAD. A plain comparison of received bytes with the announced length would report
    // them as cut off, like the replies in the test before.
    server.answerRaw("/empty", "HTTP/1.1 204 No Content\r\nContent-Length: 100\r\nConnection: close\r\n\r\n");
    server.answerRaw("/unchanged", "HTTP/1.1 304 Not Modified\r\nContent-Length: 100\r\nConnection: close\r\n\r\n");
    server.answerRaw("/head", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\n");
    // The length counts the encoded bytes. If the body were inflated on the way, its size would no
    // longer match the header, and a complete reply could look cut off or overlong.
    server.answerRaw("/encoded", "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: "
                                     + QByteArray::number(encoded.size()) + "\r\nConnection: close\r\n\r\n" + encoded);
    struct Row {
        QByteArray method;
        QString path;
        int status;
        QByteArray body;
    };
    const Row rows[] = {
        {"GET", QStringLiteral("/empty"), 204, {}},
        {"GET", QStringLiteral("/unchanged"), 304, {}},
        {"HEAD", QStringLiteral("/head"), 200, {}},
        // Taken as it came, never inflated.
        {"GET", QStringLiteral("/encoded"), 200, encoded},
    };
    for (const Row &row : rows) {
        HttpRequest request = get(server.url(row.path));
        request.method = row.method;
        const auto outcome = send(request);
        const auto *reply = std::get_if<HttpReply>(&outcome);
        // The message is built only when the assertion fails, and then the variant holds the
        // error, so std::get cannot throw here.
        ASSERT_NE(reply, nullptr) << row.path.toStdString() << ": " << std::get<HttpTransferError>(outcome).description().toStdString();
        EXPECT_EQ(reply->status, row.status) << row.path.toStdString();
        EXPECT_EQ(reply->body, row.body) << row.path.toStdString();
    }
}

TEST_F(HttpClientTest, StreamedBodiesArriveInPiecesWithTheirHeadAndCanBeStopped)
{
    // 3 * 1024 * 1024 is 3,145,728 bytes. The number of pieces is not checked, only that they join
    // up to the whole body in order.
    const QByteArray body(3 * 1024 * 1024, 'b');
    server.answerRaw("/large", "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size())
                                   + "\r\nX-Piece-Check: first\r\n\r\n" + body);
    QByteArray received;
    QList<HttpReplyHead> heads;
    HttpRequest request = get(server.url(QStringLiteral("/large")));
    // The piece is a view that owns no bytes, so the receiver copies it while the call lasts. The
    // two lists are captured by reference and have to outlive the transfer.
    request.receiveBody = [&](const HttpReplyHead &head, QByteArrayView piece) {
        heads.append(head);
        received += piece;
        return true;
    };
    const auto outcome = send(request);
    ASSERT_TRUE(std::holds_alternative<HttpReply>(outcome));
    // A body handed to a receiver is not collected as well, so the final reply carries the status
    // but no bytes.
    EXPECT_TRUE(std::get<HttpReply>(outcome).body.isEmpty());
    EXPECT_EQ(received, body);
    ASSERT_FALSE(heads.isEmpty());
    EXPECT_EQ(heads.first().status, 200);
    EXPECT_EQ(heads.first().announcedLength, body.size());
    // The fields are there before the first body byte, for a receiver that checks them.
    EXPECT_TRUE(heads.first().headers.contains(std::pair<QByteArray, QByteArray>("X-Piece-Check", "first")));

    // The same request is sent again with another receiver. Returning false has to end the
    // transfer as an error of its own, not as a successful reply with a short body.
    request.receiveBody = [](const HttpReplyHead &, QByteArrayView) { return false; };
    const auto stopped = send(request);
    const auto *error = std::get_if<HttpTransferError>(&stopped);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->errorCase(), HttpTransferError::Case::stoppedByReceiver);
}

TEST_F(HttpClientTest, ABodyDeviceIsSentAsItIsReadWithItsSizeAsTheLength)
{
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    QByteArray content;
    // The pattern repeats every 253 bytes, which divides no power of two, so a lost or swapped
    // block would show up in the comparison. The byte at 4096, for example, is 4096 % 253 = 48,
    // not 0 as at the start.
    for (int index = 0; index < 2 * 1024 * 1024; ++index)
        content += char(index % 253);
    ASSERT_EQ(file.write(content), content.size());
    // Writing leaves the position at the end of the file. Going back to the start puts the whole
    // content ahead of whoever reads the device.
    ASSERT_TRUE(file.seek(0));
    server.answer("/upload", 200, "{}");
    HttpRequest request = get(server.url(QStringLiteral("/upload")));
    request.method = "PUT";
    // Both kinds of body are set on purpose: the device has to win, and this text must appear
    // neither in the sent body nor in its length.
    request.body = "never sent";
    // The file lives on the stack, so the shared pointer gets a deleter that does nothing. The
    // file is declared before the request and therefore outlives the pointer the request holds.
    request.bodyDevice = std::shared_ptr<QIODevice>(&file, [](QIODevice *) {});
    const auto outcome = send(request);
    ASSERT_TRUE(std::holds_alternative<HttpReply>(outcome));
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].headers.value("content-length"), QByteArray::number(content.size()));
    EXPECT_EQ(server.requests()[0].body, content);
}

TEST_F(HttpClientTest, RedirectsAreFollowedOnlyWhereTheRequestAllows)
{
    server.answer("/target", 200, "{}");
    server.answerRaw("/moved", "HTTP/1.1 302 Found\r\nContent-Length: 0\r\nLocation: " + server.url(QStringLiteral("/target")).toLatin1()
                                  + "\r\nConnection: close\r\n\r\n");
    HttpRequest request = get(server.url(QStringLiteral("/moved")));
    // The callback is asked about the target of the redirect, not about the address first
    // requested. Status 200 below shows that /target answered in place of the 302.
    request.allowsRedirect = [](const QUrl &target) { return target.path() == QLatin1String("/target"); };
    const auto followed = send(request);
    ASSERT_TRUE(std::holds_alternative<HttpReply>(followed));
    EXPECT_EQ(std::get<HttpReply>(followed).status, 200);

    request.allowsRedirect = [](const QUrl &) { return false; };
    const auto refused = send(request);
    const auto *error = std::get_if<HttpTransferError>(&refused);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->errorCase(), HttpTransferError::Case::redirectRefused);
    // The three are /moved and /target from the first send and /moved from the second. A fourth
    // would mean that the refused target was contacted anyway.
    EXPECT_EQ(server.requests().size(), 3);

    // Having no callback differs from having one that says no: the 302 itself comes back as an
    // ordinary reply instead of a redirectRefused error.
    request.allowsRedirect = nullptr;
    const auto returned = send(request);
    ASSERT_TRUE(std::holds_alternative<HttpReply>(returned));
    EXPECT_EQ(std::get<HttpReply>(returned).status, 302);
}

TEST_F(HttpClientTest, NetworkFailuresTellTheirConditionInOurOwnWords)
{
    // A port that was free a moment ago, with nothing listening on it now.
    QTcpServer vacated;
    ASSERT_TRUE(vacated.listen(QHostAddress::LocalHost));
    // The port has to be read before close, because a server that no longer listens reports port
    // 0.
    const QString closedPort = QString::number(vacated.serverPort());
    vacated.close();
    server.answer("/dropped", 200, QByteArray(4000, 'd'));
    server.fault("GET", "/dropped", HttpFaults::drop(HttpFault::Drop::midBody));
    // The same mid-body drop is set up over TLS, where it must still read as a lost connection and
    // not as a failure to make a secure one.
    HttpStandIn tlsServer(&TestCertificates::shared().serverConfiguration);
    tlsServer.answer("/dropped", 200, QByteArray(4000, 'd'));
    tlsServer.fault("GET", "/dropped", HttpFaults::drop(HttpFault::Drop::midBody));
    // A server that closes the connection on the client's first TLS message, as one may that has
    // no certificate for the name asked.
    QTcpServer breaksOff;
    ASSERT_TRUE(breaksOff.listen(QHostAddress::LocalHost));
    // The server runs on this thread's event loop, so it accepts and hangs up while send is
    // waiting. Closing on readyRead means the TCP connection stood and the client had already
    // spoken, which must still count as secureConnection, not connectionLost.
    QObject::connect(&breaksOff, &QTcpServer::pendingConnectionAvailable, &breaksOff, [&breaksOff] {
        QTcpSocket *const connection = breaksOff.nextPendingConnection();
        QObject::connect(connection, &QTcpSocket::readyRead, connection, [connection] {
            connection->readAll();
            connection->disconnectFromHost();
        });
    });
    const QString breaksOffPort = QString::number(breaksOff.serverPort());
    using Condition = HttpTransferError::Condition;
    struct Row {
        QString url;
        Condition condition;
        const char *description;
        bool trustsTestAuthority = false;
    };
    // The TLS /dropped row trusts the test authority so that the handshake succeeds and the drop
    // is reached; the later rows on that server leave it out and fail in the handshake. The
    // .invalid domain is reserved and never resolves. The server that breaks off is asked both by
    // name and by address.
    const Row rows[] = {
        {QStringLiteral("http://127.0.0.1:") + closedPort + QStringLiteral("/x?token=t"), Condition::cannotConnect,
         "Could not connect to the server."},
        {server.url(QStringLiteral("/dropped")), Condition::connectionLost, "The network connection was lost."},
        {tlsServer.url(QStringLiteral("/dropped")), Condition::connectionLost, "The network connection was lost.", true},
        {QStringLiteral("http://quorvantis-test.invalid/x?token=t"), Condition::hostNotFound, "The server could not be found."},
        {tlsServer.url(QStringLiteral("/x?token=t")), Condition::secureConnection,
         "A secure connection to the server could not be made."},
        {tlsServer.url(QStringLiteral("/x?token=t"), QStringLiteral("localhost")), Condition::secureConnection,
         "A secure connection to the server could not be made."},
        {QStringLiteral("https://localhost:") + breaksOffPort + QStringLiteral("/x?token=t"), Condition::secureConnection,
         "A secure connection to the server could not be made."},
        {QStringLiteral("https://127.0.0.1:") + breaksOffPort + QStringLiteral("/x?token=t"), Condition::secureConnection,
         "A secure connection to the server could not be made."},
    };
    for (const Row &row : rows) {
        HttpRequest request = get(row.url);
        if (row.trustsTestAuthority)
            request.extraCertificateAuthorities = {TestCertificates::shared().authority};
        const auto outcome = send(request);
        const auto *error = std::get_if<HttpTransferError>(&outcome);
        ASSERT_NE(error, nullptr) << row.url.toStdString();
        EXPECT_EQ(error->errorCase(), HttpTransferError::Case::network) << row.url.toStdString();
        EXPECT_EQ(error->condition(), row.condition) << row.url.toStdString();
        // An exact comparison also shows that nothing from the URL, such as its port or the token
        // in its query, gets into the description.
        EXPECT_EQ(error->description().toStdString(), row.description);
    }
}

// A request that is not idempotent, such as a token request, would take effect twice.
TEST_F(HttpClientTest, APostWhoseConnectionDropsBeforeTheAnswerIsNotSentAgain)
{
    server.answer("/token", 200, "{}");
    // An empty body is tried too, so that a POST with nothing in it is not taken for one that may
    // be repeated.
    for (const QByteArray &body : {QByteArray("grant_type=refresh_token&refresh_token=R1"), QByteArray()}) {
        server.fault("POST", "/token", HttpFaults::drop(HttpFault::Drop::beforeStatus));
        // The count is taken just before sending, so before + 1 means the request arrived once. A
        // silent retry would make it before + 2.
        const qsizetype before = server.count("POST", "/token");
        HttpRequest request = get(server.url(QStringLiteral("/token")));
        request.method = "POST";
        request.body = body;
        const auto outcome = send(request);
        const auto *error = std::get_if<HttpTransferError>(&outcome);
        ASSERT_NE(error, nullptr) << body.toStdString();
        EXPECT_EQ(error->condition(), HttpTransferError::Condition::connectionLost);
        ASSERT_EQ(server.count("POST", "/token"), before + 1) << body.toStdString();
        EXPECT_EQ(server.requests().last().body, body);
    }
}

// A caller may let go of the client the moment a transfer ends, which is still inside the
// reply's own signals when the transfer was stopped.
TEST(HttpClientLifetime, AClientDroppedAsItsStoppedTransferEndsOutlivesTheReply)
{
    FakeScheduler scheduler;
    HttpStandIn server;
    server.answerRaw("/large", "HTTP/1.1 200 OK\r\nContent-Length: 1048576\r\n\r\n" + QByteArray(1024 * 1024, 'b'));
    for (int round = 0; round < 5; ++round) {
        auto client = std::make_unique<HttpClient>(scheduler);
        HttpRequest request = get(server.url(QStringLiteral("/large")));
        request.receiveBody = [](const HttpReplyHead &, QByteArrayView) { return false; };
        bool ended = false;
        // The lambda captures nothing and takes all it needs as parameters, which a coroutine
        // keeps in its own frame. The client and the flag are references to locals of the loop,
        // which must live until the coroutine has finished.
        const auto dropWhenEnded = [](std::unique_ptr<HttpClient> &client, HttpRequest request, bool &ended) -> QCoro::Task<void> {
            try {
                // The task is local to the try block, so it is gone before the client is reset
                // below.
                QCoro::Task<HttpReply> sent = client->send(std::move(request));
                co_await std::move(sent);
            } catch (const HttpTransferError &) {
            }
            client.reset();
            // The flag is set after the reset, so the loop goes on only once the client's
            // destructor has returned.
            ended = true;
        };
        QCoro::Task<void> running = dropWhenEnded(client, std::move(request), ended);
        ASSERT_TRUE(runUntil([&] { return ended; })) << round;
    }
}

} // namespace
