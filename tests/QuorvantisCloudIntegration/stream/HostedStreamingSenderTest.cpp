// SPDX-License-Identifier: GPL-3.0-or-later
// The audio sender: the credit window, input.finish and the end of sending, on a fake socket and
// against the hosted service double, and a whole capture transcribed by the double.
#include "HostedStreamingDoubleFixture.h"

#include <QuorvantisProduct/model/ProductError.h>

#include <QJsonDocument>
#include <QTimer>

namespace {

using SenderParts = HostedStreamingSession::Parts;
using SenderScript = HostedStreamScript;

// Frames are compared with these exact bytes, so a finish with additional members would not be
// recognised as one.
const QByteArray kSenderFinish = R"({"type":"input.finish"})";

QJsonObject senderEvent(const QString &type, const QJsonObject &members = {})
{
    // `type` and `sessionId` are inserted last, so `members` cannot replace them.
    QJsonObject event = members;
    event.insert("type", type);
    event.insert("sessionId", kHostedStreamingCaptureID);
    return event;
}

// `window` is the number of audio bytes that may be sent but not yet acknowledged. The tests
// choose it to either hold the sender back or stay out of its way.
QJsonObject senderReady(qint64 window)
{
    return senderEvent("session.ready",
                       {{"format", QJsonObject{{"encoding", "pcm_s16le"}, {"sampleRateHz", 24000}, {"channels", 1}}},
                        {"maxInFlightAudioBytes", window}});
}

// Each test session gets at most one of these, so the running total and the newly acknowledged
// bytes are the same number in the calls here.
QJsonObject senderAck(qint64 totalBytes, qint64 bytes)
{
    return senderEvent("audio.accepted", {{"totalBytes", totalBytes}, {"bytes", bytes}});
}

// What went out after session.start: "<size>" per audio frame, "finish" for input.finish.
std::vector<std::string> senderFrames(const FakeHostedSocket &socket)
{
    std::vector<std::string> frames;
    // Index 0 is session.start, which goes out before any audio and is left out of the comparison.
    for (size_t index = 1; index < socket.sent.size(); ++index) {
        const HostedSocketMessage &message = socket.sent[index];
        if (message.kind == HostedSocketMessage::Kind::binary)
            frames.push_back(std::to_string(message.data.size()));
        else
            frames.push_back(message.data == kSenderFinish ? "finish" : message.data.toStdString());
    }
    return frames;
}

// Serves both kinds of test: onFakeSocket() gives full control over events and sends, while
// streamingSession() runs against the service double.
class HostedStreamingSenderTest : public HostedStreamingDoubleFixture {
protected:
    // A session on a fake socket whose connection waits for events.
    std::shared_ptr<HostedStreamingSession> onFakeSocket()
    {
        auto session = makeSession();
        EXPECT_TRUE(settle([&] { return !sockets.made.empty() && sockets.last().isReceiving(); }));
        return session;
    }

    // Applies `event` as the connection would and lets the sender act on it.
    void receive(HostedStreamingSession &session, const QJsonObject &event)
    {
        // The event goes straight to the session without passing through the socket. The sender
        // runs as separate work, so drain() is needed before its reaction can be seen.
        HostedStreamingSessionAccess::handle(session, event);
        drain();
    }

    // Settles until the frames sent after session.start are `expected`, then checks nothing more
    // follows.
    void expectFrames(const std::vector<std::string> &expected)
    {
        // settle() stops as soon as the frames match, so it cannot notice a surplus frame. The
        // drain and second comparison do that.
        EXPECT_TRUE(settle([&] { return senderFrames(sockets.last()) == expected; }));
        drain();
        EXPECT_EQ(senderFrames(sockets.last()), expected);
    }
};

TEST_F(HostedStreamingSenderTest, NothingGoesBeforeReadyThenTheQueueDrainsWithinTheWindow)
{
    const auto session = onFakeSocket();
    // Three separate appends of 10,000 bytes are sent as three frames and are not merged into
    // bigger ones.
    for (int chunk = 0; chunk < 3; ++chunk)
        session->appendPCM(QByteArray(10'000, '\x01'));
    expectFrames({});

    // Of a window of 24,000 bytes the first two chunks take 20,000; the third waits.
    receive(*session, senderReady(24'000));
    expectFrames({"10000", "10000"});
    // The acknowledgement leaves 10,000 bytes in flight, and 10,000 more make 20,000, which fits.
    // Before it, the third chunk would have made 30,000 of 24,000.
    receive(*session, senderAck(10'000, 10'000));
    expectFrames({"10000", "10000", "10000"});
}

TEST_F(HostedStreamingSenderTest, InputFinishFollowsTheLastChunkOnce)
{
    struct Row {
        const char *name;
        bool endedBeforeReady;
        // The number of audio frames expected. The code below only asks whether it is above zero:
        // one append of 28,800 bytes goes out as 24,000 and 4,800.
        int chunks;
        std::vector<std::string> frames;
    };
    const Row rows[] = {
        {"ended before ready", true, 2, {"24000", "4800", "finish"}},
        {"ended after ready with audio queued", false, 2, {"24000", "4800", "finish"}},
        {"ended after ready with an empty queue", false, 0, {"finish"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const auto session = onFakeSocket();
        if (row.chunks > 0)
            session->appendPCM(QByteArray(28'800, '\x01'));
        if (row.endedBeforeReady)
            session->inputEnded();
        // A window of 96,000 bytes holds all the audio, so no acknowledgement is needed for the
        // finish to go out.
        receive(*session, senderReady(96'000));
        // In the first row this is the second call, and it must not produce a second finish.
        session->inputEnded();
        expectFrames(row.frames);
        // Acknowledgements wake the sender again; it has nothing more to send.
        if (row.chunks > 0)
            receive(*session, senderAck(28'800, 28'800));
        expectFrames(row.frames);
    }
}

TEST_F(HostedStreamingSenderTest, AppendsDuringASendAreAllSentInOrder)
{
    // Sends are held from the start, so session.start is held as well and has to be released below
    // before the session can go on to receive.
    sockets.prepare = [](FakeHostedSocket &socket) { socket.holdSends = true; };
    const auto session = makeSession();
    ASSERT_TRUE(settle([&] { return !sockets.made.empty() && !sockets.last().sent.empty(); }));
    FakeHostedSocket &socket = sockets.last();
    socket.releaseSends();
    ASSERT_TRUE(settle([&] { return socket.isReceiving(); }));

    // The eleven chunks add up to 26,400 bytes, well within this window, so only the held send
    // delays them.
    receive(*session, senderReady(192'000));
    session->appendPCM(QByteArray(2'400, char(0)));
    ASSERT_TRUE(settle([&] { return socket.sent.size() == 2; }));
    // The first chunk's send is held while ten more arrive.
    for (char fill = 1; fill <= 10; ++fill)
        session->appendPCM(QByteArray(2'400, fill));
    drain();
    // Still just session.start and the first chunk: the sender has one send under way at a time,
    // which is what keeps the order.
    EXPECT_EQ(socket.sent.size(), 2u);

    socket.releaseSends();
    ASSERT_TRUE(settle([&] {
        // Each following send is held in its turn, so every poll releases again until
        // session.start and the eleven chunks are out.
        socket.releaseSends();
        return socket.sent.size() == 12;
    }));
    // Each chunk is filled with its own number, so chunk 0 must be at index 1 and chunk 10 at
    // index 11.
    for (char fill = 0; fill <= 10; ++fill)
        EXPECT_EQ(socket.sent[size_t(fill) + 1].data, QByteArray(2'400, fill));
}

TEST_F(HostedStreamingSenderTest, AFailedSendEndsTheSessionAndNothingMoreGoesOut)
{
    const auto session = onFakeSocket();
    receive(*session, senderReady(96'000));
    session->appendPCM(QByteArray(24'000, '\x01'));
    expectFrames({"24000"});

    // The window would admit everything: 24,000 + 72,000 is exactly 96,000. Only the failed send
    // can keep the last two chunks back.
    sockets.last().failNextSend = HttpTransferError(HttpTransferError::Case::network, HttpTransferError::Condition::connectionLost);
    session->appendPCM(QByteArray(72'000, '\x02'));
    EXPECT_EQ(outcomeOf(finishing(*session)).productError(),
              "The hosted audio upload was interrupted. Your captured audio remains on this computer.");
    // The failure is reported once, although two chunks are still queued behind it.
    EXPECT_EQ(reportedStates(), std::vector{LiveTranscriptionState::unavailable()});
    // The failed second chunk was the last frame handed to the socket.
    expectFrames({"24000", "24000"});
}

TEST_F(HostedStreamingSenderTest, NothingGoesOutAfterTheSessionEnded)
{
    const auto session = onFakeSocket();
    receive(*session, senderReady(24'000));
    // The window takes one chunk, so 48,000 bytes are still queued when the session is cancelled.
    session->appendPCM(QByteArray(72'000, '\x01'));
    expectFrames({"24000"});
    session->cancel();
    drain();
    // In a live session this acknowledgement would free the window for the next chunk.
    receive(*session, senderAck(24'000, 24'000));
    expectFrames({"24000"});
    // The session's tasks must also end and not stay waiting for credit that no longer matters.
    EXPECT_TRUE(settle([&] { return !HostedStreamingSessionAccess::hasRunningTask(*session); }));
}

TEST_F(HostedStreamingSenderTest, TheDoubleSeesNoBreachOfItsWindow)
{
    struct Row {
        const char *name;
        qint64 window;
        std::chrono::milliseconds readyDelay;
        int ackBatch;
        bool endBeforeReady;
    };
    // In the first row each chunk fills the window, so every next one has to wait for an
    // acknowledgement. In the second, four of the eight chunks fit, and all of them are queued
    // before ready arrives.
    const Row rows[] = {
        {"one chunk of a 24,000-byte window in flight at a time", 24'000, std::chrono::milliseconds(0), 1, false},
        {"the input ended before a late ready", 96'000, std::chrono::milliseconds(100), 2, true},
    };
    size_t index = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        SenderScript script;
        script.window = row.window;
        script.readyDelay = row.readyDelay;
        script.ackBatch = row.ackBatch;
        script.ackDelay = std::chrono::milliseconds(5);
        hosted.stream.queueScript(script);
        const auto session = streamingSession();
        for (int chunk = 0; chunk < 8; ++chunk)
            session->appendPCM(QByteArray(24'000, char(chunk)));
        // The double keeps the streams of earlier rows, so `index` picks the one that belongs to
        // this row.
        const HostedStreamRecord &stream = startedStream(index);
        if (row.endBeforeReady)
            session->inputEnded();
        // Where the row has not ended the input, finishing() does, so both rows end in
        // input.finish.
        const auto outcome = outcomeOf(finishing(*session));
        EXPECT_EQ(outcome.value, (RecordingProviderResult{script.finalText, std::nullopt})) << outcome.productError();
        EXPECT_TRUE(stream.breaches.isEmpty());
        EXPECT_EQ(stream.audioBytes, 192'000);
        QStringList expected{"session.start"};
        for (int chunk = 0; chunk < 8; ++chunk)
            expected.append("<binary>");
        expected.append("input.finish");
        EXPECT_EQ(stream.kinds(), expected);
        ++index;
    }
}

TEST_F(HostedStreamingSenderTest, AMinuteOfAudioIsTranscribedByTheDoubleFromEndToEnd)
{
    // Declared before the session because its timing callback holds a reference to this vector.
    std::vector<HostedTranscriptionTiming::Phase> phases;
    SenderScript script;
    // The surrounding spaces and the line break must reach the result unchanged, so trimming
    // anywhere on the way would fail the test.
    script.finalText = QStringLiteral("  A minute of speech, word for word.\n");
    script.ackDelay = std::chrono::milliseconds(2);
    hosted.stream.script = script;
    const auto session = streamingSession([&](SenderParts &parts) {
        parts.onTiming = [&](const HostedTranscriptionTiming &timing) { phases.push_back(timing.phase); };
    });

    // Sixty seconds of PCM at ten times real speed: a tenth of a second every ten milliseconds.
    constexpr int kChunks = 600;
    int appended = 0;
    QTimer feed;
    feed.setTimerType(Qt::PreciseTimer);
    QObject::connect(&feed, &QTimer::timeout, [&] {
        // 4,800 bytes are a tenth of a second. The fill value changes with each chunk.
        if (appended < kChunks)
            session->appendPCM(QByteArray(4'800, char(appended++ % 100)));
    });
    feed.start(std::chrono::milliseconds(10));
    ASSERT_TRUE(runUntil(
        [&] {
            // The scheduler's work is run by hand here, alongside the Qt events that drive the
            // timer. An early outcome ends the wait too, so a failed session shows its error below
            // and does not run into the 30-second limit.
            scheduler.runPending();
            return appended == kChunks || HostedStreamingSessionAccess::hasOutcome(*session);
        },
        std::chrono::seconds(30)));
    feed.stop();
    session->inputEnded();

    const auto outcome = outcomeOf(finishing(*session));
    EXPECT_EQ(outcome.value, (RecordingProviderResult{script.finalText, std::nullopt})) << outcome.productError();
    using Phase = HostedTranscriptionTiming::Phase;
    // Each phase is reported once, the sent finish before the received text.
    EXPECT_EQ(phases, (std::vector{Phase::inputFinishSent, Phase::finalReceived}));
    // The result can arrive before the double has recorded the close, so the close code is read
    // only after `closed` is set.
    ASSERT_TRUE(settle([&] { return hosted.stream.sessions().size() == 1 && hosted.stream.sessions().front().closed; }));
    const HostedStreamRecord &stream = hosted.stream.sessions().front();
    // 1000 is the WebSocket code for a normal closure.
    EXPECT_EQ(stream.closeCode, 1000);
    // 600 chunks of 4,800 bytes and 60 seconds of 48,000 bytes are both 2,880,000.
    EXPECT_EQ(stream.audioBytes, 60 * 48'000);
    EXPECT_EQ(stream.acknowledgedBytes, 60 * 48'000);
    EXPECT_TRUE(stream.breaches.isEmpty());
    EXPECT_EQ(stream.count("input.finish"), 1);
}

} // namespace
