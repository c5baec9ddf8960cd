// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisPlatform/CaptureAudioConverter.h>
#include <tests/support/AudioSignals.h>

#include <gtest/gtest.h>

namespace {

using Mix = CaptureAudioConverter::ChannelMix;

// Feeds generated tones through CaptureAudioConverter and checks that what comes out is 24 kHz
// mono 16-bit PCM of the right length and level. convertTone creates a converter, passes it
// 1,024-frame buffers in order and drains the tail at the end; joined then turns the chunks into
// one byte array for measuring. The first buffers may yield nothing while the converter holds
// frames back, so the total length is right only once drainTail's pieces are added. Other tests
// drive a converter directly, to look at single buffers or failures.
const AudioFormat kStereoFloat48k{48000, 2, AudioSampleFormat::float32};

// Converts `seconds` of a tone in 1,024-frame buffers and drains the tail; returns every chunk.
QList<QByteArray> convertTone(const AudioFormat &format, Mix mix, double seconds, double amplitude,
                              unsigned channelMask = ~0u)
{
    auto converter = CaptureAudioConverter::create(format, mix);
    EXPECT_NE(converter, nullptr);
    if (!converter)
        return {};
    QList<QByteArray> chunks;
    const qint64 totalFrames = qint64(seconds * format.sampleRateHz);
    // Feeds whole buffers only, so a remainder is never converted: half a second at 48,000 Hz is
    // 24,000 frames, of which 23 buffers or 23,552 frames go in.
    for (qint64 frame = 0; frame + 1024 <= totalFrames; frame += 1024) {
        const auto bytes = converter->convert(sineBuffer(format, 1024, amplitude, 440, frame, channelMask));
        EXPECT_TRUE(bytes.has_value());
        // An empty result is a success during the lead-in, not a failure. It is left out so that
        // the first chunk in the list holds audio.
        if (bytes && !bytes->isEmpty())
            chunks.append(*bytes);
    }
    chunks.append(converter->drainTail());
    return chunks;
}

QByteArray joined(const QList<QByteArray> &chunks)
{
    QByteArray all;
    for (const QByteArray &chunk : chunks)
        all.append(chunk);
    return all;
}

} // namespace

TEST(CaptureAudioConverter, OutputCapacityIsRateRatioTimesFramesPlusHeadroom)
{
    // The headroom is 512 frames: 1,024 frames at 48,000 Hz become 512 at 24,000 Hz, and 512 + 512
    // is 1,024. At 44,100 Hz the share of about 557.3 frames counts as 557.
    EXPECT_EQ(CaptureAudioConverter::outputCapacityFrames(48000, 1024), 1024);
    EXPECT_EQ(CaptureAudioConverter::outputCapacityFrames(44100, 1024), 557 + 512);
    EXPECT_EQ(CaptureAudioConverter::outputCapacityFrames(16000, 1024), 1536 + 512);
}

TEST(CaptureAudioConverter, StereoFloatAt48kGivesAKilobytePerBufferAndKeepsEverySample)
{
    auto converter = CaptureAudioConverter::create(kStereoFloat48k, Mix::downMix);
    ASSERT_NE(converter, nullptr);
    QByteArray all;
    int leadIn = 0;
    for (int index = 0; index < 94; ++index) {
        const auto bytes = converter->convert(sineBuffer(kStereoFloat48k, 1024, 0.5, 440, index * 1024));
        ASSERT_TRUE(bytes.has_value());
        // Empty results are accepted only before the first output; a later one falls through to
        // the size check and fails there.
        if (all.isEmpty() && bytes->isEmpty()) {
            ++leadIn;
            continue;
        }
        // Once the lead-in is over, every buffer yields exactly its share: 512 frames.
        EXPECT_EQ(bytes->size(), 1024) << "buffer " << index;
        all.append(*bytes);
    }
    EXPECT_LE(leadIn, 3);
    for (const QByteArray &piece : converter->drainTail())
        all.append(piece);
    // 94 buffers give 48,128 output frames of two bytes each, which is 94 * 1024 bytes; the
    // tolerance of 8 bytes is four frames.
    EXPECT_NEAR(double(all.size()), 94 * 1024, 8.0);
    // The RMS of a sine is its amplitude over the square root of two, here about 0.354.
    EXPECT_NEAR(pcm16Rms(all), 0.5 / std::sqrt(2.0), 0.02);
}

struct FormatCase {
    const char *name;
    AudioFormat format;
    // GoogleTest finds this by argument-dependent lookup and prints the name of a failing case
    // instead of the raw bytes of the struct.
    friend void PrintTo(const FormatCase &row, std::ostream *out) { *out << row.name; }
};

class CaptureAudioConverterFormats : public testing::TestWithParam<FormatCase> {};

TEST_P(CaptureAudioConverterFormats, ResamplesToTwentyFourKilohertzInEvenChunksKeepingTheLevel)
{
    const AudioFormat format = GetParam().format;
    const QList<QByteArray> chunks = convertTone(format, Mix::downMix, 1.0, 0.5);
    const double share = 24000 / format.sampleRateHz * 1024;
    // Between the end of the lead-in and the tail, every chunk is one buffer's share in whole
    // frames.
    for (qsizetype i = 1; i + 2 < chunks.size(); ++i)
        EXPECT_NEAR(chunks[i].size() / 2, share, 1.0) << "chunk " << i;
    const QByteArray all = joined(chunks);
    // convertTone leaves out the remainder, so the expected length counts whole buffers: 44,100
    // frames hold 43 of them, or 44,032 frames, which become about 23,963.
    const double inputFrames = double((qint64(format.sampleRateHz) / 1024) * 1024);
    EXPECT_NEAR(double(all.size()) / 2, inputFrames * 24000 / format.sampleRateHz, 4.0);
    EXPECT_NEAR(pcm16Rms(all), 0.5 / std::sqrt(2.0), 0.02);
}

// The cases raise the rate (16 kHz), keep it (24 kHz) and lower it, once by a ratio that is not
// whole (44.1 kHz). Their names become part of the test names, so they must be unique and free of
// spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Platform, CaptureAudioConverterFormats,
    testing::Values(FormatCase{"float32Mono44k", {44100, 1, AudioSampleFormat::float32}},
                    FormatCase{"int16Stereo48k", {48000, 2, AudioSampleFormat::int16}},
                    FormatCase{"int32Mono16k", {16000, 1, AudioSampleFormat::int32}},
                    FormatCase{"uint8Mono24k", {24000, 1, AudioSampleFormat::uint8}},
                    FormatCase{"float64Stereo96k", {96000, 2, AudioSampleFormat::float64}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(CaptureAudioConverter, ChannelMixing)
{
    const AudioFormat quad{48000, 4, AudioSampleFormat::float32};
    const double full = 0.5 / std::sqrt(2.0);

    // Only the first of four channels carries the tone, so averaging them would leave a quarter of
    // the level instead of all of it.
    EXPECT_NEAR(pcm16Rms(joined(convertTone(quad, Mix::firstChannel, 0.5, 0.5, 0b0001))), full, 0.02);
    // Channel 1 alone is dropped entirely: not even rounding noise remains.
    EXPECT_EQ(pcm16Peak(joined(convertTone(quad, Mix::firstChannel, 0.5, 0.5, 0b0010))), 0);
    // A down-mix averages: one of two channels gives half the level.
    EXPECT_NEAR(pcm16Rms(joined(convertTone(kStereoFloat48k, Mix::downMix, 0.5, 0.5, 0b01))), full / 2, 0.02);
    EXPECT_NEAR(pcm16Rms(joined(convertTone(kStereoFloat48k, Mix::downMix, 0.5, 0.5, 0b11))), full, 0.02);
}

TEST(CaptureAudioConverter, DigitalSilenceStaysSilent)
{
    const QByteArray all = joined(convertTone(kStereoFloat48k, Mix::downMix, 0.5, 0.0));
    // Guards the next check, which an empty result could pass without any audio having been
    // converted.
    EXPECT_GT(all.size(), 0);
    EXPECT_EQ(pcm16Peak(all), 0);
}

TEST(CaptureAudioConverter, RefusesFormatsItCannotConvert)
{
    EXPECT_EQ(CaptureAudioConverter::create({48000, 0, AudioSampleFormat::float32}, Mix::downMix), nullptr);
    EXPECT_EQ(CaptureAudioConverter::create({0, 2, AudioSampleFormat::float32}, Mix::downMix), nullptr);
    EXPECT_EQ(CaptureAudioConverter::create({48000, 2, AudioSampleFormat::unknown}, Mix::downMix), nullptr);
}

TEST(CaptureAudioConverter, ABufferInAnotherFormatIsAFailure)
{
    auto converter = CaptureAudioConverter::create(kStereoFloat48k, Mix::downMix);
    ASSERT_NE(converter, nullptr);
    const AudioFormat mono{48000, 1, AudioSampleFormat::float32};
    // Only the channel count differs. The result has no value at all, unlike the empty value of a
    // lead-in, and the converter still takes a matching buffer afterwards.
    EXPECT_FALSE(converter->convert(sineBuffer(mono, 1024, 0.5)).has_value());
    EXPECT_TRUE(converter->convert(sineBuffer(kStereoFloat48k, 1024, 0.5)).has_value());
}

TEST(CaptureAudioConverter, TheTailHoldsEverythingHeldBack)
{
    auto converter = CaptureAudioConverter::create(kStereoFloat48k, Mix::downMix);
    ASSERT_NE(converter, nullptr);
    qsizetype handedOut = 0;
    for (int index = 0; index < 20; ++index) {
        const auto bytes = converter->convert(sineBuffer(kStereoFloat48k, 1024, 0.5, 440, index * 1024));
        ASSERT_TRUE(bytes.has_value());
        handedOut += bytes->size();
    }
    const QList<QByteArray> tail = converter->drainTail();
    qsizetype tailBytes = 0;
    for (const QByteArray &piece : tail) {
        EXPECT_FALSE(piece.isEmpty());
        // The limit is in frames, and a mono 16-bit frame takes two bytes.
        EXPECT_LE(piece.size(), CaptureAudioConverter::kTailPassFrames * 2);
        tailBytes += piece.size();
    }
    EXPECT_GE(tailBytes, CaptureAudioConverter::kLeadInFrames * 2);
    // Twenty buffers make 10,240 output frames, or 20 * 1024 bytes. The sum must match exactly, so
    // draining may neither lose nor add a frame.
    EXPECT_EQ(handedOut + tailBytes, 20 * 1024);
}
