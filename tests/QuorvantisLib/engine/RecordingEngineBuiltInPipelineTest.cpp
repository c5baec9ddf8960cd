// SPDX-License-Identifier: GPL-3.0-or-later
#include "CompanionPipelineFixture.h"

#include <QDir>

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

}
