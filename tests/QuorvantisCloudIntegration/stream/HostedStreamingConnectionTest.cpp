// SPDX-License-Identifier: GPL-3.0-or-later
#include "HostedStreamingFixture.h"

#include <QuorvantisProduct/model/ProductError.h>

namespace {

class HostedStreamingConnectionTest : public HostedStreamingFixture {};

TEST_F(HostedStreamingConnectionTest, OpensTheStreamWithTheCredentialAndKeepsReading)
{
    const auto session = connectedSession();
    const FakeHostedSocket &socket = sockets.last();
    EXPECT_TRUE(socket.resumed);
    EXPECT_EQ(socket.request.url, QUrl(QStringLiteral("wss://api.example.test/v1/transcription/stream")));
    using Header = std::pair<QByteArray, QByteArray>;
    EXPECT_EQ(socket.request.headers, (QList<Header>{{"Authorization", "Bearer access-token"}}));

    sockets.last().deliver(QStringLiteral(R"({"type":"session.created"})"));
    EXPECT_TRUE(settle([&] { return sockets.last().isReceiving(); }));
    EXPECT_FALSE(HostedStreamingSessionAccess::hasOutcome(*session));
    EXPECT_EQ(sockets.made.size(), 1u);
}

TEST_F(HostedStreamingConnectionTest, ALostConnectionEndsTheSession)
{
    const auto session = connectedSession();
    const SharedTask<RecordingProviderResult> waiting = finishing(*session);
    sockets.last().drop();
    EXPECT_EQ(outcomeOf(waiting).productError(),
              "The hosted audio connection was interrupted. Check your connection and try again.");
    EXPECT_EQ(reportedStates(), std::vector{LiveTranscriptionState::unavailable()});
}

TEST_F(HostedStreamingConnectionTest, ATokenProviderFailureEndsTheSession)
{
    const std::vector<std::pair<std::exception_ptr, std::string>> cases{
        {std::make_exception_ptr(ProductError(QStringLiteral("Sign in to use hosted transcription."))),
         "Sign in to use hosted transcription."},
        {std::make_exception_ptr(HttpTransferError(HttpTransferError::Case::timedOut)),
         "The hosted audio connection was interrupted. Check your connection and try again."},
    };
    for (const auto &[failure, sentence] : cases) {
        SCOPED_TRACE(sentence);
        credentialFailure = failure;
        const auto session = makeSession();
        EXPECT_EQ(outcomeOf(finishing(*session)).productError(), sentence);
        EXPECT_EQ(reportedStates().back(), LiveTranscriptionState::unavailable());
    }
    EXPECT_TRUE(sockets.made.empty());
}

TEST_F(HostedStreamingConnectionTest, AnUnusableTokenEndsTheSessionBeforeAnySocket)
{
    for (const QString &token : {QString(), QStringLiteral("token\rinjected: header"), QStringLiteral("token\n"),
                                QString(65'536, QLatin1Char('t'))}) {
        SCOPED_TRACE(token.left(20).toStdString());
        credential.token = token;
        const auto session = makeSession();
        EXPECT_EQ(outcomeOf(finishing(*session)).productError(), "Hosted sign-in is unavailable. Sign in again.");
    }
    EXPECT_TRUE(sockets.made.empty());
}

TEST_F(HostedStreamingConnectionTest, ACancellationWhileTheTokenProviderRunsEndsQuietly)
{
    holdCredential();
    const auto session = makeSession();
    session->cancel();
    heldCredential->addResult(credential);
    heldCredential->finish();
    EXPECT_TRUE(settle([&] { return !HostedStreamingSessionAccess::hasRunningTask(*session); }));
    EXPECT_TRUE(sockets.made.empty());
    EXPECT_TRUE(reportedStates().empty());
}

TEST_F(HostedStreamingConnectionTest, TheTrackerHoldsATicketUntilTheConnectionEnds)
{
    tracker = std::make_shared<ProductWorkTracker>();
    const auto session = connectedSession();
    EXPECT_FALSE(tracker->isIdle());
    session->cancel();
    EXPECT_TRUE(settle([&] { return tracker->isIdle(); }));
}

} // namespace
