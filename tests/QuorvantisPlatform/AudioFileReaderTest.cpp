// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisPlatform/AudioFileReader.h>

#include <tests/support/TemporaryHome.h>
#include <tests/support/ThrownError.h>

#include <QFile>

#include <gtest/gtest.h>

#include <sndfile.h>

#include <fcntl.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace audio_file_reader_test {

// Checks the audio file reader against files that libsndfile writes here: known samples go out in
// several formats and must come back as floats with the same shape and nearly the same values.
// Each file is closed before it is opened again as a descriptor, which is all the reader gets, so
// it cannot go by the file's name. Input that is no audio must fail with libsndfile's own message.
struct SoundFile {
    const char *name;
    int format;
    int channels;
    int sampleRate;
};

// Samples on the 16-bit grid, which every encoding below keeps within one step.
std::vector<float> rampSamples(int frames, int channels)
{
    std::vector<float> samples;
    // Steps of 97 modulo 2001 visit each value from -1000 to 1000 before one repeats, so a lost or
    // swapped sample shows. Index 0 gives -1000/32768, index 1 gives -903/32768.
    for (int index = 0; index < frames * channels; ++index)
        samples.push_back(float((index * 97) % 2001 - 1000) / 32768.0f);
    return samples;
}

// Writes `samples` with libsndfile itself, in the file's own format.
void writeSound(const QString &path, const SoundFile &file, const std::vector<float> &samples)
{
    SF_INFO info{};
    info.format = file.format;
    info.channels = file.channels;
    info.samplerate = file.sampleRate;
    SNDFILE *sound = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    // A fatal assertion leaves only this function; the calling test goes on.
    ASSERT_NE(sound, nullptr) << sf_strerror(nullptr);
    // The call counts frames, not samples: 2,002 stereo samples are 1,001 frames.
    EXPECT_EQ(sf_writef_float(sound, samples.data(), sf_count_t(samples.size()) / file.channels),
              sf_count_t(samples.size()) / file.channels);
    sf_close(sound);
}

FileDescriptor openForReading(const QString &path)
{
    return FileDescriptor(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
}

TEST(AudioFileReaderTest, ReadsEveryFormatAsFloatFramesInPieces)
{
    const SoundFile files[] = {
        {"mono.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 24000},
        {"stereo-float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 44100},
        {"mono.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 48000},
        {"stereo.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 2, 8000},
    };
    TemporaryHome home;
    for (const SoundFile &file : files) {
        SCOPED_TRACE(file.name);
        const int frames = 1001;
        const std::vector<float> written = rampSamples(frames, file.channels);
        const QString path = home.filePath(QString::fromLatin1(file.name));
        writeSound(path, file, written);

        AudioFileReader reader(openForReading(path));
        EXPECT_EQ(reader.channelCount(), file.channels);
        EXPECT_EQ(reader.frameCount(), frames);
        EXPECT_EQ(reader.sampleRate(), double(file.sampleRate));
        // Read in pieces that do not divide the length: the last one comes up short, then the end.
        std::vector<float> read;
        // read() counts in frames, so the buffer needs 64 floats for each channel. 1,001 frames
        // make 15 full pieces and one of 41.
        std::vector<float> piece(size_t(64 * file.channels));
        for (;;) {
            const qint64 count = reader.read(piece.data(), 64);
            ASSERT_GE(count, 0);
            if (count == 0)
                break;
            // Only `count` frames are new; the rest of the buffer still holds the piece before.
            read.insert(read.end(), piece.begin(), piece.begin() + count * file.channels);
        }
        ASSERT_EQ(read.size(), written.size());
        float largestError = 0;
        for (size_t index = 0; index < read.size(); ++index)
            largestError = std::max(largestError, std::abs(read[index] - written[index]));
        // Allows one 16-bit step of rounding.
        EXPECT_LE(largestError, 1.0f / 32768);
    }
}

TEST(AudioFileReaderTest, AFileThatIsNoAudioGivesTheLibrarysOwnText)
{
    TemporaryHome home;
    const QString path = home.filePath(QStringLiteral("notes.wav"));
    QFile text(path);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("These are notes, not sound, whatever the name says.\n");
    text.close();

    SF_INFO info{};
    EXPECT_EQ(sf_open(QFile::encodeName(path).constData(), SFM_READ, &info), nullptr);
    // With a null handle this gives the error of the latest failed open, so it is read before the
    // reader opens the file itself.
    const QString expected = QString::fromUtf8(sf_strerror(nullptr));
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_EQ(thrownDescription([&] { AudioFileReader reader(openForReading(path)); }), expected);
}

}
