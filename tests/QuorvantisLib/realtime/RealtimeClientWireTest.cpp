// SPDX-License-Identifier: GPL-3.0-or-later
// The client against the realtime stand-in over TLS on the loopback: what really goes on the wire.
#include <QuorvantisLib/realtime/RealtimeTranscriptionClient.h>

#include <QuorvantisFoundation/SystemScheduler.h>
#include <QuorvantisPlatform/network/QtHostedSocket.h>

#include <tests/doubles/realtime-stand-in/RealtimeStandIn.h>
#include <tests/QuorvantisLib/StandardStreamLines.h>
#include <tests/support/EventLoop.h>
#include <tests/support/TemporaryHome.h>
#include <tests/support/TestCertificates.h>

#include <QJsonDocument>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using testing::ElementsAre;

namespace {

class RealtimeClientWireTest : public testing::Test {
protected:
    RealtimeTranscriptionClient::Endpoint endpoint() const
    {
        return {QStringLiteral("127.0.0.1"), standIn.port(), {TestCertificates::shared().authority}};
    }
    // Returns once the server has a session, which can be before the client has finished
    // configuring it; tests that need the configured state also wait for starting to finish. The
    // task is kept in a member so that it outlives this call.
    bool startAndWaitForSession(const QString &language = {})
    {
        starting = SharedTask<void>(client->startStreaming(language));
        return runUntil([this] { return !standIn.sessions().empty(); });
    }
    // Needs a session to exist: back() on an empty list is undefined, so call it after
    // startAndWaitForSession has returned true.
    RealtimeStandInSession &session() { return *standIn.sessions().back(); }

    StandardErrorLines standardError;
    TemporaryHome home;
    QObject context;
    SystemScheduler scheduler{&context};
    RealtimeStandIn standIn{TestCertificates::shared().serverConfiguration};
    std::unique_ptr<RealtimeTranscriptionClient> client = std::make_unique<RealtimeTranscriptionClient>(
        QStringLiteral("sk-wire-key"), home.path(), scheduler, QtHostedSocket::factory(scheduler), endpoint());
    SharedTask<void> starting;
};

TEST_F(RealtimeClientWireTest, TheConfigurationAndTheAudioGoOutInOrderWithTheBearerHeader)
{
    // The padding around "de" is deliberate: the session.update below must carry the trimmed code.
    ASSERT_TRUE(startAndWaitForSession(QStringLiteral(" de\n")));
    // Sent while the session is still being configured, and after.
    const QByteArray first(4800, char(0xFB));
    // A different fill byte from the first chunk, so that swapped or repeated chunks would show in
    // the comparison below.
    const QByteArray second(4800, 'b');
    client->sendAudio(first);
    ASSERT_TRUE(runUntil([this] { return starting.isFinished(); }));
    client->sendAudio(second);
    // Three frames are the session.update and one append for each chunk.
    ASSERT_TRUE(runUntil([this] { return session().frames().size() == 3; }));

    const HttpStandIn::Request upgrade = session().upgrade();
    EXPECT_EQ(upgrade.target, "/v1/realtime?intent=transcription");
    EXPECT_TRUE(upgrade.tls);
    EXPECT_EQ(upgrade.headers.value("authorization"), "Bearer sk-wire-key");
    const std::vector<QJsonObject> events = session().events();
    ASSERT_EQ(events.size(), 3U);
    // The first chunk was handed over before the start had finished, yet the configuration must
    // still be the first event on the wire.
    EXPECT_EQ(events[0][QStringLiteral("type")], QStringLiteral("session.update"));
    EXPECT_EQ(events[0][QStringLiteral("session")][QStringLiteral("audio")][QStringLiteral("input")][QStringLiteral("transcription")]
                    [QStringLiteral("language")],
              QStringLiteral("de"));
    for (const auto &[event, pcm] : {std::pair{events[1], first}, std::pair{events[2], second}}) {
        EXPECT_EQ(event[QStringLiteral("type")], QStringLiteral("input_audio_buffer.append"));
        // Bytes of 0xFB encode as "+/v7" repeated, so this also pins the standard base64 alphabet;
        // the URL-safe one would give "-_v7". 4800 divides by three, so there is no padding.
        EXPECT_EQ(event[QStringLiteral("audio")], QString::fromLatin1(pcm.toBase64()));
    }
    // Two appends end at sequence 1, so counting starts at 0 and the session.update takes no
    // number. The wait is needed because the server can see a frame before the client has noted
    // its send as complete.
    EXPECT_TRUE(runUntil([this] { return client->completedOutboundSequence() == 1; }));
}

TEST_F(RealtimeClientWireTest, TheOnlyHeaderTheClientAddsIsTheBearerLine)
{
    ASSERT_TRUE(startAndWaitForSession());
    QList<QByteArray> names = session().upgrade().headers.keys();
    // What the WebSocket handshake itself needs.
    for (const char *handshake : {"host", "upgrade", "connection", "sec-websocket-key", "sec-websocket-version", "origin"})
        names.removeAll(handshake);
    // ElementsAre matches the whole list, so one more header of any name fails the test.
    EXPECT_THAT(names, ElementsAre("authorization"));
}

TEST_F(RealtimeClientWireTest, DeltasFromTheServiceMakeTheTextAndStopClosesNormally)
{
    // Set before the start, because the script has to be in place when the session appears.
    standIn.onSession = [](RealtimeStandInSession &session) {
        session.onEvent = [](RealtimeStandInSession &session, const QJsonObject &event) {
            // Without this filter any later event from the client would play the script again.
            if (event[QStringLiteral("type")] != QStringLiteral("session.update"))
                return;
            // A binary frame and a text that is not JSON must both be passed over; the check that
            // error() is empty covers them.
            session.sendBinary("\x01\x02");
            session.sendText(QStringLiteral("not json"));
            session.sendEvent({{QStringLiteral("type"), QStringLiteral("conversation.item.input_audio_transcription.delta")},
                               {QStringLiteral("item_id"), QStringLiteral("B")},
                               {QStringLiteral("delta"), QStringLiteral("world")}},
                              20ms);
            session.sendEvent({{QStringLiteral("type"), QStringLiteral("input_audio_buffer.committed")},
                               {QStringLiteral("item_id"), QStringLiteral("A")}});
            // previous_item_id puts B after A. The text must follow this order although B's
            // "world" is scripted ahead of A's "Hello".
            session.sendEvent({{QStringLiteral("type"), QStringLiteral("input_audio_buffer.committed")},
                               {QStringLiteral("item_id"), QStringLiteral("B")},
                               {QStringLiteral("previous_item_id"), QStringLiteral("A")}});
            session.sendEvent({{QStringLiteral("type"), QStringLiteral("conversation.item.input_audio_transcription.completed")},
                               {QStringLiteral("item_id"), QStringLiteral("A")},
                               {QStringLiteral("transcript"), QStringLiteral("Hello")}},
                              40ms);
        };
    };
    ASSERT_TRUE(startAndWaitForSession());
    ASSERT_TRUE(runUntil([this] { return client->accumulatedText() == QStringLiteral("Hello world"); }));
    EXPECT_EQ(client->error(), std::nullopt);
    EXPECT_EQ(client->stop(), QStringLiteral("Hello world"));
    // stop() returns the text at once, while the close handshake still needs the event loop to
    // turn. 1000 is the WebSocket code for a normal closure.
    ASSERT_TRUE(runUntil([this] { return session().closed(); }));
    EXPECT_EQ(session().closeCode(), 1000);
}

TEST_F(RealtimeClientWireTest, APeerThatDropsTheConnectionFailsTheSession)
{
    standIn.onSession = [](RealtimeStandInSession &session) { session.abort(); };
    ASSERT_TRUE(startAndWaitForSession());
    ASSERT_TRUE(runUntil([this] { return client->error().has_value(); }));
    // The drop can hit while the configuration is being sent or later while the client is
    // receiving, so either prefix is right.
    EXPECT_TRUE(client->error()->startsWith(QStringLiteral("Realtime receive failed: ")) ||
                client->error()->startsWith(QStringLiteral("Failed to configure session: ")))
        << client->error()->toStdString();
}

TEST_F(RealtimeClientWireTest, APeerThatStopsReadingStallsTheSendsAndTheQueueStaysBounded)
{
    standIn.onSession = [](RealtimeStandInSession &session) {
        // Reading stops at the first event, the session.update, so the start can still succeed and
        // the stall falls on the audio.
        session.onEvent = [](RealtimeStandInSession &session, const QJsonObject &) { session.stopReading(); };
    };
    ASSERT_TRUE(startAndWaitForSession());
    ASSERT_TRUE(runUntil([this] { return starting.isFinished(); }));
    // Audio far faster than a microphone gives it, until the connection's buffers are full and the
    // queue behind the stalled send runs over (or the send times out first).
    const QByteArray chunk(4800, 'a');
    qint64 largestQueue = 0;
    // The condition does the sending itself: each check pushes up to 16 chunks, 76,800 bytes or
    // 1.6 s of audio, and the event loop turns in between.
    const bool failed = runUntil(
        [&] {
            for (int burst = 0; burst < 16 && !client->transportFailure(); ++burst) {
                client->sendAudio(chunk);
                // Sampled after each send, since the queue is emptied after the failure and its
                // peak could not be read later.
                largestQueue = std::max(largestQueue, client->outboundEvents().byteCount);
            }
            return client->transportFailure().has_value();
        },
        30s);
    ASSERT_TRUE(failed);
    EXPECT_THAT(client->transportFailure()->toStdString(),
                testing::AnyOf("Realtime send failed: Realtime send timed out",
                               "Realtime send queue exceeded its bounded capacity; full audio will be transcribed after recording"));
    EXPECT_LE(largestQueue, RealtimeTranscriptionClient::kOutboundBytes);
    // Emptied once the stalled send gives up.
    EXPECT_TRUE(runUntil([this] { return client->outboundEvents().events.empty(); }));
    client->stop();
}

} // namespace
