// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisLib/capture/NativePCMRecorderDiagnosticsCollector.h>
#include <tests/support/AudioSignals.h>

#include <gtest/gtest.h>

namespace {

// Checks how a diagnostics collector condenses the events of one capture into a single snapshot of
// formats, counts and signal statistics. Tests report events through the record methods, with raw
// buffers going to recordCallback() and converted PCM to recordConverted(), and then call
// finish(). Its argument becomes the engine state at stop. A collector gives its snapshot out
// once, and a disabled one gives none.
const AudioFormat kStereoFloat{48000, 2, AudioSampleFormat::float32};
const AudioFormat kMonoInt16{24000, 1, AudioSampleFormat::int16};

// The handler can be empty because these tests take the snapshot from the return value of
// finish().
NativePCMRecorderDiagnosticsConfiguration enabled()
{
    return {true, [](const auto &) {}};
}

AudioBuffer floats(const AudioFormat &format, std::initializer_list<float> values)
{
    // The byte array copies the values, so the buffer does not depend on the initializer list's
    // lifetime. Pass whole frames: a stereo format needs an even number of values.
    AudioBuffer buffer{format, QByteArray(reinterpret_cast<const char *>(std::data(values)),
                                          qsizetype(values.size() * sizeof(float)))};
    return buffer;
}

} // namespace

TEST(NativePCMRecorderDiagnosticsCollector, RecordsOneCaptureIntoOneSnapshot)
{
    NativePCMRecorderDiagnosticsCollector collector(enabled(), NativePCMRecorderTapFormatSelection::outputScope);
    const AudioFormat mono{48000, 1, AudioSampleFormat::float32};
    // The arguments are the input scope format, the output scope format and the tap format, in
    // that order.
    collector.recordStart(kMonoInt16, kStereoFloat, kStereoFloat);
    collector.recordEngineStart(true, true);
    collector.recordCallback(floats(kStereoFloat, {0.5f, -0.5f, 0.0f, 0.0f}), kStereoFloat);
    collector.recordCallback(floats(kStereoFloat, {0.0f, 0.0f}), kStereoFloat);   // same format: no change
    collector.recordCallback(floats(mono, {-1.0f}), kStereoFloat);               // change and mismatch
    collector.recordCallback(floats(kStereoFloat, {0.0f, 0.0f}), kStereoFloat);   // change back
    collector.recordConverted(QByteArray());
    // Little-endian samples: 00 c0 is 0xC000, or -16384, and dividing by 32768 gives -0.5.
    collector.recordConverted(QByteArray::fromHex("00c0" "0040" "0000"));         // -0.5, 0.5, 0
    collector.recordConversionFailure(-50);
    collector.recordConversionFailure(std::nullopt);
    collector.recordConfigurationChange(true);
    collector.recordConfigurationChange(false);

    NativePCMRecorderDiagnosticsSnapshot expected;
    expected.tapFormatSelection = NativePCMRecorderTapFormatSelection::outputScope;
    expected.inputScopeFormat = NativePCMRecorderFormatSummary{24000, 1, true, 3};
    expected.outputScopeFormat = NativePCMRecorderFormatSummary{48000, 2, true, 1};
    expected.tapFormat = expected.outputScopeFormat;
    expected.firstCallbackFormat = expected.outputScopeFormat;
    expected.lastCallbackFormat = expected.outputScopeFormat;
    // The buffers arrive as stereo, stereo, mono, stereo. That is two changes from one buffer to
    // the next, but only the mono one differs from the tap format.
    expected.callbackFormatChangeCount = 2;
    expected.callbackFormatMismatchCount = 1;
    // Four buffers of 16, 8, 4 and 8 bytes make 36 bytes, 5 frames and 9 samples. Three samples
    // are nonzero: 0.5, -0.5 and -1.0, whose squares add up to 1.5.
    expected.raw = {4, 36, 5, 9, 3, 1.0, std::sqrt(1.5 / 9)};
    // The empty output is not among these buffers; it has a counter of its own.
    expected.converted = {1, 6, 3, 3, 2, 0.5, std::sqrt(0.5 / 3)};
    expected.conversionEmptyOutputCount = 1;
    expected.conversionFailureCount = 2;
    // The last failure came without a code, and that replaces the earlier -50 instead of leaving
    // it in place.
    expected.lastConversionErrorCode = std::nullopt;
    expected.engineRunningAfterStart = true;
    expected.engineRunningAtStop = false;
    expected.engineStartSucceeded = true;
    expected.configurationChangeCount = 2;
    expected.configurationChangeRunningStates = {true, false};

    const auto snapshot = collector.finish(false);
    ASSERT_TRUE(snapshot.has_value());
    // Compared on its own first, so a rounding difference shows up as two numbers and not only as
    // two unequal snapshots.
    EXPECT_EQ(snapshot->raw.rms, expected.raw.rms);
    EXPECT_EQ(*snapshot, expected);

    // Only one snapshot per recorder, whatever follows.
    collector.recordConfigurationChange(true);
    EXPECT_FALSE(collector.finish(true).has_value());
}

TEST(NativePCMRecorderDiagnosticsCollector, KeepsTheRunningStatesOfTheFirstSixteenChanges)
{
    NativePCMRecorderDiagnosticsCollector collector(enabled(), NativePCMRecorderTapFormatSelection::inputScope);
    for (int i = 0; i < 40; ++i)
        collector.recordConfigurationChange(i % 2 == 0);
    const auto snapshot = collector.finish(true);
    ASSERT_TRUE(snapshot.has_value());
    EXPECT_EQ(snapshot->configurationChangeCount, 40);
    // Changes past the sixteenth still raise the count but store no state. Even values of i report
    // true, so the first state (i = 0) is true and the sixteenth (i = 15) false.
    ASSERT_EQ(snapshot->configurationChangeRunningStates.size(), 16);
    EXPECT_TRUE(snapshot->configurationChangeRunningStates.first());
    EXPECT_FALSE(snapshot->configurationChangeRunningStates.last());
}

TEST(NativePCMRecorderDiagnosticsCollector, SilenceAndNoSamplesGiveZeroStatistics)
{
    NativePCMRecorderDiagnosticsCollector collector(enabled(), NativePCMRecorderTapFormatSelection::inputScope);
    collector.recordCallback(sineBuffer(kStereoFloat, 256, 0.0), kStereoFloat);
    collector.recordConverted(QByteArray(512, '\0'));
    const auto snapshot = collector.finish(true);
    ASSERT_TRUE(snapshot.has_value());
    // 256 stereo frames hold 512 samples of four bytes, 2048 bytes in all.
    EXPECT_EQ(snapshot->raw, (NativePCMRecorderSignalSummary{1, 2048, 256, 512, 0, 0.0, 0.0}));
    EXPECT_EQ(snapshot->converted, (NativePCMRecorderSignalSummary{1, 512, 256, 256, 0, 0.0, 0.0}));

    NativePCMRecorderDiagnosticsCollector empty(enabled(), NativePCMRecorderTapFormatSelection::inputScope);
    // Without samples the mean would be zero divided by zero, and the resulting NaN would not
    // equal 0.0.
    EXPECT_EQ(empty.finish(false)->raw.rms, 0.0);
}

TEST(NativePCMRecorderDiagnosticsCollector, SampleFormatsAreReadByTheirCommonFormat)
{
    NativePCMRecorderDiagnosticsCollector collector(enabled(), NativePCMRecorderTapFormatSelection::inputScope);
    const AudioFormat int32{48000, 1, AudioSampleFormat::int32};
    const AudioFormat uint8{48000, 1, AudioSampleFormat::uint8};
    // Half of 2^31, so it reads as 0.5 and adds 0.25 to the sum of squares; the byte 255 below
    // reads as 1.0.
    const qint32 halfScale = 1 << 30;
    collector.recordCallback({int32, QByteArray(reinterpret_cast<const char *>(&halfScale), 4)}, int32);
    // Any other format is read byte by byte, unsigned, over 255.
    collector.recordCallback({uint8, QByteArray(1, char(255))}, uint8);
    const auto snapshot = collector.finish(true);
    ASSERT_TRUE(snapshot.has_value());
    EXPECT_EQ(snapshot->raw.sampleCount, 2);
    EXPECT_DOUBLE_EQ(snapshot->raw.peakAbs, 1.0);
    EXPECT_DOUBLE_EQ(snapshot->raw.rms, std::sqrt((0.25 + 1.0) / 2));
    EXPECT_EQ(snapshot->lastCallbackFormat->commonFormat, 0u);
}

TEST(NativePCMRecorderDiagnosticsCollector, DisabledRecordsNothing)
{
    NativePCMRecorderDiagnosticsCollector collector(NativePCMRecorderDiagnosticsConfiguration::disabled(),
                                                    NativePCMRecorderTapFormatSelection::inputScope);
    collector.recordStart(kStereoFloat, kStereoFloat, kStereoFloat);
    collector.recordConfigurationChange(true);
    // The record calls above are accepted without complaint, but there is no snapshot at the end.
    EXPECT_FALSE(collector.finish(true).has_value());
}

TEST(NativePCMRecorderTapFormatSelection, RawValues)
{
    for (const auto selection : {NativePCMRecorderTapFormatSelection::inputScope,
                                 NativePCMRecorderTapFormatSelection::outputScope})
        EXPECT_EQ(nativePCMRecorderTapFormatSelectionFromString(toString(selection)), selection);
    EXPECT_EQ(toString(NativePCMRecorderTapFormatSelection::outputScope), QStringLiteral("outputScope"));
    // Matching is case-sensitive: the raw value starts with a small letter.
    EXPECT_FALSE(nativePCMRecorderTapFormatSelectionFromString(QStringLiteral("InputScope")).has_value());
}
