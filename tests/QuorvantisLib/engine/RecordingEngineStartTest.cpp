// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordingEngineFixture.h"

#include <QRegularExpression>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Follows a recording from the start request to its first audio: refusals, the microphone
// question, a failing session or recorder, warm-up, and the choice of the paste target. The tests
// steer the engine through the fixture's doubles, and this helper builds the observation of a
// running application that the target tests place under its pid. Work that comes back through the
// event loop is awaited with runUntil, while timed behaviour moves with scheduler.advance. Many
// checks compare the recording generation, the number by which the engine tells attempts apart and
// keys its paste-target tables.
PasteApplicationObservation application(qint32 pid, const QString &id, qint64 launch)
{
    PasteApplicationObservation observation;
    observation.pid = pid;
    observation.bundleIdentifier = id;
    observation.launchDate = ProcessLaunchDate{quint64(launch)};
    observation.name = id;
    observation.isRegular = true;
    return observation;
}

TEST_F(RecordingEngineTest, StartWhileTranscribingIsRefusedWithoutConsumingAGeneration)
{
    // A held session keeps the engine transcribing for as long as the test needs.
    provider->prepareSession = [](FakeTranscriptionSession &session) { session.hold(); };
    startRecording();
    engine().stopAndTranscribe();
    ASSERT_TRUE(engine().isTranscribing());
    const quint64 generation = engine().recordingGeneration();

    engine().startRecording(RecordingTrigger::manual, RecordingPasteTargetSelection::frontmostApplication());
    EXPECT_EQ(engine().statusMessage(), QStringLiteral("Finish transcribing before recording again"));
    // The refused start must not raise the number, since the transcription still running belongs
    // to it.
    EXPECT_EQ(engine().recordingGeneration(), generation);
    // Lets the held transcription finish, so the test does not end with one under way.
    provider->lastSession->release();
    ASSERT_TRUE(runUntil([this] { return !engine().isTranscribing(); }));
}

TEST_F(RecordingEngineTest, SecondStartWhileTheMicrophoneAnswerIsAwaitedChangesNothing)
{
    microphone = MicrophoneAuthorization::notDetermined;
    engine().startRecording(RecordingTrigger::manual, RecordingPasteTargetSelection::frozen(std::nullopt));
    EXPECT_EQ(engine().statusMessage(), QStringLiteral("Allow microphone access to record"));
    EXPECT_FALSE(engine().canStartRecording());
    // An unchanged log shows that the second request left no trace, not even a refusal line.
    const QString logBefore = log();

    engine().startRecording(RecordingTrigger::manual, RecordingPasteTargetSelection::frozen(std::nullopt));
    EXPECT_EQ(engine().recordingGeneration(), 1u);
    EXPECT_EQ(log(), logBefore);

    // One answer is enough: it belongs to the first attempt, which then starts warming up.
    pendingMicrophoneAnswer(true);
    ASSERT_TRUE(runUntil([this] { return engine().isWarmingUpCapture(); }));
    EXPECT_TRUE(log().contains(QStringLiteral("microphone access response granted=true\n")));
}

TEST_F(RecordingEngineTest, DeniedMicrophoneFailsTheAttemptButLeavesTheEngineStartable)
{
    microphone = MicrophoneAuthorization::denied;
    engine().startRecording(RecordingTrigger::manual, RecordingPasteTargetSelection::frozen(std::nullopt));
    const QString message = QStringLiteral("Allow Quorvantis to use the microphone in your desktop's privacy settings");
    EXPECT_EQ(engine().statusMessage(), message);
    EXPECT_EQ(engine().flowPhase(), RecordingFlowPhase::failed(message));
    // Unlike a refused start, an attempt that fails on permission has used a generation.
    EXPECT_EQ(engine().recordingGeneration(), 1u);
    EXPECT_TRUE(engine().canStartRecording());
    EXPECT_TRUE(log().contains(QStringLiteral("microphone permission blocked status=2\n")));
}

TEST_F(RecordingEngineTest, AnswersToAResetAttemptAreStale)
{
    microphone = MicrophoneAuthorization::notDetermined;
    engine().startRecording(RecordingTrigger::manual, RecordingPasteTargetSelection::frozen(std::nullopt));
    // The attempt is reset while its question is still open, so the answer below arrives for an
    // attempt that no longer exists.
    engine().cancelPendingStart();
    EXPECT_EQ(engine().blockedReason(), QStringLiteral("Permission was requested \u2014 press and hold again to record"));

    pendingMicrophoneAnswer(true);
    // Nothing visible changes when a stale answer is ignored, so the log line is the sign that it
    // was handled. Checking earlier would pass even if a recorder were still to come.
    ASSERT_TRUE(runUntil([this] { return log().contains(QStringLiteral("ignoring stale microphone permission response")); }));
    EXPECT_FALSE(recorder);
    EXPECT_FALSE(engine().isWarmingUpCapture());
}

TEST_F(RecordingEngineTest, DeniedAnswerFailsTheAttempt)
{
    microphone = MicrophoneAuthorization::notDetermined;
    engine().startRecording(RecordingTrigger::manual, RecordingPasteTargetSelection::frozen(std::nullopt));
    pendingMicrophoneAnswer(false);
    // The refusal arrives through the event loop. Its message differs from the one shown when
    // access was already denied before the start.
    ASSERT_TRUE(runUntil([this] { return engine().flowPhase().kind() == RecordingFlowPhase::Kind::failed; }));
    EXPECT_EQ(engine().statusMessage(), QStringLiteral("Microphone permission denied"));
    EXPECT_TRUE(engine().canStartRecording());
}

TEST_F(RecordingEngineTest, RefusedSessionShowsTheProvidersSentenceAndCreatesNoRecorder)
{
    provider->refusal = QStringLiteral("The hosted service is not reachable.");
    engine().startRecording(RecordingTrigger::manual, RecordingPasteTargetSelection::frozen(std::nullopt));
    // The provider's sentence is shown as it is, without the "Failed: " that a recorder error
    // gets.
    EXPECT_EQ(engine().statusMessage(), QStringLiteral("The hosted service is not reachable."));
    EXPECT_EQ(engine().flowPhase(), RecordingFlowPhase::failed(QStringLiteral("The hosted service is not reachable.")));
    // The session is asked for before the recorder is made, so a refusal never opens the
    // microphone.
    EXPECT_FALSE(recorder);
    EXPECT_TRUE(engine().canStartRecording());
}

TEST_F(RecordingEngineTest, RecorderThatFailsToStartCancelsTheSessionFirst)
{
    recorderStartFailure = QStringLiteral("boom");
    engine().startRecording(RecordingTrigger::manual, RecordingPasteTargetSelection::frozen(std::nullopt));
    EXPECT_EQ(engine().statusMessage(), QStringLiteral("Failed: boom"));
    EXPECT_EQ(engine().flowPhase(), RecordingFlowPhase::failed(QStringLiteral("Failed: boom")));
    // The session already exists when the recorder fails, so it has to be cancelled. The exact
    // list also shows that nothing else was called on it.
    EXPECT_EQ(provider->lastSession->calls(), QStringList{QStringLiteral("cancel")});
    EXPECT_FALSE(engine().isWarmingUpCapture());
    EXPECT_TRUE(log().contains(QStringLiteral("native recorder failed error=boom\n")));
}

TEST_F(RecordingEngineTest, SuccessfulStartWarmsUpUntilTheFirstChunkThenCountsDuration)
{
    engine().startRecording(RecordingTrigger::manual, RecordingPasteTargetSelection::frozen(std::nullopt));
    EXPECT_EQ(engine().statusMessage(), QStringLiteral("Recording \u2014 click Stop when finished"));
    EXPECT_EQ(engine().flowPhase(), RecordingFlowPhase::listening());
    // Listening is shown at once, but the engine does not count as recording until audio has
    // arrived.
    EXPECT_TRUE(engine().isWarmingUpCapture());
    EXPECT_FALSE(engine().isRecording());
    ASSERT_TRUE(recorder);
    EXPECT_EQ(recorder->starts, 1);

    // The chunks add up to 1,024 + 46,976 = 48,000 bytes. Only the first may write the log line,
    // hence the count of 1 for 1,024 bytes.
    recorder->deliver(QByteArray(1024, '\x01'));
    recorder->deliver(QByteArray(46976, '\x01'));
    ASSERT_TRUE(runUntil([this] { return engine().isRecording(); }));
    EXPECT_FALSE(engine().isWarmingUpCapture());
    EXPECT_EQ(log().count(QStringLiteral("native recorder received first PCM chunk bytes=1024")), 1);

    scheduler.advance(std::chrono::milliseconds(100));
    // The clock moved by 100 ms but the duration is 1.0 s, so it is worked out from the audio:
    // 48,000 bytes to the second.
    EXPECT_DOUBLE_EQ(engine().recordingDuration(), 1.0);
    // The session must get the full 48,000 bytes, including the chunk that ended the warm-up.
    ASSERT_TRUE(runUntil([this] { return provider->lastSession->appended().size() == 48000; }));

    static const QRegularExpression audioPath(QStringLiteral("/\\.tavro/quorvantis/audio/recording-\\d{8}-\\d{6}-\\d{3}\\.wav$"));
    stopAndWait();
    // Stops the test here if there is no path, as the lines below read the optional.
    ASSERT_TRUE(engine().latestAudioPath());
    EXPECT_TRUE(audioPath.match(*engine().latestAudioPath()).hasMatch()) << engine().latestAudioPath()->toStdString();
    EXPECT_TRUE(engine().latestAudioPath()->startsWith(home.path()));
}

// A stream that opens and never delivers (its sound server gone before the first audio, a
// suspended source) ends as a start that failed once the stall deadline passes: the microphone is
// closed, the session cancelled, and the next start records.
TEST_F(RecordingEngineTest, AStartWhoseStreamNeverDeliversFailsAtTheStallDeadline)
{
    using namespace std::chrono_literals;
    const QString message = QStringLiteral("The microphone sent no audio, so the recording did not start. Check the "
                                           "input in your desktop's sound settings.");
    engine().startRecording(RecordingTrigger::manual, RecordingPasteTargetSelection::frozen(std::nullopt));
    ASSERT_TRUE(recorder);
    // Keeps a hold on this attempt's session, because provider->lastSession will point to another
    // one after the next start.
    const std::shared_ptr<FakeTranscriptionSession> session = provider->lastSession;
    // The watch counts from its first reading, one tick after the start.
    for (auto passed = 0ms; passed < CaptureInputWatch::kStallTimeout; passed += 100ms)
        scheduler.advance(100ms);
    // The first tick only took the starting reading, so the watch has counted one tick less than
    // the timeout and the capture still waits.
    EXPECT_TRUE(engine().isWarmingUpCapture());
    EXPECT_EQ(recorder->stops, 0);

    // This tick brings the counted time up to the timeout.
    scheduler.advance(100ms);
    EXPECT_FALSE(engine().isWarmingUpCapture());
    EXPECT_FALSE(engine().isRecording());
    EXPECT_EQ(engine().flowPhase(), RecordingFlowPhase::failed(message));
    EXPECT_EQ(engine().statusMessage(), message);
    EXPECT_EQ(recorder->stops, 1);
    // The session is cancelled and not asked to finish, as there is no audio to transcribe.
    EXPECT_EQ(session->calls(), QStringList{QStringLiteral("cancel")});
    EXPECT_FALSE(engine().activeAudioPath());
    EXPECT_TRUE(engine().canStartRecording());
    EXPECT_TRUE(log().contains(QStringLiteral("capture abandoned before first audio reason=no audio within the start's deadline\n")));

    // Nothing more comes of it, and the next start is an ordinary one.
    scheduler.advance(10s);
    // Ten more seconds change nothing: the failure stays on show and is not replaced.
    EXPECT_EQ(engine().flowPhase(), RecordingFlowPhase::failed(message));
    startRecording();
    EXPECT_EQ(engine().flowPhase(), RecordingFlowPhase::listening());
}

TEST_F(RecordingEngineTest, PartialTextOfTheCurrentCaptureIsShownAndOlderTextIsDropped)
{
    startRecording();
    provider->partialTranscript(QStringLiteral("hello"));
    ASSERT_TRUE(runUntil([this] { return engine().liveTranscriptionText() == QStringLiteral("hello"); }));
    // A copy of the handler given to this capture, which a provider could still call after the
    // capture is gone.
    const PartialTranscriptHandler stale = provider->partialTranscript;
    engine().cancelRecording();
    stale(QStringLiteral("late"));
    // Gives a queued update the chance to run; without it the text would be empty whether or not
    // the late call was dropped.
    QCoreApplication::processEvents();
    EXPECT_EQ(engine().liveTranscriptionText(), QString());
}

TEST_F(RecordingEngineTest, FrozenTargetIsKeptOnlyForTheSameLiveProcess)
{
    applications[4242] = application(4242, QStringLiteral("org.example.Editor"), 100);
    // The target remembers the process as launched at 100, which is what the second start is
    // compared with.
    const auto target = RecordingPasteTarget::fromObservation(applications[4242], 1);
    ASSERT_TRUE(target);

    engine().startRecording(RecordingTrigger::manual, RecordingPasteTargetSelection::frozen(target));
    EXPECT_EQ(engine().targetAppPid(), 4242);
    EXPECT_EQ(engine().targetAppBundleIdentifier(), QStringLiteral("org.example.Editor"));
    // The process was found alive with the same launch date, so its identity is recorded under
    // generation 1.
    EXPECT_EQ(engine().pasteTargets().pasteTargetProcessIdentityByGeneration.count(1), 1u);
    engine().cancelRecording();

    // The same pid now belongs to a restarted process: the selection is kept, the target is not.
    applications[4242] = application(4242, QStringLiteral("org.example.Editor"), 200);
    engine().startRecording(RecordingTrigger::manual, RecordingPasteTargetSelection::frozen(target));
    // Read from the engine rather than assumed to be 2, since a cancel during warm-up can raise
    // the number too.
    const quint64 generation = engine().recordingGeneration();
    EXPECT_EQ(engine().targetAppPid(), std::nullopt);
    // The two tables differ here: the frozen choice is recorded as made, but the identity is left
    // out because launch date 200 does not match 100.
    EXPECT_EQ(engine().pasteTargets().frozenPasteTargetsByGeneration.count(generation), 1u);
    EXPECT_EQ(engine().pasteTargets().pasteTargetProcessIdentityByGeneration.count(generation), 0u);
}

TEST_F(RecordingEngineTest, DestroyedEngineWaitsForItsBlockedTitleLookup)
{
    // The lookup stands for a title service that its owner destroys right after the engine.
    auto lookupEntered = std::make_shared<std::atomic<bool>>(false);
    auto lookupDone = std::make_shared<std::atomic<bool>>(false);
    frontmost = FrontmostAppSnapshot{4343, QStringLiteral("org.example.Terminal"), std::nullopt};
    // Replaced before the start, because the lookup begins with it.
    engine().operations().focusedWindowTitleLookup = [lookupEntered, lookupDone](qint32) {
        *lookupEntered = true;
        // Long enough for the test to reach destroyEngine() while the lookup is still asleep.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));   // blocked on the display
        *lookupDone = true;
        return std::optional<QString>(QStringLiteral("Terminal"));
    };
    engine().startRecording(RecordingTrigger::manual, RecordingPasteTargetSelection::frontmostApplication());
    // The cancel must come after the lookup has begun; otherwise the lookup might not run at all
    // and there would be nothing to wait for.
    ASSERT_TRUE(runUntil([&] { return lookupEntered->load(); }));
    engine().cancelRecording();
    // Has to block until the lookup returns. lookupDone is set after the sleep, so it would still
    // be false if the engine left early.
    destroyEngine();
    EXPECT_TRUE(*lookupDone) << "the engine was gone while its lookup still ran";
}

TEST_F(RecordingEngineTest, FrontmostApplicationWithoutLaunchDateGetsNoProcessIdentity)
{
    frontmost = FrontmostAppSnapshot{4343, QStringLiteral("org.example.Terminal"), std::nullopt};
    engine().startRecording(RecordingTrigger::manual, RecordingPasteTargetSelection::frontmostApplication());
    EXPECT_EQ(engine().targetAppPid(), 4343);
    // A pid can be reused by another process, so without a launch date there is nothing to tell
    // the two apart and no identity is kept.
    EXPECT_TRUE(engine().pasteTargets().pasteTargetProcessIdentityByGeneration.empty());
    // This table holds frozen selections; a start that follows the frontmost application adds
    // none.
    EXPECT_TRUE(engine().pasteTargets().frozenPasteTargetsByGeneration.empty());
}

TEST_F(RecordingEngineTest, GenerationTablesArePrunedToTheNewestGenerations)
{
    // Each start fails at once but still uses a generation and records its frozen selection, even
    // one without a target. That fills the table without running a capture.
    microphone = MicrophoneAuthorization::denied;
    for (int i = 0; i < 32; ++i)
        engine().startRecording(RecordingTrigger::manual, RecordingPasteTargetSelection::frozen(std::nullopt));
    // 32 entries are still kept whole; the 33rd start sets off the pruning.
    ASSERT_EQ(engine().pasteTargets().frozenPasteTargetsByGeneration.size(), 32u);

    engine().startRecording(RecordingTrigger::manual, RecordingPasteTargetSelection::frozen(std::nullopt));
    const auto &frozen = engine().pasteTargets().frozenPasteTargetsByGeneration;
    // What remains is the newest generation and the 16 before it: 33 - 16 = 17, so 17 to 33, which
    // makes 17 entries.
    EXPECT_EQ(frozen.size(), 17u);
    // The table is ordered by generation, so its first key is the oldest one kept and its last key
    // the newest.
    EXPECT_EQ(frozen.begin()->first, 17u);
    EXPECT_EQ(frozen.rbegin()->first, 33u);
}

}
