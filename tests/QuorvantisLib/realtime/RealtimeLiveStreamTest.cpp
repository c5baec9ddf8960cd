// SPDX-License-Identifier: GPL-3.0-or-later
// The live stream of a capture on virtual time, over a client on fake sockets and a host the test
// drives.
#include "RealtimeClientHarness.h"

#include <QuorvantisLib/engine/RealtimeLiveStream.h>

#include <tests/support/FakeRealtimeLiveStreamHost.h>

#include <gmock/gmock.h>

using namespace std::chrono_literals;
using testing::Contains;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing::StartsWith;

namespace {

// Runs the live stream with a fake host, fake sockets and a scheduler that moves when a test
// advances it, so ticks and commit times are exact. The stream starts the client, then sleeps and
// wakes in a loop in which it shows changed text on the host and commits audio while the host is
// recording. Two conditions are kept apart throughout: the end of the recording stops the commits,
// while the stopping of the client ends the stream. A test therefore stops the client and advances
// 100 ms before it expects the task to be finished.
const QString kLivePreviewUnavailable = QStringLiteral("Live preview unavailable \u2014 will transcribe after recording");

class RealtimeLiveStreamTest : public RealtimeClientHarness {
protected:
    // Makes a new client and a new stream on each call, so a test can run several in turn. pump()
    // lets the start go as far as it can without virtual time passing.
    void run(const QString &language = QStringLiteral("en"))
    {
        live = std::make_shared<RealtimeTranscriptionClient>(QStringLiteral("sk-live-key"), home.path(), scheduler,
                                                             sockets.factory());
        // The host is passed twice, as the interface to call and as a QPointer, which becomes null
        // if the object is destroyed.
        stream = SharedTask<void>(
            RealtimeLiveStream::run(QPointer<QObject>(&host), host, live, language, scheduler, wake.token()));
        pump();
    }
    // Commit messages sent on the last socket so far; looks only at what was sent since last time.
    qsizetype commitFrames()
    {
        // Needs at least one socket made; back() on an empty list is undefined.
        const std::vector<HostedSocketMessage> &sent = sockets.made.back()->sent;
        // A new socket has its own list of messages, so the position and the count start again
        // from zero. The pointer is compared, not followed.
        if (m_scannedSocket != sockets.made.back().get()) {
            m_scannedSocket = sockets.made.back().get();
            m_scannedMessages = 0;
            m_commits = 0;
        }
        // The comparison gives 0 or 1 and is byte for byte, so another key order or an added space
        // in the message would go uncounted.
        for (; m_scannedMessages < sent.size(); ++m_scannedMessages)
            m_commits += sent[m_scannedMessages].data == R"({"type":"input_audio_buffer.commit"})";
        return m_commits;
    }
    // Runs virtual time on for `duration`, sending 100 ms of audio every 100 ms when `feeding`,
    // and returns the virtual times at which commits went out.
    std::vector<std::chrono::milliseconds> runFor(std::chrono::milliseconds duration, bool feeding)
    {
        std::vector<std::chrono::milliseconds> commits;
        // Steps of 5 ms keep the reported times within 5 ms of the commit, as the clock is read at
        // the end of the step.
        for (auto passed = 5ms; passed <= duration; passed += 5ms) {
            // Audio goes in at 50, 150, 250 ms and so on, 40 chunks in a run of 4 s. 4800 bytes in
            // 100 ms make 48,000 bytes a second.
            if (feeding && passed % 100ms == 50ms)
                live->sendAudio(QByteArray(4800, 'a'));
            const qsizetype before = commitFrames();
            scheduler.advance(5ms);
            pump();
            // Adds one time for a step however many commits it held, so the list counts steps with
            // commits.
            if (commitFrames() > before)
                commits.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(scheduler.clock().now()));
        }
        return commits;
    }

    FakeRealtimeLiveStreamHost host{home.path()};
    std::shared_ptr<RealtimeTranscriptionClient> live;
    CancellationSource wake;
    SharedTask<void> stream;

private:
    const FakeHostedSocket *m_scannedSocket = nullptr;
    std::size_t m_scannedMessages = 0;
    qsizetype m_commits = 0;
};

TEST_F(RealtimeLiveStreamTest, TheLanguageSettingDecidesWhatTheSessionIsConfiguredWith)
{
    struct Row {
        QString setting;
        std::optional<QString> sent;
        // Also names the row in the trace, since an empty or padded setting would read badly
        // there.
        const char *logged;
    };
    const Row rows[] = {
        {QStringLiteral(" Auto "), std::nullopt, "auto"},
        {QString(), QStringLiteral("en"), "en"},
        {QStringLiteral(" DE\n"), QStringLiteral("de"), "de"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.logged);
        // Pending writes must land before the file is removed, or lines of the previous row would
        // turn up in the new log and shift the two indexes checked below.
        NativeAppLog::waitForWrites();
        QFile::remove(home.filePath(QStringLiteral(".tavro/quorvantis/Quorvantis.log")));
        run(row.setting);
        ASSERT_FALSE(socket().sentTexts().isEmpty());
        const QJsonObject transcription = QJsonDocument::fromJson(socket().sentTexts().first().toUtf8())
                                              .object()[QStringLiteral("session")][QStringLiteral("audio")]
                                                  [QStringLiteral("input")][QStringLiteral("transcription")]
                                              .toObject();
        // With " Auto " the key must be absent altogether, not present with an empty value.
        EXPECT_EQ(transcription.contains(QStringLiteral("language")), row.sent.has_value());
        if (row.sent) {
            EXPECT_EQ(transcription[QStringLiteral("language")], *row.sent);
        }
        EXPECT_EQ(logMessages().at(0), std::string("realtime streaming task starting language=") + row.logged);
        EXPECT_EQ(logMessages().at(1), "realtime start completed streaming=true error=");

        // Ends this row's stream before the next call of run() replaces the client and the task.
        live->stop();
        advance(100ms);
        EXPECT_TRUE(stream.isFinished());
    }
}

// The capture goes on without its preview; only while it records does the status say so.
TEST_F(RealtimeLiveStreamTest, AConnectionThatCannotBeConfiguredIsReportedAndEndsTheStream)
{
    // Arms each socket as it is made, so that its first send, the session configuration, fails.
    sockets.prepare = [](FakeHostedSocket &socket) {
        socket.failNextSend = HttpTransferError(HttpTransferError::Case::network, HttpTransferError::Condition::connectionLost);
    };
    for (const bool recording : {true, false}) {
        SCOPED_TRACE(recording);
        host.recording = recording;
        // The host is shared by both rounds, so the status of the first would otherwise still be
        // there in the second.
        host.statuses.clear();
        run();
        // No time is advanced: a failed start ends the stream within run(), without a first sleep.
        EXPECT_TRUE(stream.isFinished());
        EXPECT_FALSE(live->isStreaming());
        ASSERT_TRUE(live->error());
        EXPECT_TRUE(live->error()->startsWith(QStringLiteral("Failed to configure session: ")));
        // The log is not cleared between the rounds, hence a search here and a look at the last
        // line below.
        EXPECT_THAT(logMessages(), Contains("realtime start completed streaming=false error=" + live->error()->toStdString()));
        EXPECT_EQ(logMessages().back(), "realtime unavailable message=" + live->error()->toStdString());
        EXPECT_EQ(host.statuses, recording ? QStringList{kLivePreviewUnavailable} : QStringList());
        EXPECT_EQ(commitFrames(), 0);
    }
}

TEST_F(RealtimeLiveStreamTest, AFailureDuringTheCaptureIsOnlyLoggedOnceTheClientStops)
{
    run();
    socket().drop();
    advance(300ms);
    ASSERT_TRUE(live->transportFailure());
    // The transport has failed, but the client counts as streaming until stop(), and that is what
    // the stream goes by.
    EXPECT_TRUE(live->isStreaming());
    EXPECT_FALSE(stream.isFinished());
    EXPECT_THAT(logMessages(), Not(Contains(StartsWith("realtime unavailable"))));

    host.recording = false;
    live->stop();
    advance(100ms);
    EXPECT_TRUE(stream.isFinished());
    EXPECT_EQ(logMessages().back(), "realtime unavailable message=" + live->transportFailure()->toStdString());
    // The recording had ended before the failure was reported, so nothing reaches the status.
    EXPECT_THAT(host.statuses, IsEmpty());
}

TEST_F(RealtimeLiveStreamTest, PeriodicCommitsAreRetriedEveryTickThenSpacedAndStopWithTheRecording)
{
    run();
    // Nothing to commit yet: every tick tries, and the first one with a whole unit commits.
    EXPECT_THAT(runFor(520ms, false), IsEmpty());
    // 5760 bytes are 120 ms of audio at 48,000 bytes a second.
    live->sendAudio(QByteArray(5760, 'a'));
    const std::vector<std::chrono::milliseconds> first = runFor(100ms, false);
    ASSERT_EQ(first.size(), 1U);

    const std::vector<std::chrono::milliseconds> later = runFor(4s, true);
    // The gap is about a second, give or take one tick of 100 ms. At the longest, 1100 ms, 4 s
    // still hold three commits.
    ASSERT_GE(later.size(), 3U);
    std::chrono::milliseconds previous = first[0];
    for (const std::chrono::milliseconds at : later) {
        EXPECT_GE(at - previous, 900ms);
        EXPECT_LE(at - previous, 1100ms);
        previous = at;
    }

    // After the stop no more periodic commits, while the live text still follows the client.
    host.recording = false;
    deliver(realtimeDelta(QStringLiteral("a"), QStringLiteral("still coming")));
    // Audio keeps coming, so the lack of commits is due to the ended recording and not to an empty
    // buffer.
    EXPECT_THAT(runFor(2s, true), IsEmpty());
    EXPECT_EQ(host.shown.last(), QStringLiteral("still coming"));
    live->stop();
    advance(100ms);
    EXPECT_TRUE(stream.isFinished());
}

TEST_F(RealtimeLiveStreamTest, EveryChangeOfTheRawTextIsShownCleanedAndNothingElse)
{
    run();
    deliver(realtimeDelta(QStringLiteral("a"), QStringLiteral("hello")));
    advance(100ms);
    EXPECT_EQ(host.shown, QStringList{QStringLiteral("hello")});
    // The repeated word is cleaned away, but the raw text changed: shown again.
    deliver(realtimeDelta(QStringLiteral("a"), QStringLiteral(" hello")));
    advance(100ms);
    EXPECT_EQ(host.shown, (QStringList{QStringLiteral("hello"), QStringLiteral("hello")}));
    EXPECT_EQ(host.raw, QStringLiteral("hello hello"));
    // Five more ticks without new text must not show the same text again.
    advance(500ms);
    EXPECT_EQ(host.shown.size(), 2);
    live->stop();
    advance(100ms);
    EXPECT_TRUE(stream.isFinished());
    EXPECT_THAT(logMessages(), Not(Contains(StartsWith("realtime unavailable"))));
}

// The wake ends the current sleep, not the stream, and does not make later sleeps short.
TEST_F(RealtimeLiveStreamTest, AWakeCutsOneSleepShortAndTheStreamRunsOnUntilTheClientStops)
{
    run();
    advance(30ms);
    deliver(realtimeDelta(QStringLiteral("a"), QStringLiteral("early")));
    // 30 ms into a sleep of 100 ms: pump() alone must bring the text out, with no time passing.
    wake.cancel();
    pump();
    EXPECT_EQ(host.shown, QStringList{QStringLiteral("early")});
    deliver(realtimeDelta(QStringLiteral("a"), QStringLiteral(" words")));
    // The next sleep counts from the wake. On the old schedule the tick would come 70 ms after it,
    // and the second text would already be shown here.
    advance(90ms);
    EXPECT_EQ(host.shown.size(), 1);
    advance(10ms);
    EXPECT_EQ(host.shown.size(), 2);
    EXPECT_FALSE(stream.isFinished());
    live->stop();
    advance(100ms);
    EXPECT_TRUE(stream.isFinished());
}

TEST_F(RealtimeLiveStreamTest, AStreamWokenBeforeItRunsNeverOpensItsClient)
{
    // The same signal that merely cuts a later sleep short ends the stream if it is set before the
    // start, ahead of any socket.
    wake.cancel();
    run();
    EXPECT_TRUE(stream.isFinished());
    EXPECT_THAT(sockets.made, IsEmpty());
    EXPECT_FALSE(live->isStreaming());
}

} // namespace
