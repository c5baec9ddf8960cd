// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisLib/capture/CaptureMonitor.h>
#include <tests/support/AudioSignals.h>

#include <gtest/gtest.h>

namespace {

// Checks the running figures a CaptureMonitor keeps while PCM chunks are offered to it: bytes,
// level, silence and the length limit. Each test passes chunks to admit(), whose result says
// whether the chunk was taken, and reads the effect from snapshot(). The figures build up within
// one monitor, so the order of calls inside a test matters.
const AudioFormat kCaptureFormat{24000, 1, AudioSampleFormat::int16};

QByteArray samples(std::initializer_list<qint16> values)
{
    QByteArray bytes;
    for (const qint16 value : values) {
        // Low byte first, whatever the host's byte order: -32768 is 0x8000 and becomes 00 80.
        const char pair[2] = {char(value & 0xff), char((value >> 8) & 0xff)};
        bytes.append(pair, 2);
    }
    return bytes;
}

} // namespace

struct LevelCase {
    const char *name;
    QByteArray chunk;
    double level;
    friend void PrintTo(const LevelCase &row, std::ostream *out) { *out << row.name; }
};

class CaptureMonitorLevel : public testing::TestWithParam<LevelCase> {};

// A sine of amplitude 0.1 has an RMS of 0.1 / sqrt(2) = 0.0707, and five times that is 0.354. At
// amplitude 0.2829 the product is just over 1, where the cap takes hold.
TEST_P(CaptureMonitorLevel, IsFiveTimesTheRmsCappedAtOne)
{
    CaptureMonitor monitor;
    ASSERT_TRUE(monitor.admit(GetParam().chunk));
    EXPECT_NEAR(monitor.snapshot().level, GetParam().level, 0.002);
    EXPECT_EQ(monitor.snapshot().bytes, GetParam().chunk.size());
}

INSTANTIATE_TEST_SUITE_P(
    Lib, CaptureMonitorLevel,
    testing::Values(
        LevelCase{"fullScaleSquare", samples({-32768, 32767, -32768, 32767}), 1.0},
        LevelCase{"sineAtOneTenth", sineBuffer(kCaptureFormat, 2400, 0.1).data, 0.354},
        LevelCase{"sineAtTheCap", sineBuffer(kCaptureFormat, 2400, 0.2829).data, 1.0},
        LevelCase{"digitalSilence", QByteArray(1024, '\0'), 0.0},
        LevelCase{"oneByte", QByteArray(1, '\x7f'), 0.0},
        // The odd byte counts as captured but is no sample.
        LevelCase{"trailingOddByte", samples({-32768, -32768}) + QByteArray(1, '\0'), 1.0},
        LevelCase{"empty", QByteArray(), 0.0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(CaptureMonitor, CountsBytesAcrossChunksAndReadsThemAsSeconds)
{
    CaptureMonitor monitor;
    for (int i = 0; i < 96; ++i)
        ASSERT_TRUE(monitor.admit(QByteArray(1000, '\0')));
    EXPECT_EQ(monitor.snapshot().bytes, 96000);
    // One second is 24000 samples of two bytes, 48000 bytes, so 96000 bytes last 2.0 seconds.
    EXPECT_DOUBLE_EQ(monitor.snapshot().durationSeconds(), 2.0);
}

TEST(CaptureMonitor, PausedChunksAreRefusedAndLeaveTheCountAlone)
{
    CaptureMonitor monitor;
    const QByteArray loud = samples({-32768, 32767});
    ASSERT_TRUE(monitor.admit(loud));

    monitor.setPaused(true);
    // Pausing alone drops the level to zero, before any chunk is refused; the four bytes already
    // admitted stay counted.
    EXPECT_EQ(monitor.snapshot(), (CaptureMonitorSnapshot{4, 0.0, false}));
    EXPECT_FALSE(monitor.admit(loud));
    EXPECT_EQ(monitor.snapshot(), (CaptureMonitorSnapshot{4, 0.0, false}));

    // Resuming keeps the count; the level waits for the next admitted chunk.
    monitor.setPaused(false);
    EXPECT_EQ(monitor.snapshot().level, 0.0);
    EXPECT_TRUE(monitor.admit(loud));
    EXPECT_EQ(monitor.snapshot(), (CaptureMonitorSnapshot{8, 1.0, false}));
}

// Only exact zeros count as silence: the quietest sound a microphone gives still has samples of
// one bit, and one such sample ends the silent stretch.
TEST(CaptureMonitor, CountsTheSilenceSinceTheLastChunkThatHeldAnySound)
{
    CaptureMonitor monitor;
    EXPECT_TRUE(monitor.admit(QByteArray(48000, '\0')));
    EXPECT_TRUE(monitor.admit(QByteArray(24000, '\0')));
    // 48000 + 24000 silent bytes at 48000 bytes per second make 1.5 seconds.
    EXPECT_DOUBLE_EQ(monitor.snapshot().silentSeconds(), 1.5);

    // The single nonzero sample sits mid-chunk, yet the 4000 zero bytes behind it do not begin a
    // new stretch: silence is judged for the chunk as a whole.
    EXPECT_TRUE(monitor.admit(QByteArray(4000, '\0') + samples({1}) + QByteArray(4000, '\0')));
    EXPECT_EQ(monitor.snapshot().silentBytes, 0);
    EXPECT_TRUE(monitor.admit(samples({0, 0})));
    EXPECT_EQ(monitor.snapshot().silentBytes, 4);

    // Paused chunks are no part of the capture, silent or not.
    monitor.setPaused(true);
    EXPECT_FALSE(monitor.admit(QByteArray(48000, '\0')));
    EXPECT_EQ(monitor.snapshot().silentBytes, 4);
}

TEST(CaptureMonitor, RefusesEveryChunkThatWouldNotFitInTheWavFile)
{
    CaptureMonitor monitor(3000);
    EXPECT_TRUE(monitor.admit(QByteArray(2000, '\0')));
    EXPECT_TRUE(monitor.admit(QByteArray(1000, '\0')));   // exactly at the limit
    EXPECT_FALSE(monitor.snapshot().reachedLengthLimit);
    // The limit is reported only once a chunk has been turned away, not when the count first
    // equals it.
    EXPECT_FALSE(monitor.admit(QByteArray(2, '\0')));
    EXPECT_EQ(monitor.snapshot(), (CaptureMonitorSnapshot{3000, 0.0, true, 3000}));
    // After that refusal even an empty chunk, which would fit, is turned away.
    EXPECT_FALSE(monitor.admit(QByteArray()));
    // The 32-bit RIFF size covers the payload plus 36 header bytes, so those come off the largest
    // value it can hold.
    EXPECT_EQ(kMaxWavPayloadBytes, 4294967295ULL - 36);
}
