// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisPlatform/network/HttpClient.h>
#include <QuorvantisPlatform/network/HttpTransferError.h>

#include <QuorvantisFoundation/SharedTask.h>

#include <tests/doubles/http-stand-in/HttpStandIn.h>
#include <tests/support/EventLoop.h>
#include <tests/support/FakeScheduler.h>

#include <gtest/gtest.h>

#include <variant>

namespace {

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
        SharedTask<HttpReply> task(client.send(std::move(request)));
        if (!runUntil([&] { return task.isFinished(); }))
            throw std::runtime_error("the request did not finish");
        try {
            return waitFor(task.future());
        } catch (const HttpTransferError &error) {
            return error;
        }
    }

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
    EXPECT_EQ(server.connections(), 0);

    server.answer("/ok", 200, "{}");
    const auto outcome = send(get(server.url(QStringLiteral("/ok")), true));
    ASSERT_TRUE(std::holds_alternative<HttpReply>(outcome));
    EXPECT_EQ(std::get<HttpReply>(outcome).status, 200);
    EXPECT_EQ(std::get<HttpReply>(outcome).body, "{}");
}

TEST_F(HttpClientTest, CookiesAreNeitherKeptNorSent)
{
    server.answer("/set", 200, "{}", {{"Set-Cookie", "session=secret; Path=/"}});
    server.answer("/next", 200, "{}");
    send(get(server.url(QStringLiteral("/set"))));
    send(get(server.url(QStringLiteral("/next"))));
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_FALSE(server.requests()[1].headers.contains("cookie"));
}

TEST_F(HttpClientTest, AClosedClientSendsNothing)
{
    client.close();
    const auto outcome = send(get(server.url(QStringLiteral("/ok"))));
    const auto *error = std::get_if<HttpTransferError>(&outcome);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->errorCase(), HttpTransferError::Case::closed);
    EXPECT_EQ(server.connections(), 0);
}

} // namespace
