// SPDX-License-Identifier: GPL-3.0-or-later
#include "CompanionPipelineFixture.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// A standalone engine without an own key, so without a realtime client: every capture takes the
// full-audio road to the stand-in companion.
class BuiltInPipelineTest : public CompanionPipelineTest {
protected:
    bool pipelineEnded()
    {
        return settle([this] {
            return !engine().isTranscribing() && engine().flowPhase().kind() != RecordingFlowPhase::Kind::processing
                   && engine().flowPhase().kind() != RecordingFlowPhase::Kind::finalizing;
        });
    }
};

TEST_F(BuiltInPipelineTest, WithoutARealtimeClientTheCompanionTranscribesTheCapturesWav)
{
    companionPrints(QStringLiteral("{\"processed_text\":\"Hello there.\",\"raw_text\":\"hello there\"}"));
    startRecording(RecordingPasteTargetSelection::frontmostApplication());
    const quint64 generation = engine().recordingGeneration();
    engine().stopAndTranscribe();
    EXPECT_TRUE(engine().isTranscribing());
    EXPECT_EQ(engine().pipelineDeliveryGate().pendingGenerations(), std::set<quint64>{generation});

    ASSERT_TRUE(pipelineEnded());
    const QString logged = log();
    EXPECT_TRUE(logged.contains(QStringLiteral("stage=pcm_drain_complete")));
    EXPECT_TRUE(logged.contains(QStringLiteral(" pcm_bytes=1024\n")));
    EXPECT_TRUE(logged.contains(QStringLiteral(" settled=false chars=0\n")));
    EXPECT_TRUE(logged.contains(QStringLiteral("stage=wav_write_complete")));
    EXPECT_TRUE(logged.contains(QStringLiteral("realtimePreviewChars=0\n")));
    EXPECT_FALSE(logged.contains(QStringLiteral("did not settle")));
    EXPECT_EQ(accessibility.fields[kField].text, QStringLiteral("Hello there."));
    EXPECT_TRUE(engine().pipelineDeliveryGate().pendingGenerations().empty());
    EXPECT_EQ(engine().recordedPCM(), QByteArray());
    EXPECT_FALSE(QDir(home.filePath(QStringLiteral(".tavro/quorvantis/audio"))).isEmpty());
    ASSERT_FALSE(engine().recentTranscriptions().isEmpty());
    EXPECT_EQ(engine().recentTranscriptions().first().rawText, QStringLiteral("hello there"));
    EXPECT_TRUE(engine().canStartRecording());
}

// The same engine with an own key: its captures stream to a realtime client over fake sockets,
// which answers the final commit only when a test scripts it.
class BuiltInPipelineRealtimeTest : public BuiltInPipelineTest {
protected:
    BuiltInPipelineRealtimeTest()
    {
        engine().operations().processEnvironment = [] {
            QProcessEnvironment environment;
            environment.insert(QStringLiteral("OPENAI_API_KEY"), QStringLiteral("sk-engine-key"));
            return environment;
        };
    }

    // Starts a capture of the editor whose realtime stream is live, then hands it `pcm`.
    void startStreamingCapture(const QByteArray &pcm)
    {
        engine().startRecording(RecordingTrigger::manual, RecordingPasteTargetSelection::frontmostApplication());
        ASSERT_TRUE(recorder);
        recorder->deliver(QByteArray());
        ASSERT_TRUE(settle([this] {
            return engine().isRecording() && log().contains(QStringLiteral("realtime start completed streaming=true"));
        }));
        recorder->deliver(pcm);
    }

    // Stops the capture; the client's final commit is answered with one item holding `transcript`,
    // or left unanswered without one.
    bool stopAndSettle(const std::optional<QString> &transcript = std::nullopt)
    {
        engine().stopAndTranscribe();
        bool answered = false;
        return settle([&] {
            if (transcript && !answered && !realtimeSockets.made.empty() && finalCommitSent()) {
                answered = true;
                deliverRealtime(QJsonObject{{QStringLiteral("type"), QStringLiteral("input_audio_buffer.committed")},
                                            {QStringLiteral("item_id"), QStringLiteral("item-final")}});
                deliverRealtime(QJsonObject{
                    {QStringLiteral("type"), QStringLiteral("conversation.item.input_audio_transcription.completed")},
                    {QStringLiteral("item_id"), QStringLiteral("item-final")},
                    {QStringLiteral("transcript"), *transcript}});
            }
            return !engine().isTranscribing() && engine().flowPhase().kind() != RecordingFlowPhase::Kind::processing
                   && engine().flowPhase().kind() != RecordingFlowPhase::Kind::finalizing;
        });
    }

    bool finalCommitSent()
    {
        for (const QString &text : realtimeSockets.last().sentTexts()) {
            if (text.contains(QStringLiteral("\"input_audio_buffer.commit\"")))
                return true;
        }
        return false;
    }
    void deliverRealtime(const QJsonObject &event)
    {
        realtimeSockets.last().deliver(QString::fromUtf8(QJsonDocument(event).toJson(QJsonDocument::Compact)));
    }

    // What every road leaves behind: no PCM of the capture.
    void expectCaptureCleared() { EXPECT_TRUE(engine().recordedPCM().isEmpty()); }
};

TEST_F(BuiltInPipelineTest, ACaptureWithoutAudioEndsWithNoAudioCaptured)
{
    engine().startRecording(RecordingTrigger::manual, RecordingPasteTargetSelection::frontmostApplication());
    ASSERT_TRUE(recorder);
    recorder->deliver(QByteArray());
    ASSERT_TRUE(runUntil([this] { return engine().isRecording(); }));
    const quint64 generation = engine().recordingGeneration();
    engine().stopAndTranscribe();
    EXPECT_EQ(engine().pipelineDeliveryGate().pendingGenerations(), std::set<quint64>{generation});

    ASSERT_TRUE(pipelineEnded());
    const QString logged = log();
    EXPECT_TRUE(logged.contains(QStringLiteral(" pcm_bytes=0\n")));
    EXPECT_TRUE(logged.contains(QStringLiteral("no audio captured\n")));
    EXPECT_FALSE(logged.contains(QStringLiteral("stage=wav_write_complete")));
    EXPECT_EQ(engine().statusMessage(), QStringLiteral("No audio captured"));
    EXPECT_EQ(engine().flowPhase().kind(), RecordingFlowPhase::Kind::failed);
    ASSERT_EQ(engine().blockedReasonEntries().size(), 1);
    EXPECT_EQ(engine().blockedReasonEntries().first().source, BlockedReasonSource::pressConsumed);
    EXPECT_EQ(engine().blockedReasonEntries().first().message, QStringLiteral("No audio captured"));
    EXPECT_TRUE(engine().pipelineDeliveryGate().pendingGenerations().empty());
    EXPECT_TRUE(companionRuns().isEmpty());
    EXPECT_TRUE(engine().recordedPCM().isEmpty());
}

// The finish waits for the final text as long as the capture's length allows: an unanswered
// commit ends at the budget, and the companion transcribes the WAV.
TEST_F(BuiltInPipelineRealtimeTest, TheFinishWaitsTheBudgetOfTheCapturesLength)
{
    const struct {
        qsizetype bytes;
        const char *waited;
    } cases[] = {
        {1024, " wait_ms=1500 resolution=waiting"},
        {480000, " wait_ms=1750 resolution=waiting"},
        {6720000, " wait_ms=5000 resolution=waiting"},
        {7200000, " wait_ms=5000 resolution=waiting"},
    };
    companionPrints(QStringLiteral("{\"processed_text\":\"Hello there.\",\"raw_text\":\"hello there\"}"));
    for (const auto &capture : cases) {
        SCOPED_TRACE(capture.bytes);
        const qsizetype before = log().size();
        ASSERT_NO_FATAL_FAILURE(startStreamingCapture(QByteArray(capture.bytes, '\x01')));
        ASSERT_TRUE(stopAndSettle());
        const QString logged = log().mid(before);
        EXPECT_TRUE(logged.contains(QStringLiteral(" pcm_bytes=%1\n").arg(capture.bytes)));
        EXPECT_TRUE(logged.contains(QStringLiteral("stage=final_transcription_fallback")));
        EXPECT_TRUE(logged.contains(QString::fromLatin1(capture.waited)));
        EXPECT_TRUE(logged.contains(QStringLiteral(" settled=false chars=0\n")));
        EXPECT_TRUE(logged.contains(QStringLiteral("transcribing captured full audio with quality model audioPath=")));
        EXPECT_TRUE(engine().pipelineDeliveryGate().pendingGenerations().empty());
        expectCaptureCleared();
    }
}

// A capture without audio whose stream brought no text either: no audio captured.
TEST_F(BuiltInPipelineRealtimeTest, AStreamedCaptureWithoutAudioOrTextEndsWithNoAudioCaptured)
{
    ASSERT_NO_FATAL_FAILURE(startStreamingCapture(QByteArray()));
    ASSERT_TRUE(stopAndSettle());
    const QString logged = log();
    EXPECT_TRUE(logged.contains(QStringLiteral(" pcm_bytes=0\n")));
    EXPECT_TRUE(logged.contains(QStringLiteral("no audio captured\n")));
    EXPECT_EQ(engine().statusMessage(), QStringLiteral("No audio captured"));
    ASSERT_FALSE(engine().blockedReasonEntries().isEmpty());
    EXPECT_EQ(engine().blockedReasonEntries().first().source, BlockedReasonSource::pressConsumed);
    EXPECT_TRUE(engine().pipelineDeliveryGate().pendingGenerations().empty());
    EXPECT_TRUE(companionRuns().isEmpty());
    expectCaptureCleared();
}

// In the automatic mode a settled realtime text is delivered at once and saved after, unless the
// enhancement screen may want it rewritten: then it is saved first, and the delivery carries the
// saved text with the realtime text as its raw transcript. Either way one recording is saved.
TEST_F(BuiltInPipelineRealtimeTest, TheEnhancementScreenDecidesWhetherTheSaveComesFirst)
{
    const struct {
        const char *name;
        QString realtime;
        QString pasted;
        QString raw;
    } rows[] = {
        {"plain dictation", QStringLiteral("realtime words"), QStringLiteral("realtime words"),
         QStringLiteral("realtime words")},
        {"an instruction", QStringLiteral("write an email to the team"), QStringLiteral("Saved words."),
         QStringLiteral("write an email to the team")},
    };
    companionPrints(QStringLiteral("{\"processed_text\":\"Saved words.\",\"raw_text\":\"saved words\"}"));
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        accessibility.fields[kField].text = QString();
        const quint64 revision = engine().persistedRecordingRevision();
        const qsizetype runs = companionRuns().size();
        ASSERT_NO_FATAL_FAILURE(startStreamingCapture(QByteArray(1024, '\x01')));
        ASSERT_TRUE(stopAndSettle(row.realtime));
        EXPECT_TRUE(log().contains(QStringLiteral(" settled=true chars=%1\n").arg(row.realtime.size())));
        EXPECT_TRUE(log().contains(QStringLiteral("stage=realtime_fast_path_ready")));
        ASSERT_TRUE(settle([&] { return engine().persistedRecordingRevision() == revision + 1; }));
        EXPECT_EQ(accessibility.fields[kField].text, row.pasted);
        EXPECT_EQ(companionRuns().size(), runs + 1);
        ASSERT_FALSE(engine().recentTranscriptions().isEmpty());
        EXPECT_EQ(engine().recentTranscriptions().first().rawText, row.raw);
        EXPECT_TRUE(engine().pipelineDeliveryGate().pendingGenerations().empty());
        expectCaptureCleared();
    }
}

// A save first that fails: the companion transcribes the capture's WAV, with the
// realtime text beside it, which is delivered when that fails too.
TEST_F(BuiltInPipelineRealtimeTest, AFailedSaveFallsBackToTheCompanionsTranscription)
{
    companionAnswers({CompanionScript::step("error", QStringLiteral("invalid_api_key"))});
    ASSERT_NO_FATAL_FAILURE(startStreamingCapture(QByteArray(1024, '\x01')));
    ASSERT_TRUE(stopAndSettle(QStringLiteral("write an email to the team")));
    const QString logged = log();
    EXPECT_TRUE(logged.contains(QStringLiteral("realtime fast-path save failed error=") + kInvalidKeySentence + u'\n'))
        << logged.toStdString();
    EXPECT_EQ(companionRuns().size(), 2);
    EXPECT_EQ(accessibility.fields[kField].text, QStringLiteral("write an email to the team"));
    EXPECT_TRUE(engine().pipelineDeliveryGate().pendingGenerations().empty());
    expectCaptureCleared();
}

}
