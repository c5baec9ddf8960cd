// SPDX-License-Identifier: GPL-3.0-or-later
// A saved recording's retained WAV fed through a retry-mode session to the hosted double.
#include "HostedStreamingDoubleFixture.h"

#include <QuorvantisLib/capture/CaptureWav.h>

#include <tests/support/TemporaryHome.h>

namespace hosted_streaming_saved_audio_double_test {

using HostedStreamingSavedAudioDoubleTest = HostedStreamingDoubleFixture;

TEST_F(HostedStreamingSavedAudioDoubleTest, TheServiceReceivesTheWholePayloadInOrderBeforeTheInputEnds)
{
    // This allows an hour of audio, far above the roughly 1.25 seconds that 60,002 bytes last at
    // 48,000 bytes per second, so the allowance cannot be what ends the feed.
    hosted.stream.script.audioDurationMs = 3'600'000;
    hosted.stream.script.keepsAudio = true;
    hosted.stream.script.finalText = QStringLiteral("Transcribed from the saved file.");
    // More than two chunks, the last one short.
    QByteArray pcm(60'002, Qt::Uninitialized);
    // The pattern repeats every 253 bytes, and 24,000 is not a multiple of 253, so a swapped,
    // repeated or lost chunk makes the received audio differ from `pcm`.
    for (qsizetype index = 0; index < pcm.size(); ++index)
        pcm[index] = char(index * 31 % 253);
    TemporaryHome home;
    const QUrl url = QUrl::fromLocalFile(home.filePath(QStringLiteral("saved.wav")));
    writeCaptureWav(pcm, url);

    const auto session = streamingSession([&](HostedStreamingSession::Parts &parts) {
        parts.retryRecordingID = QStringLiteral("0f1e2d3c-4b5a-4968-8776-655443322120");
        // The length is that of the PCM payload alone, without the WAV header.
        parts.retrySourceByteLength = pcm.size();
    });
    const SharedTask<RecordingProviderResult> feeding(session->finishSavedAudio(url, RetainedTranscriptionAudio(url)));
    const CloudOutcome<RecordingProviderResult> outcome = outcomeOf(feeding);
    ASSERT_TRUE(outcome.value) << outcome.productError();
    EXPECT_EQ(outcome.value->rawText, QStringLiteral("Transcribed from the saved file."));

    ASSERT_EQ(hosted.stream.sessions().size(), 1U);
    const HostedStreamRecord &record = hosted.stream.sessions().front();
    EXPECT_EQ(record.audio, pcm);
    const QStringList kinds = record.kinds();
    // lastIndexOf() gives -1 when there is no audio frame, which would pass here, but the
    // comparison of the audio above has already ruled that out. A missing input.finish also gives
    // -1 and fails.
    EXPECT_LT(kinds.lastIndexOf(QStringLiteral("<binary>")), kinds.indexOf(QStringLiteral("input.finish")));
    EXPECT_EQ(record.count(QStringLiteral("input.finish")), 1);
}

} // namespace hosted_streaming_saved_audio_double_test
