// SPDX-License-Identifier: GPL-3.0-or-later
// Commits and the finish of a session on virtual time.
#include "RealtimeClientHarness.h"

#include <QuorvantisFoundation/Clock.h>

#include <gmock/gmock.h>

#include <functional>

using namespace std::chrono_literals;
using testing::AllOf;
using testing::Contains;
using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

namespace {

// Drives `commitInput()` and `finish()` of a realtime client over a fake socket and compares what
// a call leaves behind: its result, the frames on the socket, the commits in the settlement
// tracker and the log lines. Virtual time moves when a test advances the scheduler, so a waiting
// task is either run to its end by `runToEnd()` or kept as a `SharedTask` while the test delivers
// service events and advances by hand. The table tests build a new client per row, which starts
// the commit sequence at 0 again, but the rows share one home and therefore one log file.
const QString kRealtimeCommitFrame = QStringLiteral(R"({"type":"input_audio_buffer.commit"})");
const std::string kRealtimeStageLine = "pipeline_timing pipeline_id=pipe-1 stage=";

class RealtimeClientCommitTest : public RealtimeClientHarness {
protected:
    // Runs a task on virtual time until it ends; none when it has not ended after `limit`.
    template<typename T>
    std::optional<T> runToEnd(QCoro::Task<T> task, std::chrono::milliseconds limit = 6s)
    {
        // The `SharedTask` lets the state be polled between steps. The pump before the loop gives
        // a task that needs no waiting its chance to finish, so with a `limit` of 0ms the loop
        // never runs and a result proves that no virtual time was needed.
        const SharedTask<T> running(std::move(task));
        pump();
        // At most 1200 steps of 5 ms for the default 6 s, ending at the first step after which the
        // task has finished.
        for (auto passed = 0ms; !running.isFinished() && passed < limit; passed += 5ms) {
            scheduler.advance(5ms);
            pump();
        }
        if (!running.isFinished())
            return std::nullopt;
        return running.future().result();
    }
    // An empty optional means the commit was still waiting after 6 s. It compares unequal to false
    // as well as to true, so a hang cannot pass for a refusal.
    std::optional<bool> commit(const QString &reason) { return runToEnd(client->commitInput(reason)); }
    // Counts texts equal to the whole frame on the newest socket alone, so the frames of earlier
    // rows do not add up.
    qsizetype commitFrames() const { return sockets.made.back()->sentTexts().count(kRealtimeCommitFrame); }
    // Keeps the log order and drops other pipelines, because the prefix contains `pipe-1`; a test
    // has to pass that id to `finish()` to see its lines here.
    std::vector<std::string> stageLines() const
    {
        std::vector<std::string> lines;
        for (const std::string &message : logMessages()) {
            if (message.starts_with(kRealtimeStageLine))
                lines.push_back(message);
        }
        return lines;
    }
};

// A unit is 5760 bytes. An ordinary commit needs a full unit of new audio, so 5759 bytes are
// refused and 5760 pass. A final commit takes less and fills it up to one unit, 1000 + 4760 =
// 5760, while 7000 bytes go out as they are and are not rounded up to 11520. Without any audio
// even a final commit returns false.
TEST_F(RealtimeClientCommitTest, CommitsFollowTheUnitAndTheFinalRules)
{
    struct Row {
        const char *name;
        std::function<void()> arrange;
        QString reason;
        bool expected;
        qsizetype frames;
        // Null where the commit must leave the log untouched, otherwise the end of the one line it
        // adds.
        const char *logEnd;
    };
    // Returns a closure that looks up `client` when it is called, so the audio reaches the client
    // built for the row and not the one present when the table was set up.
    const auto audio = [this](qsizetype bytes) { return [this, bytes] { client->sendAudio(QByteArray(bytes, 'a')); }; };
    const Row rows[] = {
        {"ordinary short of a unit", audio(5759), QStringLiteral("periodic"), false, 0, nullptr},
        {"ordinary with a unit", audio(5760), QStringLiteral("periodic"), true, 1,
         "realtime commit queued reason=periodic sequence=0 real_bytes=5760 padding_bytes=0 committed_bytes=5760"},
        {"final padded to a unit", audio(1000), QStringLiteral("final"), true, 1,
         "real_bytes=1000 padding_bytes=4760 committed_bytes=5760"},
        {"final over a unit", audio(7000), QStringLiteral("final"), true, 1,
         "sequence=0 real_bytes=7000 padding_bytes=0 committed_bytes=7000"},
        {"final without any audio", [] {}, QStringLiteral("final"), false, 0, nullptr},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        client = std::make_unique<RealtimeTranscriptionClient>(QStringLiteral("sk-test-key"), home.path(), scheduler,
                                                               sockets.factory());
        startConfigured();
        row.arrange();
        pump();
        // The log already holds lines of start-up and of earlier rows, so the commit is judged by
        // the difference between two snapshots.
        const std::vector<std::string> before = logMessages();
        EXPECT_EQ(commit(row.reason), row.expected);
        EXPECT_EQ(commitFrames(), row.frames);
        // A commit refused for lack of audio leaves no entry in the tracker either, so entries and
        // frames agree in number.
        EXPECT_EQ(client->settlementTracker().commits.size(), std::size_t(row.frames));
        const std::vector<std::string> after = logMessages();
        if (row.logEnd) {
            ASSERT_EQ(after.size(), before.size() + 1);
            EXPECT_THAT(after.back(), AllOf(StartsWith("realtime commit queued reason=" + row.reason.toStdString()),
                                            EndsWith(row.logEnd)));
            // A queued commit resets both counters, also when part of the committed bytes was
            // padding.
            EXPECT_EQ(client->uncommittedAudioBytes(), 0);
            EXPECT_EQ(client->uncommittedRealAudioBytes(), 0);
        } else {
            EXPECT_EQ(after, before);
        }
        client->stop();
    }
}

TEST_F(RealtimeClientCommitTest, TheFinalPaddingGoesOutAsSilenceBetweenTheAudioAndTheCommit)
{
    startConfigured();
    const QByteArray captured(1000, 'a');
    client->sendAudio(captured);
    EXPECT_EQ(commit(QStringLiteral("final")), true);
    // The skipped first text is the session configuration. The padding is an append of its own,
    // 4760 zero bytes after the 1000 captured ones, and the commit has to follow both to cover
    // them.
    EXPECT_EQ(socket().sentTexts().mid(1), (QStringList{realtimeAppendFrame(captured),
                                                       realtimeAppendFrame(QByteArray(4760, '\0')), kRealtimeCommitFrame}));
    EXPECT_EQ(client->settlementTracker().finalSequence, 0);
}

// Unlike a commit refused for lack of audio, this one is entered in the tracker: sequence 0, no
// item, and false in the last field, where an accepted commit has true. It also leaves a transport
// failure behind.
TEST_F(RealtimeClientCommitTest, ACommitTheQueueRefusesStaysWithoutAnItemAndFailsTheSession)
{
    sockets.prepare = [](FakeHostedSocket &socket) { socket.holdSends = true; };
    start();
    socket().holdSends = false;
    socket().releaseSends();
    advance(10ms);
    socket().holdSends = true;
    // One chunk in flight, then a queue left too full for the commit message.
    client->sendAudio(QByteArray(6000, 'a'));
    // Puts the first chunk in flight. Were it still queued, its 6000 bytes and the next chunk
    // would together exceed the byte limit, and the audio would be refused before the commit is
    // tried.
    pump();
    client->sendAudio(QByteArray(RealtimeTranscriptionClient::kOutboundBytes - 10, 'b'));
    // 6000 bytes are more than a unit, so the commit passes the size rule and fails at the queue:
    // 10 bytes are free and the frame has 36 characters.
    EXPECT_EQ(commit(QStringLiteral("periodic")), false);
    EXPECT_EQ(client->settlementTracker().commits, (std::vector<RealtimeCommitSettlementTracker::Commit>{{0, std::nullopt, false}}));
    EXPECT_TRUE(client->transportFailure());
    EXPECT_EQ(commitFrames(), 0);
}

TEST_F(RealtimeClientCommitTest, ACommitWaitingForItsSendEndsFalseWhenTheSessionStops)
{
    startConfigured();
    socket().holdSends = true;
    client->sendAudio(QByteArray(5760, 'a'));
    // Kept as a task because the held append keeps the commit waiting; 50 ms later it must still
    // have no result.
    const SharedTask<bool> committing(client->commitInput(QStringLiteral("periodic")));
    advance(50ms);
    EXPECT_FALSE(committing.isFinished());
    client->stop();
    // One step of the client's polling interval is enough for the waiting commit to end after the
    // stop.
    advance(5ms);
    ASSERT_TRUE(committing.isFinished());
    EXPECT_FALSE(committing.future().result());
}

// The periodic commit has taken all 5760 bytes, so `finish()` finds nothing new to commit. It
// sends no second frame and waits for the item of the earlier commit instead.
TEST_F(RealtimeClientCommitTest, AFinalCommitWithNothingNewReusesTheAcceptedPeriodicOne)
{
    startConfigured();
    client->sendAudio(QByteArray(5760, 'a'));
    ASSERT_EQ(commit(QStringLiteral("periodic")), true);
    const SharedTask<RealtimeFinishResult> finishing(client->finish(100, QStringLiteral("pipe-1"), uptimeMilliseconds()));
    advance(20ms);
    EXPECT_EQ(commitFrames(), 1);
    // Still the single accepted commit. Its item stays unset until the service's committed event
    // arrives, which is why the stage line says `pending`.
    EXPECT_EQ(client->settlementTracker().commits, (std::vector<RealtimeCommitSettlementTracker::Commit>{{0, std::nullopt, true}}));
    ASSERT_EQ(stageLines().size(), 1U);
    EXPECT_THAT(stageLines()[0], AllOf(HasSubstr("stage=final_commit_reused elapsed_ms="), EndsWith(" item_id=pending")));

    deliver(realtimeCommitted(QStringLiteral("a")));
    deliver(realtimeCompleted(QStringLiteral("a"), QStringLiteral("Hello there.")));
    // 20 + 10 = 30 ms of the 100 ms budget have passed, so the finish ends through the delivered
    // events and not by running out of time.
    advance(10ms);
    ASSERT_TRUE(finishing.isFinished());
    EXPECT_EQ(finishing.future().result(), (RealtimeFinishResult{QStringLiteral("Hello there."), true, std::nullopt}));
    EXPECT_THAT(stageLines(), Contains(HasSubstr("stage=final_commit_acknowledged elapsed_ms=")));
}

// The finish on virtual time: what it returns and the stage lines it leaves.
TEST_F(RealtimeClientCommitTest, FinishSettlesFallsBackOrRunsOutItsBudget)
{
    struct Row {
        const char *name;
        qsizetype audioBytes;
        // Milliseconds the finish may wait. When it runs out, the last stage line repeats it: 300
        // gives `wait_ms=300`.
        quint64 budget;
        // What the service and the connection do once the final commit went out.
        std::function<void()> service;
        RealtimeFinishResult expected;
        std::vector<std::string> stages;   // in order, each line's start after the pipeline id
        const char *waited;
    };
    const auto completes = [this] {
        deliver(realtimeCommitted(QStringLiteral("item-1")));
        deliver(realtimeDelta(QStringLiteral("item-1"), QStringLiteral("Hel")));
        deliver(realtimeCompleted(QStringLiteral("item-1"), QStringLiteral("Hello.")));
    };
    // The delta before the failure matters: the result keeps the partial text `Hel`, unsettled,
    // with the service's message as its error.
    const auto fails = [this] {
        deliver(realtimeCommitted(QStringLiteral("item-1")));
        deliver(realtimeDelta(QStringLiteral("item-1"), QStringLiteral("Hel")));
        deliver(realtimeFailed(QStringLiteral("item-1"), QStringLiteral("Audio was unreadable")));
    };
    // Without audio there is nothing to commit, yet the finish still waits out its 300 ms. With a
    // budget of 0 it falls back at once and logs no queued commit, although 2000 bytes were sent.
    const Row rows[] = {
        {"settled", 2000, 1000, completes, {QStringLiteral("Hello."), true, std::nullopt},
         {"final_commit_queued", "final_commit_acknowledged", "final_item_completed", "final_transcription_settled"},
         "resolution=settled"},
        {"failed item", 2000, 1000, fails, {QStringLiteral("Hel"), false, QStringLiteral("Audio was unreadable")},
         {"final_commit_queued", "final_commit_acknowledged", "final_item_failed", "final_transcription_fallback"},
         "resolution=failed"},
        {"no audio at all", 0, 300, [] {}, {QString(), false, std::nullopt},
         {"final_transcription_fallback"}, "wait_ms=300 resolution=waiting"},
        {"budget of nothing", 2000, 0, completes, {QString(), false, std::nullopt},
         {"final_transcription_fallback"}, "wait_ms=0 resolution=waiting"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        client = std::make_unique<RealtimeTranscriptionClient>(QStringLiteral("sk-test-key"), home.path(), scheduler,
                                                               sockets.factory());
        // The rows share the id `pipe-1`, so the stage lines of the row before have to go. Pending
        // writes are awaited first, since one landing after the removal could bring an old line
        // back.
        NativeAppLog::waitForWrites();
        QFile::remove(home.filePath(QStringLiteral(".tavro/quorvantis/Quorvantis.log")));
        startConfigured();
        if (row.audioBytes > 0)
            client->sendAudio(QByteArray(row.audioBytes, 'a'));
        pump();
        const SharedTask<RealtimeFinishResult> finishing(
            client->finish(row.budget, QStringLiteral("pipe-1"), uptimeMilliseconds()));
        pump();
        // A finish that is already over, as with a budget of 0, gets no service events, so its
        // expected text is empty even though the row names `completes`.
        if (!finishing.isFinished())
            row.service();
        // 200 steps of 5 ms make 1000 ms, the longest budget in the table; the bound keeps a
        // finish that never ends from hanging the test.
        for (int step = 0; step < 200 && !finishing.isFinished(); ++step)
            advance(5ms);
        ASSERT_TRUE(finishing.isFinished());
        EXPECT_EQ(finishing.future().result(), row.expected);
        EXPECT_FALSE(client->isStreaming());
        EXPECT_EQ(socket().closed, (FakeHostedSocket::Close{1000, QString()}));

        const std::vector<std::string> lines = stageLines();
        ASSERT_EQ(lines.size(), row.stages.size());
        for (std::size_t index = 0; index < lines.size(); ++index)
            EXPECT_THAT(lines[index], StartsWith(kRealtimeStageLine + row.stages[index] + " elapsed_ms="));
        EXPECT_THAT(lines.back(), EndsWith(row.waited));
        // These rows have four stage lines, and the second and third name the item. The other rows
        // have one line, where these indexes would be out of range.
        if (row.audioBytes > 0 && row.budget > 0) {
            EXPECT_THAT(lines[1], EndsWith(" item_id=item-1"));
            EXPECT_THAT(lines[2], EndsWith(" item_id=item-1"));
            EXPECT_THAT(logMessages(), Contains(StartsWith("realtime commit queued reason=final sequence=0 real_bytes=2000 "
                                                           "padding_bytes=3760 committed_bytes=5760")));
        }
    }
}

// The failure is known before the finish begins, so none of the 1000 ms budget is used; the limit
// of 0ms proves it. The result takes the transport failure as its error, and the fallback is the
// only stage logged.
TEST_F(RealtimeClientCommitTest, FinishAfterATransportFailureReturnsAtOnceWithTheFailure)
{
    startConfigured();
    client->sendAudio(QByteArray(2000, 'a'));
    socket().drop();
    pump();
    ASSERT_TRUE(client->transportFailure());
    const std::optional<RealtimeFinishResult> result =
        runToEnd(client->finish(1000, QStringLiteral("pipe-1"), uptimeMilliseconds()), 0ms);
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->settled);
    EXPECT_EQ(result->error, client->transportFailure());
    EXPECT_THAT(stageLines(), testing::ElementsAre(AllOf(HasSubstr("stage=final_transcription_fallback"),
                                                         EndsWith(" wait_ms=0 resolution=failed"))));
}

// After `stop()` the text received so far is returned as settled, although item `a` never
// completed and its audio was never committed. No stage line appears even with a pipeline id and a
// start given.
TEST_F(RealtimeClientCommitTest, FinishOfAClientThatIsNotStreamingAnswersAtOnceAndWritesNothing)
{
    startConfigured();
    client->sendAudio(QByteArray(5760, 'a'));
    deliver(realtimeDelta(QStringLiteral("a"), QStringLiteral("Kept")));
    client->stop();
    const std::vector<std::string> before = logMessages();
    const std::optional<RealtimeFinishResult> result =
        runToEnd(client->finish(1000, QStringLiteral("pipe-1"), uptimeMilliseconds()), 0ms);
    EXPECT_EQ(result, (RealtimeFinishResult{QStringLiteral("Kept"), true, std::nullopt}));
    EXPECT_EQ(logMessages(), before);
}

// Stage lines need both the pipeline id and its start; the finish itself is the same without.
TEST_F(RealtimeClientCommitTest, StageLinesNeedThePipelineIdAndItsStart)
{
    // Neither value, the id alone and the start alone; each row lacks at least one of the two.
    const std::pair<std::optional<QString>, std::optional<quint64>> pipelines[] = {
        {std::nullopt, std::nullopt}, {QStringLiteral("pipe-1"), std::nullopt}, {std::nullopt, uptimeMilliseconds()}};
    for (const auto &[pipelineID, started] : pipelines) {
        client = std::make_unique<RealtimeTranscriptionClient>(QStringLiteral("sk-test-key"), home.path(), scheduler,
                                                               sockets.factory());
        startConfigured();
        client->sendAudio(QByteArray(5760, 'a'));
        const SharedTask<RealtimeFinishResult> finishing(client->finish(1000, pipelineID, started));
        pump();
        deliver(realtimeCommitted(QStringLiteral("a")));
        deliver(realtimeCompleted(QStringLiteral("a"), QStringLiteral("Done.")));
        advance(10ms);
        ASSERT_TRUE(finishing.isFinished());
        EXPECT_TRUE(finishing.future().result().settled);
    }
    // The three clients wrote to the same log, so one pass at the end covers them all.
    for (const std::string &message : logMessages())
        EXPECT_THAT(message, Not(StartsWith("pipeline_timing")));
}

} // namespace
