// SPDX-License-Identifier: GPL-3.0-or-later
#include "HostedStreamingFixture.h"

#include <QuorvantisCloudIntegration/http/CloudHTTPFailure.h>
#include <QuorvantisProduct/model/ProductError.h>

#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Checks how a session opens its connection and how it ends when a step of that fails, against
// fake sockets and a token provider the test controls. A test sets the fixture's credential,
// failure or tracker before it makes the session, because the session starts connecting on its
// own. It then acts as the service through the last socket made, by delivering a message or
// dropping the connection. What the session did is read from the outcome of finish(), the reported
// states and the count of sockets made.
class HostedStreamingConnectionTest : public HostedStreamingFixture {};

TEST_F(HostedStreamingConnectionTest, OpensTheStreamWithTheCredentialAndKeepsReading)
{
    const auto session = connectedSession();
    const FakeHostedSocket &socket = sockets.last();
    EXPECT_TRUE(socket.resumed);
    EXPECT_EQ(socket.request.url, QUrl(QStringLiteral("wss://api.example.test/v1/transcription/stream")));
    using Header = std::pair<QByteArray, QByteArray>;
    // The whole list is compared, so a second header in the request would fail here too.
    EXPECT_EQ(socket.request.headers, (QList<Header>{{"Authorization", "Bearer access-token"}}));

    // An event already seen is dropped, and the connection reads on.
    sockets.last().deliver(QStringLiteral(R"({"type":"partial","sessionId":"%1","sequence":-1})").arg(kHostedStreamingCaptureID));
    EXPECT_TRUE(settle([&] { return sockets.last().isReceiving(); }));
    EXPECT_FALSE(HostedStreamingSessionAccess::hasOutcome(*session));
    // Still one socket: the session read on over the same connection and opened no other.
    EXPECT_EQ(sockets.made.size(), 1u);
}

TEST_F(HostedStreamingConnectionTest, ALostConnectionEndsTheSession)
{
    const auto session = connectedSession();
    // finish() is called before the drop, so the failure has to answer a caller who is already
    // waiting.
    const SharedTask<RecordingProviderResult> waiting = finishing(*session);
    sockets.last().drop();
    EXPECT_EQ(outcomeOf(waiting).productError(),
              "The hosted audio connection was interrupted. Check your connection and try again.");
    // The full list is compared: the loss is reported as exactly one state.
    EXPECT_EQ(reportedStates(), std::vector{LiveTranscriptionState::unavailable()});
}

TEST_F(HostedStreamingConnectionTest, ATokenProviderFailureEndsTheSession)
{
    // A ProductError keeps its own sentence, while a transfer error gets the general one for a
    // lost connection.
    const std::vector<std::pair<std::exception_ptr, std::string>> cases{
        {std::make_exception_ptr(ProductError(QStringLiteral("Sign in to use hosted transcription."))),
         "Sign in to use hosted transcription."},
        {std::make_exception_ptr(HttpTransferError(HttpTransferError::Case::timedOut)),
         "The hosted audio connection was interrupted. Check your connection and try again."},
        // A renewal the broker refused for good names the sign-in; one it only held back does not.
        {std::make_exception_ptr(CloudHTTPFailure(400, QStringLiteral("invalid_grant"), false, true)),
         "Your hosted session is unavailable. Sign in again."},
        {std::make_exception_ptr(CloudHTTPFailure(429, QStringLiteral("slow_down"), true, true)),
         "The hosted audio connection was interrupted. Check your connection and try again."},
    };
    for (const auto &[failure, sentence] : cases) {
        SCOPED_TRACE(sentence);
        credentialFailure = failure;
        const auto session = makeSession();
        EXPECT_EQ(outcomeOf(finishing(*session)).productError(), sentence);
        // States add up over the cases, so only the last one belongs to this session.
        EXPECT_EQ(reportedStates().back(), LiveTranscriptionState::unavailable());
    }
    // Checked once after the loop: none of the four failures got as far as a socket.
    EXPECT_TRUE(sockets.made.empty());
}

TEST_F(HostedStreamingConnectionTest, AnUnusableTokenEndsTheSessionBeforeAnySocket)
{
    // An empty token, a line break inside or at the end, and a token one character too long:
    // 65,536 is refused here, while SessionStartIsTheFirstFrameAndItsFailureEndsTheStream connects
    // with 65,535. A line break must not reach the Authorization header, where it would begin a
    // new one.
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
    // Keeps the token provider from answering until the test completes heldCredential, so that the
    // cancellation surely comes first.
    holdCredential();
    const auto session = makeSession();
    session->cancel();
    heldCredential->addResult(credential);
    heldCredential->finish();
    // The task must have ended before the two checks below, or they would pass merely because
    // nothing had happened yet.
    EXPECT_TRUE(settle([&] { return !HostedStreamingSessionAccess::hasRunningTask(*session); }));
    EXPECT_TRUE(sockets.made.empty());
    EXPECT_TRUE(reportedStates().empty());
}

TEST_F(HostedStreamingConnectionTest, TheTrackerHoldsATicketUntilTheConnectionEnds)
{
    // Set before the session is made, so that the connection has a tracker to take its ticket
    // from.
    tracker = std::make_shared<ProductWorkTracker>();
    const auto session = connectedSession();
    EXPECT_FALSE(tracker->isIdle());
    session->cancel();
    // The ticket goes back when the connection has wound down, which may be after cancel()
    // returns, so this waits.
    EXPECT_TRUE(settle([&] { return tracker->isIdle(); }));
}

} // namespace

namespace hosted_streaming_connection_frames {

// Feeds whole socket messages to the connection, where size, kind and JSON are judged before any
// event is applied, and looks at the frames the session sends.
class HostedStreamingFrameTest : public HostedStreamingFixture {};

// An event of exactly `bytes` bytes of UTF-8, padded with `fill`, that the session drops as
// already seen.
QByteArray hostedStreamingObjectOfSize(qsizetype bytes, const QByteArray &fill = "x")
{
    // The sequence of -1 makes the session drop the event, so a frame that passes the size check
    // changes nothing else. `bytes` must be at least the size of head and tail together.
    const QByteArray head = R"({"type":"partial","sequence":-1,"sessionId":")" + kHostedStreamingCaptureID.toLatin1() + R"(","text":")";
    const QByteArray tail = R"("})";
    QByteArray padding;
    // Adds `fill` only while a whole one still fits, so a two-byte character is never cut in half.
    while (head.size() + padding.size() + fill.size() + tail.size() <= bytes)
        padding += fill;
    // What is left is shorter than one `fill`; single-byte letters make up the exact size. With a
    // two-byte fill that is at most one 'x'.
    padding += QByteArray(bytes - head.size() - padding.size() - tail.size(), 'x');
    return head + padding + tail;
}

TEST_F(HostedStreamingFrameTest, OnlyATextFrameOfAtMostTheLimitHoldingAnObjectIsAnEvent)
{
    const QString invalidEvent = QStringLiteral("The hosted provider returned an invalid event.");
    const QString interrupted = QStringLiteral("The hosted audio connection was interrupted. Check your connection and try again.");
    struct Row {
        const char *name;
        std::function<void(FakeHostedSocket &)> peer;
        QString sentence;   // empty: the frame is an event and the session goes on
    };
    // The limit is 1,048,576 bytes, itself allowed. Text that does not parse ends like a lost
    // connection, while valid JSON that is no object, a binary frame and a message the socket
    // itself found too long are invalid events.
    const Row rows[] = {
        {"object of exactly the limit",
         [](FakeHostedSocket &socket) { socket.deliver(HostedSocketMessage{HostedSocketMessage::Kind::text, hostedStreamingObjectOfSize(1'048'576)}); },
         QString()},
        {"object one byte over the limit",
         [](FakeHostedSocket &socket) { socket.deliver(HostedSocketMessage{HostedSocketMessage::Kind::text, hostedStreamingObjectOfSize(1'048'577)}); },
         invalidEvent},
        {"two-byte characters over the limit in bytes only",
         [](FakeHostedSocket &socket) {
             // About half as many characters as bytes, so a limit counted in characters would let
             // this one through.
             socket.deliver(HostedSocketMessage{HostedSocketMessage::Kind::text, hostedStreamingObjectOfSize(1'048'578, "\xc3\xa9")});
         },
         invalidEvent},
        {"binary object", [](FakeHostedSocket &socket) { socket.deliver(HostedSocketMessage::binary("{}")); }, invalidEvent},
        {"array", [](FakeHostedSocket &socket) { socket.deliver(QStringLiteral("[{}]")); }, invalidEvent},
        {"no JSON", [](FakeHostedSocket &socket) { socket.deliver(QStringLiteral("{\"type\":")); }, interrupted},
        {"closed by the socket for a message over its limit",
         [](FakeHostedSocket &socket) { socket.drop(HttpTransferError(HttpTransferError::Case::oversized)); }, invalidEvent},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const auto session = connectedSession();
        FakeHostedSocket &socket = sockets.last();
        ASSERT_TRUE(settle([&] { return socket.isReceiving(); }));
        row.peer(socket);
        if (row.sentence.isEmpty()) {
            // The connection asking for the next message shows that it took this one and went on.
            EXPECT_TRUE(settle([&] { return socket.isReceiving(); }));
            EXPECT_FALSE(HostedStreamingSessionAccess::hasOutcome(*session));
            session->cancel();
            continue;
        }
        EXPECT_EQ(outcomeOf(finishing(*session)).productError(), row.sentence.toStdString());
        EXPECT_EQ(reportedStates().back(), LiveTranscriptionState::unavailable());
        // The session closes with 1000, the normal WebSocket closure, and no reason, even after a
        // bad frame.
        EXPECT_EQ(socket.closed, (FakeHostedSocket::Close{1000, QString()}));
    }
}

TEST_F(HostedStreamingFrameTest, SessionStartIsTheFirstFrameAndItsFailureEndsTheStream)
{
    // The longest token that is still accepted.
    credential.token = QString(65'535, QLatin1Char('t'));
    // Runs on the socket before the session sends, so the failure hits the very first frame.
    sockets.prepare = [](FakeHostedSocket &socket) {
        socket.failNextSend = HttpTransferError(HttpTransferError::Case::network, HttpTransferError::Condition::connectionLost);
    };
    const auto session = makeSession();
    EXPECT_EQ(outcomeOf(finishing(*session)).productError(),
              "The hosted audio connection was interrupted. Check your connection and try again.");
    ASSERT_EQ(sockets.made.size(), 1u);
    const FakeHostedSocket &socket = sockets.last();
    EXPECT_EQ(socket.request.headers.first().second, "Bearer " + credential.token.toLatin1());
    // The fake records a frame even when its send fails. One text means that nothing followed it.
    ASSERT_EQ(socket.sentTexts().size(), 1);
    EXPECT_EQ(QJsonDocument::fromJson(socket.sentTexts().first().toUtf8()).object().value("type"), "session.start");
    EXPECT_EQ(socket.closed, (FakeHostedSocket::Close{1000, QString()}));
}

TEST_F(HostedStreamingFrameTest, AnUnpairedSurrogateGoesOutEscapedInUTF8)
{
    // Half of a surrogate pair has no UTF-8 form, so it can only travel as a JSON escape; a plain
    // conversion would replace it.
    const auto session = makeSession([](HostedStreamingSession::Parts &parts) { parts.model = QString(QChar(0xD800)); });
    ASSERT_TRUE(settle([&] { return !sockets.made.empty() && !sockets.last().sent.empty(); }));
    EXPECT_TRUE(sockets.last().sent.front().data.contains(R"("model":"\ud800")"));
    EXPECT_FALSE(HostedStreamingSessionAccess::hasOutcome(*session));
}

} // namespace hosted_streaming_connection_frames
