// SPDX-License-Identifier: GPL-3.0-or-later
#include "WaveformFiles.h"

#include <QuorvantisViews/playback/AudioWaveform.h>
#include <QuorvantisViews/playback/AudioWaveformError.h>

#include <QuorvantisLocalIntegration/audio/WavFileError.h>

#include <QuorvantisFoundation/FileError.h>

#include <tests/support/EventLoop.h>
#include <tests/support/TemporaryHome.h>

#include <QDir>
#include <QSemaphore>

#include <atomic>
#include <cmath>
#include <limits>

namespace audio_waveform_test {
using namespace waveform_files;
using Kind = AudioWaveformError::Kind;
// Wide enough for the exact product of a frame count and a bin index.
__extension__ typedef __int128 Wide;

// Each test gets its own temporary folder, since GoogleTest builds a fresh fixture per test, so
// files such as ten.wav can carry the same name in several tests. The helpers turn a bare name
// into a file URL in that folder and read it with a token no source here can cancel.
class AudioWaveformRead : public testing::Test {
protected:
    QUrl url(const QString &name) const { return QUrl::fromLocalFile(home.filePath(name)); }

    AudioWaveform read(const QUrl &file, int bins = 96) { return AudioWaveform::read(file, bins, CancellationToken()); }

    // The kind of AudioWaveformError read() throws, none when it throws nothing of that type.
    std::optional<Kind> refusal(const QUrl &file, int bins = 96)
    {
        // Catches this one error type alone, so a different exception leaves the helper and fails
        // the test instead of passing for "no refusal".
        try {
            read(file, bins);
        } catch (const AudioWaveformError &error) {
            return error.kind();
        }
        return std::nullopt;
    }

    TemporaryHome home;
};

TEST_F(AudioWaveformRead, RefusesWhatIsNotALocalRegularFileWithFramesInOneToEightChannels)
{
    writeInt16(home.filePath(QStringLiteral("valid.wav")), std::vector<double>(4800, 0.5));
    // The target is a valid recording, so a refusal of the link can only come from its being a
    // link.
    ASSERT_TRUE(QFile::link(home.filePath(QStringLiteral("valid.wav")), home.filePath(QStringLiteral("link.wav"))));
    ASSERT_TRUE(QDir(home.path()).mkdir(QStringLiteral("folder.wav")));
    writeInt16(home.filePath(QStringLiteral("empty.wav")), {});
    // 900 interleaved samples in nine channels are 100 whole frames, so this file is refused for
    // its channels and not for being empty.
    writeInt16(home.filePath(QStringLiteral("nine.wav")), std::vector<double>(9 * 100, 0.5), 9);

    struct Case {
        const char *name;
        QUrl file;
        int bins;
        Kind kind;
    };
    // Each case departs from an accepted call in one respect. The bin counts 0 and 161 are tried
    // on the valid file and share their error kind with the network address.
    const Case cases[] = {
        { "no bins", url(QStringLiteral("valid.wav")), 0, Kind::unsupportedScheme },
        { "161 bins", url(QStringLiteral("valid.wav")), 161, Kind::unsupportedScheme },
        { "a network address", QUrl(QStringLiteral("http://example.com/valid.wav")), 96, Kind::unsupportedScheme },
        { "a folder", url(QStringLiteral("folder.wav")), 96, Kind::invalidFileName },
        { "a link to a valid file", url(QStringLiteral("link.wav")), 96, Kind::invalidFileName },
        { "no frames", url(QStringLiteral("empty.wav")), 96, Kind::corruptFile },
        { "nine channels", url(QStringLiteral("nine.wav")), 96, Kind::corruptFile },
    };
    for (const Case &refused : cases)
        EXPECT_EQ(refusal(refused.file, refused.bins), refused.kind) << refused.name;
    // The upper edge of the accepted range: 160 bins pass where 161 are refused. The file's 4,800
    // frames give 30 to each bin, so the count is not cut down to the number of frames.
    EXPECT_EQ(read(url(QStringLiteral("valid.wav")), 160).levels.size(), 160);
}

TEST_F(AudioWaveformRead, PassesTheReadersOwnErrorsOn)
{
    EXPECT_THROW(read(url(QStringLiteral("missing.wav"))), FileError);
    QFile text(home.filePath(QStringLiteral("notes.wav")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write(QByteArray(200, 'a'));
    // Closing writes the buffered bytes out before the reader opens the file by its path.
    text.close();
    EXPECT_THROW(read(url(QStringLiteral("notes.wav"))), WavFileError);
    // 8-bit audio is no sample format the envelope reads.
    writeWAV(QByteArray(100, char(0x80)), 24000, 1, 8, home.filePath(QStringLiteral("eight-bit.wav")));
    EXPECT_THROW(read(url(QStringLiteral("eight-bit.wav"))), WavFileError);
}

TEST_F(AudioWaveformRead, AFileShorterThanItsBinsGivesOneLevelPerFrame)
{
    std::vector<double> samples;
    // A ramp with alternating signs: frame 7 is written as -0.07 and must come back as 0.07. This
    // shows that a level is an absolute peak and that the levels keep the order of the frames.
    for (int frame = 0; frame < 50; ++frame)
        samples.push_back(frame % 2 == 0 ? frame / 100.0 : -frame / 100.0);
    writeInt16(home.filePath(QStringLiteral("short.wav")), samples);

    const AudioWaveform waveform = read(url(QStringLiteral("short.wav")));
    ASSERT_EQ(waveform.levels.size(), 50);
    // With 50 frames for 96 bins each frame becomes one level and is read once.
    EXPECT_EQ(waveform.framesRead, 50);
    for (int frame = 0; frame < 50; ++frame)
        EXPECT_NEAR(waveform.levels[frame], frame / 100.0, 1e-4) << frame;
}

TEST_F(AudioWaveformRead, TenSecondsGiveEachLevelFromTheWindowInTheMiddleOfItsBin)
{
    // 96 bins of 2,500 frames; the window of bin i is frames 2500 i + 738 to 2500 i + 1761. Each
    // window holds its own peak at both ends, and the frames just outside it are louder.
    std::vector<double> samples(240000, 0.001);
    // For bin 3 the window is frames 8238 to 9261 with a peak of 0.02, and frames 8237 and 9262
    // hold 0.9. A window shifted or widened by a single frame would therefore report 0.9. The
    // peaks differ from bin to bin, so swapped bins would show as well.
    for (int bin = 0; bin < 96; ++bin) {
        const int window = bin * 2500 + 738;
        samples[size_t(window - 1)] = 0.9;
        samples[size_t(window)] = (bin + 1) / 200.0;
        // The far end carries the peak with a negative sign, of the same size as the near end.
        samples[size_t(window + 1023)] = -(bin + 1) / 200.0;
        samples[size_t(window + 1024)] = -0.9;
    }
    writeInt16(home.filePath(QStringLiteral("ten.wav")), samples);

    const AudioWaveform waveform = read(url(QStringLiteral("ten.wav")));
    ASSERT_EQ(waveform.levels.size(), 96);
    // 96 windows of 1,024 frames, out of 240,000 in the file. This count also catches a window one
    // frame too short, which the levels alone would miss because the peak stands at both ends.
    EXPECT_EQ(waveform.framesRead, 98304);
    for (int bin = 0; bin < 96; ++bin)
        EXPECT_NEAR(waveform.levels[bin], (bin + 1) / 200.0, 1e-4) << bin;
}

TEST_F(AudioWaveformRead, TakesThePeakOfEveryChannelWithinOneAndSkipsSamplesThatAreNotFinite)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    struct Case {
        const char *name;
        std::vector<float> samples;
        quint16 channels;
        bool extensible;
        double level;
    };
    // Too loud and not finite are treated differently: 1.5 is limited to 1, while an infinity is
    // left out, so that case gives 0.125 and not 1. In the stereo case the samples alternate left
    // and right, and the 0.7 comes from the right channel of the first frame.
    const Case cases[] = {
        { "silence", std::vector<float>(4, 0.0F), 1, false, 0 },
        { "a sample of 1.5", { 0.25F, 1.5F, -0.5F }, 1, false, 1 },
        { "a NaN", { 0.25F, nan, -0.5F }, 1, false, 0.5 },
        { "infinities", { -infinity, 0.125F, infinity }, 1, false, 0.125 },
        { "a louder right channel", { 0.2F, -0.7F, -0.1F, 0.6F }, 2, false, 0.7 },
        { "the extensible form", { 0.25F, -0.375F }, 1, true, 0.375 },
    };
    for (const Case &file : cases) {
        writeFloat(home.filePath(QStringLiteral("float.wav")), file.samples, file.channels, file.extensible);
        // A single bin gathers the whole file into one level, whichever frame holds the peak.
        const AudioWaveform waveform = read(url(QStringLiteral("float.wav")), 1);
        ASSERT_EQ(waveform.levels.size(), 1) << file.name;
        EXPECT_NEAR(waveform.levels[0], file.level, 1e-6) << file.name;
        // Frames are counted, not samples: the four stereo samples are 2 frames. A frame whose
        // sample is skipped still counts, so the NaN case gives 3.
        EXPECT_EQ(waveform.framesRead, qint64(file.samples.size() / file.channels)) << file.name;
    }
}

TEST_F(AudioWaveformRead, ASilentFileGivesZeroLevels)
{
    writeInt16(home.filePath(QStringLiteral("silent.wav")), std::vector<double>(24000, 0.0));
    const AudioWaveform waveform = read(url(QStringLiteral("silent.wav")));
    EXPECT_EQ(waveform.levels, QList<double>(96, 0.0));
}

TEST(AudioWaveformBins, TheBoundariesAreTheExactFloorEvenNearTwoToTheSixtyTwoFrames)
{
    // Just above 2^62, where multiplying by a bin index of 2 or more no longer fits in 64 signed
    // bits.
    const qint64 huge = (qint64(1) << 62) + 12345;
    // The lengths run from fewer frames than bins, through ten seconds and two hours at 24 kHz, to
    // the largest qint64.
    for (const qint64 length : { qint64(50), qint64(240000), qint64(172800000), huge - 1, huge, qint64(std::numeric_limits<qint64>::max()) }) {
        for (const qint64 count : { qint64(1), qint64(7), qint64(96), qint64(160) }) {
            // The index runs up to and including the count, because the last boundary is the end
            // of the last bin and must equal the length.
            for (qint64 k = 0; k <= count; ++k) {
                // Dividing non-negative integers drops the remainder, which is the floor: 50
                // frames in 7 bins put boundary 3 at 150 / 7 = 21. The quotient is at most the
                // length, so it fits back into 64 bits.
                const auto exact = qint64((Wide(length) * k) / count);
                ASSERT_EQ(AudioWaveform::binBoundary(length, k, count), exact) << length << " " << k << "/" << count;
            }
        }
    }
}

class AudioWaveformCancellation : public AudioWaveformRead {
protected:
    void SetUp() override { writeInt16(home.filePath(QStringLiteral("ten.wav")), std::vector<double>(240000, 0.5)); }
};

TEST_F(AudioWaveformCancellation, ACancelledCallerReadsNothing)
{
    CancellationSource caller;
    caller.cancel();
    // Atomic because load() calls back from another thread than the test's.
    std::atomic<int> bins = 0;
    EXPECT_THROW(waitForTask(AudioWaveform::load(url(QStringLiteral("ten.wav")), 96, caller.token(),
                                                 [&bins](int) { ++bins; })),
                 CancellationError);
    EXPECT_THROW(AudioWaveform::read(url(QStringLiteral("ten.wav")), 96, caller.token(), [&bins](int) { ++bins; }),
                 CancellationError);
    // Checked after both the task and the direct read, so neither may have reported a bin.
    EXPECT_EQ(bins, 0);
}

TEST_F(AudioWaveformCancellation, CancellingTheCallerStopsTheReadBetweenBins)
{
    // Two semaphores hold the read at a known place: the callback signals that bin 10 is reached,
    // then waits until the test has cancelled. Without them the read could finish before the
    // cancellation arrives.
    QSemaphore atBinTen;
    QSemaphore release;
    std::atomic<int> lastBin = -1;
    CancellationSource caller;
    const SharedTask<AudioWaveform> loading(
        AudioWaveform::load(url(QStringLiteral("ten.wav")), 96, caller.token(), [&](int bin) {
            lastBin = bin;
            if (bin == 10) {
                atBinTen.release();
                // The time limit lets the reading thread go on even if the test does not release
                // it.
                release.tryAcquire(1, 5000);
            }
        }));
    ASSERT_TRUE(atBinTen.tryAcquire(1, 5000));
    // Cancel first, release second: the other way round the read could go on to bin 11 before it
    // sees the cancellation.
    caller.cancel();
    release.release();
    EXPECT_THROW(waitFor(loading.future()), CancellationError);
    // The callback for bin 11 must not have run, although 85 bins were left.
    EXPECT_EQ(lastBin, 10);
}

TEST_F(AudioWaveformCancellation, AnUncancelledLoadGivesWhatTheReadGives)
{
    const AudioWaveform loaded = waitForTask(AudioWaveform::load(url(QStringLiteral("ten.wav")), 96, CancellationToken()));
    // Compares the whole value, so the task and the direct read must agree on the levels and on
    // the frame count.
    EXPECT_EQ(loaded, read(url(QStringLiteral("ten.wav"))));
    EXPECT_EQ(loaded.framesRead, 98304);
}
}
