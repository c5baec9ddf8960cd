// SPDX-License-Identifier: GPL-3.0-or-later
// A standalone engine's live transcription with the user's own key, over fake sockets on virtual
// time.
#include "RecordingEngineFixture.h"

#include <QuorvantisLib/engine/BlockingOperation.h>
#include <QuorvantisLib/realtime/RealtimeTranscriptionClient.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <gmock/gmock.h>

using namespace std::chrono_literals;
using testing::IsEmpty;

namespace {

// Runs a standalone engine's live transcription against fake sockets and follows the client from
// the key lookup to the closing of its connection. The constructor puts a key into the environment
// before engine() copies it; a start then reads the key on the blocking pool, creates the client
// and, once virtual time moves, opens a socket. Tests feed server events through the newest socket
// and read the engine's text, its log and the list of sockets made. That list keeps growing within
// a test, so counts are of all connections so far.
class RecordingEngineRealtimeTest : public RecordingEngineTest {
protected:
    RecordingEngineRealtimeTest()
    {
        provider = nullptr;
        environment.insert(QStringLiteral("OPENAI_API_KEY"), QStringLiteral("sk-engine-key"));
    }
    // Moves in 5 ms steps and delivers posted events after each, so that work resumed by one timer
    // can set the next before time goes on. A duration is rounded up to whole steps: 12 ms moves
    // the clock by 15, and zero does nothing.
    void advance(std::chrono::milliseconds duration)
    {
        for (auto passed = 0ms; passed < duration; passed += 5ms) {
            scheduler.advance(5ms);
            deliverPostedEvents();
        }
    }
    // Needs a socket to have been made already, as it delivers to the latest one. The type is
    // inserted last, into a copy, so it replaces any "type" among the fields. The 100 ms
    // afterwards let the engine take the event in before the caller checks the text.
    void deliverEvent(const QString &type, const QJsonObject &fields)
    {
        QJsonObject event = fields;
        event.insert(QStringLiteral("type"), type);
        realtimeSockets.last().deliver(QString::fromUtf8(QJsonDocument(event).toJson(QJsonDocument::Compact)));
        advance(100ms);
    }
    void deliverDelta(const QString &delta)
    {
        // The item id is the same for each delta, so successive calls extend one piece of text.
        deliverEvent(QStringLiteral("conversation.item.input_audio_transcription.delta"),
                     {{QStringLiteral("item_id"), QStringLiteral("item-1")}, {QStringLiteral("delta"), delta}});
    }
};

TEST_F(RecordingEngineRealtimeTest, AnOwnKeyCaptureStreamsLiveAndItsCancelStopsTheClientAndTheStream)
{
    startRecording();
    EXPECT_TRUE(log().contains(QStringLiteral("startNativeRecording apiKeyConfigured=true\n")));
    ASSERT_TRUE(engine().realtimeClient());
    // The client exists as soon as the capture runs, but its socket is made only when the stream
    // gets virtual time.
    advance(10ms);
    ASSERT_EQ(realtimeSockets.made.size(), 1U);
    EXPECT_EQ(realtimeSockets.last().request.headers,
              (QList<std::pair<QByteArray, QByteArray>>{{"Authorization", "Bearer sk-engine-key"}}));
    EXPECT_TRUE(log().contains(QStringLiteral("realtime streaming task starting language=en\n")));
    EXPECT_TRUE(log().contains(QStringLiteral("realtime start completed streaming=true error=\n")));

    deliverDelta(QStringLiteral("hello hello"));
    deliverDelta(QStringLiteral(" world"));
    // The raw text keeps what the server sent, while the live text drops the immediate repeat:
    // "hello hello world" is shown as "hello world".
    EXPECT_EQ(engine().streamingText(), QStringLiteral("hello hello world"));
    EXPECT_EQ(engine().liveTranscriptionText(), QStringLiteral("hello world"));

    // A weak pointer watches the client without keeping it alive. The engine lets go of it in
    // cancelRecording(), but it expires only after the 200 ms in which the stream winds up.
    const std::weak_ptr<RealtimeTranscriptionClient> client = engine().realtimeClient();
    engine().cancelRecording();
    EXPECT_EQ(realtimeSockets.last().closed, (FakeHostedSocket::Close{1000, QString()}));
    EXPECT_FALSE(engine().realtimeClient());
    EXPECT_TRUE(engine().liveTranscriptionText().isEmpty());
    advance(200ms);
    // The stream held the client until it ended.
    EXPECT_TRUE(client.expired());

    // The next capture starts with no text of the last one.
    EXPECT_EQ(engine().streamingText(), QStringLiteral("hello hello world"));
    startRecording();
    EXPECT_TRUE(engine().streamingText().isEmpty());
    EXPECT_TRUE(engine().liveTranscriptionText().isEmpty());
    advance(10ms);
    EXPECT_EQ(realtimeSockets.made.size(), 2U);
    engine().cancelRecording();
}

// A capture abandoned during its warm-up stops its client; one abandoned before its stream ran never
// connects at all.
TEST_F(RecordingEngineRealtimeTest, AnAbandonedWarmUpStopsTheClientOrNeverOpensIt)
{
    for (const bool streamRan : {true, false}) {
        SCOPED_TRACE(streamRan);
        // Both passes share one engine and one list of sockets, so the count is taken anew: the
        // first pass goes from 0 to 1, the second has to stay at 1.
        const std::size_t socketsBefore = realtimeSockets.made.size();
        // The fixture's startRecording() would deliver a first chunk and end the warm-up, so the
        // engine is started directly.
        engine().startRecording(RecordingTrigger::manual, RecordingPasteTargetSelection::frozen(std::nullopt));
        ASSERT_TRUE(runUntil([this] { return engine().isWarmingUpCapture(); }));
        ASSERT_TRUE(engine().realtimeClient());
        if (streamRan)
            advance(10ms);
        engine().cancelRecording();
        EXPECT_FALSE(engine().realtimeClient());
        // Time goes on after the cancel so that a stream left behind would have the chance to
        // connect and be counted.
        advance(200ms);
        if (streamRan) {
            ASSERT_EQ(realtimeSockets.made.size(), socketsBefore + 1);
            EXPECT_EQ(realtimeSockets.last().closed, (FakeHostedSocket::Close{1000, QString()}));
        } else {
            EXPECT_EQ(realtimeSockets.made.size(), socketsBefore);
        }
    }
}

// The stop lets the client's final text settle within its budget, then closes it.
TEST_F(RecordingEngineRealtimeTest, TheStopFinishesTheClientThenClosesIt)
{
    startRecording();
    advance(10ms);
    ASSERT_EQ(realtimeSockets.made.size(), 1U);
    engine().stopAndTranscribe();
    // The log line marks the moment after the audio has drained and before the client is closed;
    // stopAndWait() would not stop at that point to show the socket still open.
    ASSERT_TRUE(runUntil([this] { return log().contains(QStringLiteral("stage=pcm_drain_complete")); }));
    EXPECT_FALSE(realtimeSockets.last().closed);
    // No final text is delivered, so the client has nothing to settle on and is closed as virtual
    // time runs on.
    advance(1600ms);
    EXPECT_EQ(realtimeSockets.last().closed, (FakeHostedSocket::Close{1000, QString()}));
    EXPECT_FALSE(engine().realtimeClient());
}

TEST_F(RecordingEngineRealtimeTest, ARecorderThatFailsToStartLeavesNoClientAndNoStream)
{
    // Set before the start, since the recorder is created and fails within it. A non-null recorder
    // therefore means that the attempt was made, not that it succeeded.
    recorderStartFailure = QStringLiteral("No input device");
    engine().startRecording(RecordingTrigger::manual, RecordingPasteTargetSelection::frozen(std::nullopt));
    ASSERT_TRUE(runUntil([this] { return recorder != nullptr; }));
    EXPECT_EQ(engine().statusMessage(), QStringLiteral("Failed: No input device"));
    EXPECT_TRUE(log().contains(QStringLiteral("startNativeRecording apiKeyConfigured=true\n")));
    EXPECT_FALSE(engine().realtimeClient());
    // The absence of a stream is checked after half a second of virtual time, so that one merely
    // waiting for its turn would show.
    advance(500ms);
    EXPECT_THAT(realtimeSockets.made, IsEmpty());
    EXPECT_FALSE(log().contains(QStringLiteral("realtime streaming task starting")));
}

TEST_F(RecordingEngineRealtimeTest, WithoutAKeyOrWithAProviderNothingConnects)
{
    struct Row {
        const char *name;
        bool hasProvider;
        bool hasKey;
    };
    const Row rows[] = {{"standalone without a key", false, false}, {"provider engine with a key", true, true}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The provider and the environment are taken over when the engine is built, so each row
        // needs a new engine for its settings to count.
        destroyEngine();
        // Pending writes have to end before the log is removed, or a late one could bring lines of
        // the previous row back into the file that log() reads.
        NativeAppLog::waitForWrites();
        QFile::remove(home.filePath(QStringLiteral(".tavro/quorvantis/Quorvantis.log")));
        provider = row.hasProvider ? std::make_shared<FakeTranscriptionProvider>() : nullptr;
        if (!row.hasKey)
            environment.remove(QStringLiteral("OPENAI_API_KEY"));
        startRecording();
        EXPECT_TRUE(log().contains(QStringLiteral("startNativeRecording apiKeyConfigured=false\n")));
        EXPECT_FALSE(engine().realtimeClient());
        advance(300ms);
        EXPECT_THAT(realtimeSockets.made, IsEmpty());
        engine().cancelRecording();
    }
}

// The own key is read off the main thread: the start returns before it is known, and the capture
// begins, streaming with it, once it is.
TEST_F(RecordingEngineRealtimeTest, TheCaptureBeginsOnceItsKeyIsRead)
{
    engine().startRecording(RecordingTrigger::manual, RecordingPasteTargetSelection::frozen(std::nullopt));
    // No event has been delivered since the start, so the key cannot have come back yet. The
    // pending start already blocks another one, though no recorder exists.
    EXPECT_FALSE(recorder);
    EXPECT_FALSE(engine().canStartRecording());
    ASSERT_TRUE(runUntil([this] { return recorder != nullptr; }));
    EXPECT_TRUE(engine().isWarmingUpCapture());
    EXPECT_TRUE(log().contains(QStringLiteral("startNativeRecording apiKeyConfigured=true\n")));
    ASSERT_TRUE(engine().realtimeClient());
    engine().cancelRecording();
}

// A start given up while its key is read never begins its capture, whenever the key arrives.
TEST_F(RecordingEngineRealtimeTest, AStartGivenUpWhileItsKeyIsReadBeginsNothing)
{
    struct Row {
        const char *name;
        std::function<void(RecordingEngine &)> giveUp;
        // Null means that no log line is looked for, as in the "released" row.
        const char *logged;
    };
    const Row rows[] = {
        {"stopped", [](RecordingEngine &engine) { engine.toggleRecording(); }, "reason=stopped"},
        {"cancelled", [](RecordingEngine &engine) { engine.cancelRecording(); }, "reason=cancelled"},
        {"released", [](RecordingEngine &engine) { engine.cancelPendingStart(); }, nullptr},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        engine().startRecording(RecordingTrigger::manual, RecordingPasteTargetSelection::frozen(std::nullopt));
        // Giving up follows the start with no event delivered in between, so the key is still
        // outstanding in each row.
        row.giveUp(engine());
        EXPECT_TRUE(engine().canStartRecording());
        if (row.logged) {
            // The log gathers the lines of all rows, but the reasons differ, so a match can only
            // come from the row being run.
            EXPECT_TRUE(log().contains(QStringLiteral("capture abandoned while the own key was read ")
                                       + QString::fromLatin1(row.logged)));
        }
        // The lookup starts, ends on the blocking pool, and its key comes back.
        deliverPostedEvents();
        // The order matters: the first delivery lets the lookup begin, the wait sees it through,
        // and the second delivery hands its result back. Without the last step the checks would
        // run before a late key could do any harm.
        BlockingOperation::pool().waitForDone();
        deliverPostedEvents();
        EXPECT_FALSE(recorder);
        EXPECT_FALSE(engine().realtimeClient());
        EXPECT_EQ(engine().statusMessage(), QStringLiteral("Ready"));
    }
}

TEST_F(RecordingEngineRealtimeTest, TheKeyIsLookedUpAgainForEveryCapture)
{
    // This has to come before the first engine() call, which copies the environment. From then on
    // the engine is not rebuilt, so a key found by the second capture has to come from a new
    // lookup.
    environment.remove(QStringLiteral("OPENAI_API_KEY"));
    startRecording();
    EXPECT_FALSE(engine().realtimeClient());
    engine().cancelRecording();

    // A key saved in the standard store before the keyring held it.
    preferences()->setText(QStringLiteral("openAIAPIKey"), QStringLiteral("sk-stored-key"));
    startRecording();
    ASSERT_TRUE(engine().realtimeClient());
    advance(10ms);
    ASSERT_EQ(realtimeSockets.made.size(), 1U);
    EXPECT_EQ(realtimeSockets.last().request.headers,
              (QList<std::pair<QByteArray, QByteArray>>{{"Authorization", "Bearer sk-stored-key"}}));
    engine().cancelRecording();
}

} // namespace
