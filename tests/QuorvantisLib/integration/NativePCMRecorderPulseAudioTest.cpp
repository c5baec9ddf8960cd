// SPDX-License-Identifier: GPL-3.0-or-later
// Records from the sound server's default source, which scripts/ci-services sets to a 440 Hz tone.
// The test measures what arrived, not the wall-clock time.
#include <QuorvantisLib/capture/CaptureMonitor.h>
#include <QuorvantisLib/capture/NativePCMRecorder.h>
#include <QuorvantisPlatform/SystemAudioInput.h>
#include <tests/support/EventLoop.h>

#include <gtest/gtest.h>

#include <mutex>

TEST(NativePCMRecorderPulseAudio, RecordsTheToneAsTwentyFourKilohertzMonoPCM)
{
    std::mutex mutex;
    QByteArray pcm;
    CaptureMonitor monitor;
    std::optional<NativePCMRecorderDiagnosticsSnapshot> diagnostics;
    NativePCMRecorder recorder(
        makeSystemAudioInput(),
        [&](const QByteArray &chunk) {
            monitor.admit(chunk);
            const std::lock_guard lock(mutex);
            pcm.append(chunk);
        },
        {true, [&](const NativePCMRecorderDiagnosticsSnapshot &snapshot) { diagnostics = snapshot; }});

    recorder.start();
    ASSERT_TRUE(runUntil([&] { return monitor.snapshot().bytes >= 48000; }, std::chrono::seconds(10)))
        << "less than one second of audio arrived";
    const double levelWhileRecording = monitor.snapshot().level;
    recorder.stop();

    ASSERT_TRUE(diagnostics.has_value());
    EXPECT_EQ(diagnostics->engineStartSucceeded, true);
    EXPECT_EQ(diagnostics->callbackFormatMismatchCount, 0);
    EXPECT_EQ(diagnostics->conversionFailureCount, 0);
    ASSERT_TRUE(diagnostics->tapFormat.has_value());
    EXPECT_EQ(diagnostics->tapFormat->sampleRateHz, 44100);   // the tone source's own format
    EXPECT_EQ(diagnostics->tapFormat->channelCount, 1);
    EXPECT_EQ(diagnostics->raw.frameCount % NativePCMRecorder::kTapFrames, 0);

    const std::lock_guard lock(mutex);
    const double capturedSeconds = double(diagnostics->raw.frameCount) / diagnostics->tapFormat->sampleRateHz;
    EXPECT_GE(capturedSeconds, 1.0);
    // 48,000 bytes of PCM for every second that came in, all of it delivered.
    EXPECT_EQ(pcm.size() % 2, 0);
    EXPECT_NEAR(double(pcm.size()), 48000.0 * capturedSeconds, 8.0);
    EXPECT_EQ(diagnostics->converted.byteCount, pcm.size());
    // The tone is there: a steady level well above silence.
    EXPECT_GT(levelWhileRecording, 0.2);
    EXPECT_GT(diagnostics->converted.peakAbs, 0.05);
    EXPECT_GT(diagnostics->converted.nonzeroSampleCount, diagnostics->converted.sampleCount * 9 / 10);
}
