// SPDX-License-Identifier: GPL-3.0-or-later
// A standalone engine over the fake recorder streaming to the realtime stand-in over TLS on the
// loopback, with the own key in its environment.
#include <QuorvantisLib/engine/RecordingEngine.h>
#include <QuorvantisLib/realtime/RealtimeTranscriptionClient.h>

#include <QuorvantisFoundation/SystemScheduler.h>
#include <QuorvantisFoundation/Uuid.h>

#include <tests/doubles/realtime-stand-in/RealtimeStandIn.h>
#include <tests/support/RealtimeStandInOperations.h>
#include <tests/QuorvantisLib/StandardStreamLines.h>
#include <tests/support/EventLoop.h>
#include <tests/support/FakeEngineDesktop.h>
#include <tests/support/TemporaryHome.h>
#include <tests/support/TestCertificates.h>

#include <gtest/gtest.h>

namespace {

class RecordingEngineRealtimeWireTest : public testing::Test, protected FakeEngineDesktop {
protected:
    RecordingEngineRealtimeWireTest()
    {
        // The realtime hooks and the key go into the operations first, because the engine takes
        // them over by move.
        RecordingEngineOperations operations = fakeOperations();
        streamToRealtimeStandIn(operations, scheduler, standIn, QStringLiteral("QUORVANTIS_OPENAI_API_KEY"), QStringLiteral("sk-wire-engine"));
        engine = std::make_unique<RecordingEngine>(
            home.path(),
            PreferencesSuite::open(QStringLiteral("engine-wire.") + newUuidText(), home.filePath(QStringLiteral("preferences"))),
            std::nullopt, false, nullptr, std::move(operations), scheduler);
    }
    // Calling back() on an empty list is undefined, so a caller must first know that a session has
    // connected.
    RealtimeStandInSession &session() { return *standIn.sessions().back(); }
    // The audio of the appends the session received, in order, one entry per append.
    QList<QByteArray> appendedAudio()
    {
        QList<QByteArray> audio;
        for (const QJsonObject &event : session().events()) {
            if (event[QStringLiteral("type")] == QStringLiteral("input_audio_buffer.append"))
                audio.append(QByteArray::fromBase64(event[QStringLiteral("audio")].toString().toLatin1()));
        }
        return audio;
    }

    StandardErrorLines standardError;
    TemporaryHome home;
    QObject context;
    SystemScheduler scheduler{&context};
    RealtimeStandIn standIn{TestCertificates::shared().serverConfiguration};
    std::unique_ptr<RecordingEngine> engine;
};

TEST_F(RecordingEngineRealtimeWireTest, TheCaptureGoesOutInBlocksAndTheDeltasComeBackCleaned)
{
    engine->startRecording(RecordingTrigger::manual, RecordingPasteTargetSelection::frozen(std::nullopt));
    ASSERT_TRUE(runUntil([this] { return recorder != nullptr; }));
    QByteArray captured;
    // 251 does not divide the block size: the second block starts with 4800 % 251 = 31 instead of
    // 0, so a repeated or swapped block would not compare equal.
    for (int index = 0; index < 12000; ++index)
        captured.append(char(index % 251));
    recorder->deliver(captured);
    // The emptiness check comes first and guards session() inside appendedAudio(). Of 12,000
    // bytes, two blocks make 9,600 and 2,400 stay behind.
    ASSERT_TRUE(runUntil([this] { return !standIn.sessions().empty() && appendedAudio().size() == 2; }));

    const std::vector<QJsonObject> events = session().events();
    // One session.update and two appends make three; stopping here also guards events[0].
    ASSERT_GE(events.size(), 3U);
    EXPECT_EQ(events[0][QStringLiteral("type")], QStringLiteral("session.update"));
    EXPECT_EQ(session().upgrade().headers.value("authorization"), "Bearer sk-wire-engine");
    // Blocks of 4,800 bytes; the rest waits for the end of the capture.
    EXPECT_EQ(appendedAudio(), (QList<QByteArray>{captured.left(4800), captured.mid(4800, 4800)}));
    // A whole commit unit is there: a periodic commit follows at a tick.
    ASSERT_TRUE(runUntil([this] {
        return session().events().back()[QStringLiteral("type")] == QStringLiteral("input_audio_buffer.commit");
    }));

    for (const QString &delta : {QStringLiteral("so so"), QStringLiteral(" it streams")}) {
        session().sendEvent({{QStringLiteral("type"), QStringLiteral("conversation.item.input_audio_transcription.delta")},
                             {QStringLiteral("item_id"), QStringLiteral("item-1")},
                             {QStringLiteral("delta"), delta}});
    }
    ASSERT_TRUE(runUntil([this] { return engine->streamingText() == QStringLiteral("so so it streams"); }));
    // The raw text keeps the doubled "so so", while the live text shows the repeated word once.
    EXPECT_EQ(engine->liveTranscriptionText(), QStringLiteral("so it streams"));

    // Held weakly, so the test does not itself keep the client alive and expired() can become
    // true.
    const std::weak_ptr<RealtimeTranscriptionClient> client = engine->realtimeClient();
    engine->cancelRecording();
    ASSERT_TRUE(runUntil([this] { return session().closed(); }));
    // 1000 is the WebSocket code for a normal closure, so the cancel ended with a close handshake
    // and not a dropped connection.
    EXPECT_EQ(session().closeCode(), 1000);
    EXPECT_TRUE(runUntil([&client] { return client.expired(); }));
}

} // namespace
