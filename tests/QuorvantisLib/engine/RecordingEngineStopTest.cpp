// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordingEngineFixture.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <ostream>

namespace {

// Takes captures to their end, whether stopped, cancelled, cut off at the length limit or failed
// by the provider, and checks what reaches the provider's session, the audio folder, the recent
// list, the status and the log. Audio enters through the fake recorder, and stopping hands it to
// the fake session, whose result or error decides the outcome. A session's behaviour is set
// through prepareSession before the recording starts. Timing lines are reduced to their stage
// names, so that their order can be compared without the ids and times that change from run to
// run.
QStringList traceStages(const QString &log)
{
    // The second group keeps its leading space, so joining both groups gives "paste_requested
    // chars=11", or the bare stage name where no further word follows.
    static const QRegularExpression stage(QStringLiteral("pipeline_timing pipeline_id=\\S+ stage=(\\S+) elapsed_ms=\\d+( \\S+)?"));
    QStringList stages;
    for (auto match = stage.globalMatch(log); match.hasNext();) {
        const auto next = match.next();
        stages << (next.captured(1) + next.captured(2));
    }
    return stages;
}

TEST_F(RecordingEngineTest, StopDrainsWritesTheWavAndRecordsTheTranscript)
{
    startRecording();
    // Each chunk is filled with its own index, so that order can be checked. With the chunk from
    // startRecording() they make ten.
    for (int i = 0; i < 9; ++i)
        recorder->deliver(QByteArray(1024, char(i)));
    stopAndWait();

    const auto &session = *provider->lastSession;
    EXPECT_EQ(session.appended().size(), 10 * 1024);
    // Offset 2048 is the third chunk: the fixture's own comes first, then the one filled with 0,
    // then the one filled with 1.
    EXPECT_EQ(session.appended().mid(2048, 1024), QByteArray(1024, char(1)));
    const QStringList calls = session.calls();
    EXPECT_EQ(calls.count(QStringLiteral("inputEnded")), 1);
    // The end of input must come after all audio, with nothing but the finish behind it.
    EXPECT_EQ(calls.indexOf(QStringLiteral("inputEnded")), calls.size() - 2);
    EXPECT_EQ(calls.last(), QStringLiteral("finish"));

    ASSERT_TRUE(engine().latestAudioPath());
    // A WAV header of 44 bytes stands before the 10240 bytes of sound.
    EXPECT_EQ(QFileInfo(*engine().latestAudioPath()).size(), 44 + 10 * 1024);
    ASSERT_TRUE(session.request());
    EXPECT_EQ(session.request()->audioURL, QUrl::fromLocalFile(*engine().latestAudioPath()));
    EXPECT_DOUBLE_EQ(session.request()->duration.count(), 10 * 1024 / 48000.0);
    EXPECT_DOUBLE_EQ(engine().recordingDuration(), 10 * 1024 / 48000.0);

    ASSERT_EQ(engine().recentTranscriptions().size(), 1);
    EXPECT_EQ(engine().recentTranscriptions().first().rawText, QStringLiteral("hello world"));
    EXPECT_EQ(engine().recentTranscriptions().first().captureID, provider->lastConfiguration->captureID);
    EXPECT_EQ(traceStages(log()),
              // The pipeline writes its collected lines once the delivery has begun.
              (QStringList{QStringLiteral("release"), QStringLiteral("paste_requested chars=11"),
                           QStringLiteral("pcm_drain_complete pcm_bytes=10240"), QStringLiteral("provider_input_ended"),
                           QStringLiteral("wav_write_complete"), QStringLiteral("provider_finish_complete")}));
}

TEST_F(RecordingEngineTest, StatusWhileTranscribingKeepsItsThreeFullStops)
{
    // Holding the session keeps the transcription open long enough for its state to be read.
    provider->prepareSession = [](FakeTranscriptionSession &session) { session.hold(); };
    startRecording();
    engine().stopAndTranscribe();
    EXPECT_EQ(engine().statusMessage(), QStringLiteral("Transcribing..."));
    EXPECT_EQ(engine().flowPhase(), RecordingFlowPhase::finalizing());
    EXPECT_FALSE(engine().isRecording());
    EXPECT_TRUE(engine().isTranscribing());
    provider->lastSession->release();
    ASSERT_TRUE(runUntil([this] { return !engine().isTranscribing(); }));
}

// One way for a provider session to end, with the status the engine should then show.
struct EndingCase {
    const char *name;
    QString rawText;
    std::optional<QString> processedText;
    std::optional<QString> error;
    QString status;   // empty: a transcript is recorded with this raw and processed text
};

// GoogleTest finds this overload by the argument's type and prints a failing row by its name
// instead of its bytes.
void PrintTo(const EndingCase &row, std::ostream *out)
{
    *out << row.name;
}

class RecordingEngineEndings : public RecordingEngineTest, public testing::WithParamInterface<EndingCase> {};

TEST_P(RecordingEngineEndings, ChoosesTheTextOrFailsWithTheSentence)
{
    const EndingCase &row = GetParam();
    // The row is captured by copy, as the provider keeps the function after this statement.
    provider->prepareSession = [row](FakeTranscriptionSession &session) {
        session.result = {row.rawText, row.processedText};
        session.error = row.error;
    };
    startRecording();
    stopAndWait();
    if (row.status.isEmpty()) {
        ASSERT_EQ(engine().recentTranscriptions().size(), 1);
        // The raw text is stored trimmed: "  raw text \n" becomes "raw text". A processed text of
        // blanks only counts as none.
        EXPECT_EQ(engine().recentTranscriptions().first().rawText, row.rawText.trimmed());
        EXPECT_EQ(engine().recentTranscriptions().first().processedText, std::nullopt);
        return;
    }
    EXPECT_EQ(engine().statusMessage(), row.status);
    EXPECT_EQ(engine().flowPhase(), RecordingFlowPhase::failed(row.status));
    EXPECT_TRUE(engine().recentTranscriptions().isEmpty());
    // The pipeline's trace tells the failure; the finish line belongs to a missing configuration.
    EXPECT_FALSE(log().contains(QStringLiteral("finish status=")));
    // A session that ended in failure is cancelled once, and the engine is free for the next
    // recording.
    EXPECT_EQ(provider->lastSession->count(QStringLiteral("cancel")), 1);
    EXPECT_TRUE(engine().canStartRecording());
}

// In the last row the session has a text as well as an error, and the error wins.
const EndingCase kEndings[] = {
    {"blankProcessedFallsBackToRaw", QStringLiteral("  raw text \n"), QStringLiteral(" \n "), std::nullopt, {}},
    {"bothEmpty", QStringLiteral(" "), QStringLiteral("\n"), std::nullopt, QStringLiteral("No speech was recognized.")},
    {"providerFails", QStringLiteral("x"), std::nullopt, QStringLiteral("The transcription service failed."),
     QStringLiteral("The transcription service failed.")},
};
// The names become part of the test names, for which GoogleTest accepts only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Lib, RecordingEngineEndings, testing::ValuesIn(kEndings),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(RecordingEngineTest, CaptureStoppedAtTheLengthLimitDeliversAndEndsWithTheAlert)
{
    const QString alert
        = QStringLiteral("The recording reached the longest length that can be saved (about 24 hours) and was stopped.");
    // Lowered before the recording starts, so that a single chunk passes it: 1024 bytes from the
    // fixture and 4096 more make 5120.
    engine().operations().maximumCaptureBytes = 4096;
    startRecording();
    recorder->deliver(QByteArray(4096, '\x02'));
    // The clock moves only when the test advances it. No stop is called here: the engine has to
    // end the recording by itself.
    ASSERT_TRUE(runUntil([this] {
        scheduler.advance(std::chrono::milliseconds(100));
        return !engine().isRecording();
    }));
    ASSERT_TRUE(runUntil([this] { return !engine().isTranscribing(); }));

    ASSERT_EQ(engine().recentTranscriptions().size(), 1);
    EXPECT_EQ(engine().recentPastes().size(), 1);
    EXPECT_EQ(engine().blockedReason(), alert);
    // The chunk that would pass the limit is dropped whole, not cut to fit: 1024 bytes remain, not
    // 4096.
    EXPECT_EQ(provider->lastSession->appended().size(), 1024) << "nothing past the limit is kept";
}

// Exact zeros for three seconds of audio are silence; no audio for five seconds of time is a
// stopped stream, except while paused, when no audio is taken.
TEST_F(RecordingEngineTest, TheCapturesInputIsSilentOnZerosAndStalledWhenNothingComes)
{
    using namespace std::chrono_literals;
    const auto tick = [this](std::chrono::milliseconds span) {
        for (auto passed = 0ms; passed < span; passed += 100ms)
            scheduler.advance(100ms);
    };
    startRecording();
    // 143000 zero bytes, 1000 short of the 144000 that make three seconds. The next chunk fills
    // the gap exactly.
    recorder->deliver(QByteArray(2 * 48000 + 47000, '\0'));
    tick(100ms);
    EXPECT_EQ(engine().captureInput(), CaptureInput::sound);
    recorder->deliver(QByteArray(1000, '\0'));
    tick(100ms);
    EXPECT_EQ(engine().captureInput(), CaptureInput::silence);
    // A single sample that is not zero ends the silence.
    recorder->deliver(QByteArray(2, '\x01'));
    tick(100ms);
    EXPECT_EQ(engine().captureInput(), CaptureInput::sound);

    engine().togglePause();
    // Longer than the five seconds that count as stalled, but spent in pause.
    tick(8s);
    EXPECT_EQ(engine().captureInput(), CaptureInput::sound);
    engine().togglePause();
    // The five seconds start afresh on resuming: 4.9 s is still sound, and the next 100 ms makes
    // it stalled.
    tick(4900ms);
    EXPECT_EQ(engine().captureInput(), CaptureInput::sound);
    tick(100ms);
    EXPECT_EQ(engine().captureInput(), CaptureInput::stalled);

    stopAndWait();
    EXPECT_EQ(engine().captureInput(), CaptureInput::sound);
}

TEST_F(RecordingEngineTest, StopDuringWarmUpAbandonsAndDisclosesTheAttempt)
{
    engine().startRecording(RecordingTrigger::manual, RecordingPasteTargetSelection::frozen(std::nullopt));
    ASSERT_TRUE(engine().isWarmingUpCapture());
    engine().stopAndTranscribe();
    EXPECT_EQ(engine().statusMessage(), QStringLiteral("Released too soon \u2014 hold the key a moment longer"));
    EXPECT_TRUE(log().contains(QStringLiteral("capture abandoned before first audio reason=stopped during warm-up\n")));
    // The session already exists during warm-up, so it must be cancelled, but it has received no
    // audio.
    EXPECT_EQ(provider->lastSession->calls(), QStringList{QStringLiteral("cancel")});
    EXPECT_EQ(recorder->stops, 1);
    // The start made generation 1 and abandoning the attempt made it 2.
    EXPECT_EQ(engine().recordingGeneration(), 2u);
}

TEST_F(RecordingEngineTest, CancelDuringTranscriptionDropsTheLateResult)
{
    provider->prepareSession = [](FakeTranscriptionSession &session) { session.hold(); };
    startRecording();
    engine().stopAndTranscribe();
    // Waits until the finish is under way, so that the cancel really meets a result still to come.
    ASSERT_TRUE(runUntil([this] { return provider->lastSession->count(QStringLiteral("finish")) == 1; }));

    engine().cancelRecording();
    EXPECT_EQ(provider->lastSession->count(QStringLiteral("cancel")), 1);
    EXPECT_FALSE(engine().isTranscribing());
    EXPECT_EQ(engine().statusMessage(), QStringLiteral("Ready"));

    provider->lastSession->release();
    ASSERT_TRUE(runUntil([this] { return provider->lastSession->finishReturned(); }));
    // Runs what the late result may have queued; without this the checks below could pass before
    // it had its chance.
    QCoreApplication::processEvents();
    EXPECT_TRUE(engine().recentTranscriptions().isEmpty());
    EXPECT_EQ(engine().statusMessage(), QStringLiteral("Ready"));
}

TEST_F(RecordingEngineTest, CancelWhileRecordingKeepsTheGenerationAndWritesNoWav)
{
    startRecording();
    engine().cancelRecording();
    // Discarding a warming capture moves the generation on; cancelling one that records leaves it
    // alone.
    EXPECT_EQ(engine().recordingGeneration(), 1u);
    EXPECT_FALSE(engine().isRecording());
    EXPECT_EQ(engine().statusMessage(), QStringLiteral("Ready"));
    EXPECT_EQ(provider->lastSession->count(QStringLiteral("cancel")), 1);
    EXPECT_EQ(recorder->stops, 1);
    EXPECT_TRUE(QDir(home.filePath(QStringLiteral(".tavro/quorvantis/audio"))).isEmpty());
}

TEST_F(RecordingEngineTest, StopWhileIdleChangesNothing)
{
    engine().stopAndTranscribe();
    EXPECT_EQ(engine().statusMessage(), QStringLiteral("Ready"));
    EXPECT_EQ(engine().recordingGeneration(), 0u);
}

TEST_F(RecordingEngineTest, TheTwentyFirstTranscriptPushesOutTheOldest)
{
    for (int i = 0; i < 21; ++i) {
        provider->prepareSession = [i](FakeTranscriptionSession &session) {
            session.result = {QStringLiteral("transcript %1").arg(i), std::nullopt};
        };
        // Lets go of the last round's recorder, so that the new round does not work on it.
        recorder.reset();
        startRecording();
        stopAndWait();
    }
    ASSERT_EQ(engine().recentTranscriptions().size(), 20);
    // Newest first: of transcripts 0 to 20, number 0 has gone and number 1 is now last.
    EXPECT_EQ(engine().recentTranscriptions().first().rawText, QStringLiteral("transcript 20"));
    EXPECT_EQ(engine().recentTranscriptions().last().rawText, QStringLiteral("transcript 1"));
}

}
