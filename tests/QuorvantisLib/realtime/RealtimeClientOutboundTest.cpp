// SPDX-License-Identifier: GPL-3.0-or-later
#include "RealtimeClientHarness.h"

#include <gmock/gmock.h>

using namespace std::chrono_literals;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

namespace {

// Checks what happens to audio between `sendAudio()` and the socket: it is held back while the
// session is being configured, then passes through a bounded queue that sends one payload at a
// time. The fake socket can hold, release or fail a send, which is how the tests reach the limits
// and the deadlines on virtual time. A failure during audio sending becomes the transport failure
// and leaves the client streaming, whereas a configuration that cannot be sent stops it. Tests
// with several cases reuse one client, so they call `stop()` before starting the next case.
const QString kRealtimeSetupTooLong = QStringLiteral("Realtime setup took too long; full audio will be transcribed after recording");
const QString kRealtimeQueueExceeded =
    QStringLiteral("Realtime send queue exceeded its bounded capacity; full audio will be transcribed after recording");

class RealtimeClientOutboundTest : public RealtimeClientHarness {};

TEST_F(RealtimeClientOutboundTest, AudioArrivingWhileConfiguringFollowsTheConfigurationInOrder)
{
    // The hook has to be set before the start, because the socket is made there and the
    // configuration is its first send.
    sockets.prepare = [](FakeHostedSocket &socket) { socket.holdSends = true; };
    start();
    // Bytes whose Base64 needs "+" and "/", and long enough for a line break in a MIME encoder.
    const QByteArray first = QByteArray(90, char(0xFB)) + QByteArray(1, char(0xFF));
    const QByteArray second("second");
    client->sendAudio(first);
    client->sendAudio(second);
    // 91 + 6 = 97 bytes wait in the client. The one text on the socket is the configuration, which
    // counts as sent although it is held.
    EXPECT_EQ(client->pendingAudio().byteCount, first.size() + second.size());
    EXPECT_EQ(socket().sentTexts().size(), 1);
    socket().holdSends = false;
    socket().releaseSends();
    // The start looks at its send every 10 ms.
    advance(10ms);
    const QByteArray third("third");
    client->sendAudio(third);
    pump();
    const QStringList texts = socket().sentTexts();
    ASSERT_EQ(texts.size(), 4);
    EXPECT_THAT(texts.first().toStdString(), HasSubstr("session.update"));
    EXPECT_EQ(texts.mid(1), (QStringList{realtimeAppendFrame(first), realtimeAppendFrame(second), realtimeAppendFrame(third)}));
    EXPECT_THAT(texts[1].toStdString(), HasSubstr("+"));
    // Looks for a backslash followed by `n`, the form a line break would take inside a JSON
    // string.
    EXPECT_THAT(texts[1].toStdString(), Not(HasSubstr("\\n")));
    EXPECT_EQ(client->pendingAudio().byteCount, 0);
    // Held audio counts as uncommitted once it went out, together with the later chunk: 91 + 6 + 5
    // = 102 bytes, all real because nothing was padded.
    EXPECT_EQ(client->uncommittedAudioBytes(), first.size() + second.size() + third.size());
    EXPECT_EQ(client->uncommittedRealAudioBytes(), client->uncommittedAudioBytes());
    // Sequences start at 0 and leave the configuration out, so three audio chunks end at 2.
    EXPECT_EQ(client->completedOutboundSequence(), 2);
}

TEST_F(RealtimeClientOutboundTest, AnEmptyChunkChangesNothing)
{
    sockets.prepare = [](FakeHostedSocket &socket) { socket.holdSends = true; };
    start();
    client->sendAudio({});
    EXPECT_EQ(client->pendingAudio().byteCount, 0);
    EXPECT_TRUE(client->pendingAudio().chunks.isEmpty());
    socket().holdSends = false;
    socket().releaseSends();
    pump();
    // Taken after the start has settled, so its own notifications are not blamed on the empty
    // chunk.
    const int changesBefore = changes;
    client->sendAudio({});
    pump();
    EXPECT_EQ(client->uncommittedAudioBytes(), 0);
    EXPECT_TRUE(client->outboundEvents().events.empty());
    EXPECT_EQ(socket().sent.size(), 1U);
    EXPECT_EQ(changes, changesBefore);
}

// The limit is 1,228,800 bytes, twice 614,400, and may be reached exactly. The chunk that would
// pass it is refused whole: one byte more leaves the earlier 1,228,800 held, and a single chunk of
// 1,228,801 leaves nothing held.
TEST_F(RealtimeClientOutboundTest, AudioHeldBackWhileConnectingIsBounded)
{
    struct Case {
        const char *name;
        QList<qsizetype> chunks;
        bool fails;
        qint64 held;
    };
    const Case cases[] = {
        {"exactly the limit is kept", {614'400, 614'400}, false, 1'228'800},
        {"one byte more fails the set-up", {614'400, 614'400, 1}, true, 1'228'800},
        {"a chunk over the limit alone fails it", {1'228'801}, true, 0},
    };
    for (const Case &entry : cases) {
        SCOPED_TRACE(entry.name);
        // Lets the next case begin without the failure and the held bytes of the one before; the
        // last case expects 0 held right after one that ended with 1,228,800.
        client->stop();
        // The configuration is still on its way.
        sockets.prepare = [](FakeHostedSocket &socket) { socket.holdSends = true; };
        start();
        for (const qsizetype size : entry.chunks)
            client->sendAudio(QByteArray(size, 'p'));
        EXPECT_EQ(client->transportFailure(), entry.fails ? std::optional(kRealtimeSetupTooLong) : std::nullopt);
        EXPECT_EQ(client->pendingAudio().byteCount, entry.held);
        if (!entry.fails)
            continue;
        EXPECT_THAT(logMessages(), Contains((QStringLiteral("realtime transport failure: ") + kRealtimeSetupTooLong).toStdString()));
        // Audio after the failure is ignored, also once the session is configured.
        socket().holdSends = false;
        socket().releaseSends();
        pump();
        client->sendAudio(QByteArray(10, 'q'));
        pump();
        // The configuration remains the only text, so the audio held before the failure is not
        // sent either.
        EXPECT_EQ(socket().sentTexts().size(), 1);
    }
}

// Two limits apply independently. 129 payloads of 100 bytes are just 12,900 bytes and still one
// too many, while 262,144 bytes fit in a single payload. The bytes are counted before Base64,
// which would turn that chunk into 349,528 characters.
TEST_F(RealtimeClientOutboundTest, TheOutboundQueueIsBoundedInPayloadsAndBytes)
{
    struct Case {
        const char *name;
        QList<qsizetype> chunks;   // offered without a turn of the loop in between
        std::optional<QString> failure;
        qsizetype queued;
    };
    const Case cases[] = {
        {"128 payloads are queued", QList<qsizetype>(128, 100), std::nullopt, 128},
        {"the 129th is refused although bytes remain", QList<qsizetype>(129, 100), kRealtimeQueueExceeded, 0},
        {"a chunk of the whole byte limit is queued", {262'144}, std::nullopt, 1},
        {"a chunk one byte over it is refused with the queue empty", {262'145}, kRealtimeQueueExceeded, 0},
    };
    for (const Case &entry : cases) {
        SCOPED_TRACE(entry.name);
        client->stop();
        startConfigured();
        // Set after the configuration went out, so only audio is held.
        socket().holdSends = true;
        // No pump in between: the drain gets no turn to take a payload out, and the queue count
        // equals the number of chunks offered.
        for (const qsizetype size : entry.chunks)
            client->sendAudio(QByteArray(size, 'x'));
        EXPECT_EQ(client->transportFailure(), entry.failure);
        if (!entry.failure) {
            EXPECT_EQ(qsizetype(client->outboundEvents().events.size()), entry.queued);
            continue;
        }
        EXPECT_EQ(client->error(), entry.failure);
        EXPECT_THAT(logMessages(), Contains((QStringLiteral("realtime transport failure: ") + *entry.failure).toStdString()));
        // The drain stops after the send in flight and leaves the queue empty.
        socket().holdSends = false;
        socket().releaseSends();
        pump();
        EXPECT_TRUE(client->outboundEvents().events.empty());
        EXPECT_EQ(client->outboundEvents().byteCount, 0);
        // The configuration and at most one audio send that had already begun when the queue was
        // refused.
        EXPECT_LE(socket().sent.size(), 2U);
    }
}

TEST_F(RealtimeClientOutboundTest, TheCompletedSequenceIsTheLastSuccessfulSend)
{
    startConfigured();
    for (int chunk = 0; chunk < 3; ++chunk)
        client->sendAudio(QByteArray(10, char('a' + chunk)));
    pump();
    EXPECT_EQ(client->completedOutboundSequence(), 2);
    // The next send would have been number 3. Because it fails, the completed sequence stays at 2
    // and does not advance to the last one attempted.
    socket().failNextSend = HttpTransferError(HttpTransferError::Case::network, HttpTransferError::Condition::connectionLost);
    client->sendAudio(QByteArray(10, 'd'));
    pump();
    EXPECT_EQ(client->completedOutboundSequence(), 2);
    EXPECT_EQ(client->error(), QStringLiteral("Realtime send failed: The network connection was lost."));
}

// The deadline lies between 2490 and 2510 ms of virtual time. When it passes, the second chunk is
// dropped from the queue without being tried, and later audio is ignored, but the client goes on
// streaming.
TEST_F(RealtimeClientOutboundTest, ASendThatNeverCompletesTimesOutAfterItsDeadline)
{
    startConfigured();
    socket().holdSends = true;
    client->sendAudio(QByteArray(10, 'a'));
    client->sendAudio(QByteArray(10, 'b'));
    pump();
    advance(2490ms);
    EXPECT_EQ(client->error(), std::nullopt);
    advance(20ms);
    const QString failure = QStringLiteral("Realtime send failed: Realtime send timed out");
    EXPECT_EQ(client->error(), failure);
    EXPECT_EQ(client->transportFailure(), failure);
    EXPECT_THAT(logMessages(), Contains((QStringLiteral("realtime transport failure: ") + failure).toStdString()));
    EXPECT_TRUE(client->outboundEvents().events.empty());
    EXPECT_EQ(client->outboundEvents().byteCount, 0);
    client->sendAudio(QByteArray(10, 'c'));
    pump();
    EXPECT_TRUE(client->outboundEvents().events.empty());
    // The configuration and the first chunk; a held send is recorded when it starts, not when it
    // completes.
    EXPECT_EQ(socket().sent.size(), 2U);
    EXPECT_TRUE(client->isStreaming());
}

// 3000 ms is well past the point at which a held audio send times out on a running client, so the
// silence here comes from the stop.
TEST_F(RealtimeClientOutboundTest, ASendFailingAfterStopRecordsNothing)
{
    startConfigured();
    socket().holdSends = true;
    client->sendAudio(QByteArray(10, 'a'));
    pump();
    client->stop();
    advance(3000ms);
    EXPECT_EQ(client->error(), std::nullopt);
    EXPECT_EQ(client->transportFailure(), std::nullopt);
    EXPECT_THAT(logMessages(), Not(Contains(HasSubstr("transport failure"))));
}

// The configuration has a longer deadline than audio: still streaming at 2990 ms, stopped at 3010.
// A socket error stops the client during the start itself. Either way the reason goes to `error()`
// and to an `error=` log line, not to a transport failure.
TEST_F(RealtimeClientOutboundTest, AConfigurationThatCannotBeSentStopsTheClient)
{
    struct Case {
        const char *name;
        bool fails;   // else it never completes
        QString error;
        std::chrono::milliseconds waited;
    };
    const Case cases[] = {
        {"no completion in 3000 ms", false, QStringLiteral("Failed to configure session: Realtime send timed out"), 3000ms},
        {"a socket error", true, QStringLiteral("Failed to configure session: The network connection was lost."), 0ms},
    };
    for (const Case &entry : cases) {
        SCOPED_TRACE(entry.name);
        client->stop();
        sockets.prepare = [&entry](FakeHostedSocket &socket) {
            if (entry.fails)
                socket.failNextSend = HttpTransferError(HttpTransferError::Case::network, HttpTransferError::Condition::connectionLost);
            else
                socket.holdSends = true;
        };
        start();
        // For the socket error this is -10 ms, which advances nothing, so the next check sees the
        // state right after the start.
        advance(entry.waited - 10ms);
        // Expects a stopped client where the send failed and a streaming one where it is still
        // waiting.
        EXPECT_TRUE(client->isStreaming() != entry.fails);
        advance(20ms);
        EXPECT_TRUE(starting.isFinished());
        EXPECT_FALSE(client->isStreaming());
        EXPECT_EQ(client->error(), entry.error);
        EXPECT_EQ(socket().closed, (FakeHostedSocket::Close{1000, QString()}));
        EXPECT_THAT(logMessages(), Contains(HasSubstr("error=" + entry.error.toStdString())));
        EXPECT_THAT(logMessages(), Not(Contains(HasSubstr("transport failure"))));
    }
}

} // namespace
