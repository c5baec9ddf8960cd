// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisLocalIntegration/audio/LocalWAVConverter.h>
#include <QuorvantisLocalIntegration/audio/WavFileError.h>
#include <QuorvantisLocalIntegration/errors/LocalTranscriptionError.h>

#include <QuorvantisLib/capture/CaptureWav.h>

#include <tests/support/FileModes.h>
#include <tests/support/AudioSignals.h>
#include <tests/support/TemporaryHome.h>

#include <QFile>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sys/stat.h>

namespace {

// Checks the two jobs of LocalWAVConverter: writing captured PCM to a WAV file, and converting a
// WAV to 16 kHz mono 16-bit samples. Inputs are ramps where samples must survive bit for bit, and
// sines where level and frequency matter. Successful conversions go through one helper that checks
// header and file mode before handing back the samples. Refusals are checked for the exact error
// and for leaving no output behind. Each test works in its own temporary home.
const QString kAudioSentence = QStringLiteral("The captured audio could not be converted to a 16 kHz mono WAV.");

// A file that cannot be opened gives an empty array, which then fails the caller's size or content
// check.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Does no bounds check: the caller must know that four bytes exist at the offset, as
// expectHeader() does by checking the size first.
quint32 uint32At(const QByteArray &data, qsizetype offset)
{
    return qFromLittleEndian<quint32>(data.constData() + offset);
}

quint16 uint16At(const QByteArray &data, qsizetype offset)
{
    return qFromLittleEndian<quint16>(data.constData() + offset);
}

// The amplitude is a share of full scale, so the default 0.5 has an RMS of 0.5 / √2, about 0.354,
// which the tone test relies on.
QByteArray sine(double rateHz, qint64 frames, double frequencyHz, double amplitude = 0.5)
{
    return sineBuffer(AudioFormat{rateHz, 1, AudioSampleFormat::int16}, int(frames), amplitude, frequencyHz).data;
}

// Raw 16-bit PCM with a ramp pattern, so that copied samples can be compared one by one.
QByteArray rampPCM(qint64 frames)
{
    // Can stay uninitialised because the loop writes both bytes of every frame.
    QByteArray pcm(frames * 2, Qt::Uninitialized);
    // Frame 0 is -32768, frame 1 is -32731. As 37 is odd, the values repeat only after 65536
    // frames, so a dropped, doubled or shifted sample shows up.
    for (qint64 frame = 0; frame < frames; ++frame)
        qToLittleEndian<qint16>(qint16(frame * 37 % 65536 - 32768), pcm.data() + frame * 2);
    return pcm;
}

// The canonical 44-byte header of mono 16-bit integer PCM at `rate` describing the whole file.
void expectHeader(const QByteArray &file, quint32 rate)
{
    // Guards the fixed offsets read below. A failed ASSERT leaves only this function; the calling
    // test goes on.
    ASSERT_GE(file.size(), 44);
    EXPECT_EQ(file.left(4), "RIFF");
    // The RIFF length leaves out its own first 8 bytes, the data length at offset 40 the whole
    // header: one frame makes a file of 46 bytes, with 38 here and 2 there.
    EXPECT_EQ(uint32At(file, 4), quint32(file.size() - 8));
    EXPECT_EQ(file.mid(8, 8), "WAVEfmt ");
    EXPECT_EQ(uint32At(file, 16), 16U);
    EXPECT_EQ(uint16At(file, 20), 1);
    EXPECT_EQ(uint16At(file, 22), 1);
    EXPECT_EQ(uint32At(file, 24), rate);
    // Bytes per second: one channel of two bytes, so 32000 for 16 kHz.
    EXPECT_EQ(uint32At(file, 28), rate * 2);
    EXPECT_EQ(uint16At(file, 32), 2);
    EXPECT_EQ(uint16At(file, 34), 16);
    EXPECT_EQ(file.mid(36, 4), "data");
    EXPECT_EQ(uint32At(file, 40), quint32(file.size() - 44));
}

// True only for the audio case with its exact sentence. No exception gives false, and one of
// another type escapes and fails the test.
bool failsWithAudio(const std::function<void()> &operation)
{
    try {
        operation();
    } catch (const LocalTranscriptionError &error) {
        return error == LocalTranscriptionError(LocalTranscriptionError::Case::audio) && error.description() == kAudioSentence;
    }
    return false;
}

class LocalWAVConverterTest : public ::testing::Test {
protected:
    QUrl url(const QString &name) const { return QUrl::fromLocalFile(home.filePath(name)); }

    // A WAV of the given shape at `name`.
    QUrl wav(const QString &name, const QByteArray &pcm, quint32 rate = 24000, quint16 channels = 1, quint16 bits = 16)
    {
        writeWAV(pcm, rate, channels, bits, home.filePath(name));
        return url(name);
    }

    // The samples after the 44-byte header of the converted file, once its header is checked.
    QByteArray convertedSamples(const QUrl &source)
    {
        // Always writes to the same name, so tests that loop over lengths also rely on convert()
        // replacing an earlier output.
        LocalWAVConverter::convert(source, url(QStringLiteral("out.wav")));
        const QByteArray file = readAll(home.filePath(QStringLiteral("out.wav")));
        expectHeader(file, 16000);
        EXPECT_EQ(fileMode(home.filePath(QStringLiteral("out.wav"))), 0600);
        return file.mid(44);
    }

    TemporaryHome home;
};

TEST_F(LocalWAVConverterTest, WritesThirtySecondsOfCapturedPCMPrivately)
{
    // Under this umask a file created with default permissions would be readable by others (0644),
    // so the 0600 below shows that the mode is set on purpose.
    const ScopedUmask umask(022);
    // Exactly the allowed length: 30 s of 24000 frames is 720000 frames, or 1440000 bytes.
    const QByteArray pcm = rampPCM(720000);
    LocalWAVConverter::writePCM(pcm, url(QStringLiteral("capture.wav")), 30);

    const QByteArray file = readAll(home.filePath(QStringLiteral("capture.wav")));
    ASSERT_EQ(file.size(), 1440044);
    expectHeader(file, 24000);
    EXPECT_EQ(uint32At(file, 4), 1440036U);
    EXPECT_EQ(uint32At(file, 40), 1440000U);
    EXPECT_EQ(file.mid(44), pcm);
    EXPECT_EQ(fileMode(home.filePath(QStringLiteral("capture.wav"))), 0600);

    // A shorter capture over the longer file: 96000 bytes plus the header must give 96044, with no
    // tail of the old one left.
    LocalWAVConverter::writePCM(pcm.left(96000), url(QStringLiteral("capture.wav")), 30);
    EXPECT_EQ(readAll(home.filePath(QStringLiteral("capture.wav"))).size(), 96044);
}

TEST_F(LocalWAVConverterTest, RefusesPCMOutsideItsLimitsAndWritesNothing)
{
    // The last two rows carry one valid frame, so only their maximum of seconds can be the cause
    // of the refusal.
    const struct {
        const char *label;
        qsizetype bytes;
        int maximumSeconds;
    } rows[] = {
        {"one frame past 30 s", 1440002, 30}, {"empty", 0, 30}, {"odd", 3, 30},
        {"no seconds", 2, 0}, {"62 seconds", 2, 62},
    };
    for (const auto &row : rows) {
        EXPECT_TRUE(failsWithAudio([&] {
            // rampPCM() makes whole frames only, so an odd size gets its last byte added: 3 bytes
            // are one frame and one zero byte.
            LocalWAVConverter::writePCM(rampPCM(row.bytes / 2) + QByteArray(row.bytes % 2, '\0'), url(QStringLiteral("refused.wav")),
                                        row.maximumSeconds);
        })) << row.label;
        EXPECT_FALSE(QFile::exists(home.filePath(QStringLiteral("refused.wav")))) << row.label;
    }
}

TEST_F(LocalWAVConverterTest, RefusesSourcesThatAreNotMonoRecognizerAudio)
{
    QFile sparse(home.filePath(QStringLiteral("sparse.wav")));
    ASSERT_TRUE(sparse.open(QIODevice::WriteOnly));
    // The header announces 1073741781 bytes, which with its own 44 make 1073741825, the size set
    // next. The lengths agree, so only the size is at fault, and resizing avoids writing a
    // gigabyte of samples.
    sparse.write(wavHeader(1073741781, 24000, 1, 16));
    ASSERT_TRUE(sparse.resize(1073741825));
    sparse.close();
    QByteArray floatWav = readAll(wav(QStringLiteral("f.wav"), rampPCM(100)).toLocalFile());
    // Changes only the format code, at offset 20, to IEEE float; the rest of the header still
    // describes 16-bit mono.
    qToLittleEndian<quint16>(3, floatWav.data() + 20);
    QFile floatFile(home.filePath(QStringLiteral("float.wav")));
    ASSERT_TRUE(floatFile.open(QIODevice::WriteOnly));
    floatFile.write(floatWav);
    floatFile.close();

    const QUrl linked = url(QStringLiteral("linked.wav"));
    // The target is an ordinary 24 kHz mono file, so the refusal is due to the link.
    ASSERT_TRUE(QFile::link(wav(QStringLiteral("target.wav"), rampPCM(2000)).toLocalFile(), linked.toLocalFile()));
    const QUrl fifo = url(QStringLiteral("fifo.wav"));
    // Opening a FIFO for reading normally blocks until someone writes, so a converter that simply
    // opened its source would hang the test here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo.toLocalFile()).constData(), 0600), 0);

    const struct {
        const char *label;
        QUrl source;
    } rows[] = {
        {"a link to a WAV", linked},
        {"a FIFO, which no one writes", fifo},
        {"header only", wav(QStringLiteral("empty.wav"), {})},
        {"stereo", wav(QStringLiteral("stereo.wav"), rampPCM(2000), 24000, 2)},
        {"48 kHz", wav(QStringLiteral("48k.wav"), rampPCM(2000), 48000)},
        {"8-bit", wav(QStringLiteral("8bit.wav"), rampPCM(2000), 24000, 1, 8)},
        {"float", QUrl::fromLocalFile(floatFile.fileName())},
        {"one byte past the limit", QUrl::fromLocalFile(sparse.fileName())},
        {"missing", url(QStringLiteral("missing.wav"))},
        {"not a file URL", QUrl(QStringLiteral("https://127.0.0.1/a.wav"))},
    };
    for (const auto &row : rows)
        EXPECT_TRUE(failsWithAudio([&] { LocalWAVConverter::convert(row.source, url(QStringLiteral("out.wav"))); }))
            << row.label;

    // Source and destination are the same file. Opening it for output first would destroy the
    // input, so the bytes are compared before and after.
    const QUrl source = wav(QStringLiteral("same.wav"), rampPCM(2000));
    const QByteArray before = readAll(source.toLocalFile());
    EXPECT_TRUE(failsWithAudio([&] { LocalWAVConverter::convert(source, source); }));
    EXPECT_EQ(readAll(source.toLocalFile()), before);
    EXPECT_FALSE(QFile::exists(home.filePath(QStringLiteral("out.wav"))));
}

TEST_F(LocalWAVConverterTest, AFileThatIsNoWAVGivesTheReadersOwnError)
{
    QFile text(home.filePath(QStringLiteral("notes.txt")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write(QByteArray(200, 'a'));
    text.close();
    // Plain text is reported as WavFileError, not as the audio error, so callers of convert() have
    // to expect both types.
    EXPECT_THROW(LocalWAVConverter::convert(QUrl::fromLocalFile(text.fileName()), url(QStringLiteral("out.wav"))),
                 WavFileError);
}

TEST_F(LocalWAVConverterTest, ReadsChunksItDoesNotKnowAndTheExtensibleForm)
{
    // The length in the data chunk's header below is written out by hand, so this frame count
    // cannot change without it.
    const QByteArray pcm = rampPCM(1600);
    // RIFF, WAVE, a LIST chunk of odd length with its pad byte, an extensible "fmt ", the data.
    QByteArray file = "RIFF....WAVE" + QByteArray::fromHex("4c495354" "03000000" "616263" "00");
    file += "fmt " + QByteArray::fromHex("28000000" "feff" "0100" "803e0000" "007d0000" "0200" "1000"
                                         "1600" "1000" "04000000" "0100000000001000800000aa00389b71");
    file += "data" + QByteArray::fromHex("800c0000") + pcm;
    // Fills in the four placeholder dots after RIFF, which is possible only once all chunks are in
    // place.
    qToLittleEndian<quint32>(quint32(file.size() - 8), file.data() + 4);
    QFile out(home.filePath(QStringLiteral("extensible.wav")));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(file);
    out.close();

    EXPECT_EQ(convertedSamples(QUrl::fromLocalFile(out.fileName())), pcm);
}

TEST_F(LocalWAVConverterTest, SixteenKilohertzAudioIsCopiedSampleForSample)
{
    // Covers a single frame, a power of two and a length that is not a multiple of it.
    for (const qint64 frames : {1, 8192, 20000}) {
        const QByteArray pcm = rampPCM(frames);
        EXPECT_EQ(convertedSamples(wav(QStringLiteral("16k.wav"), pcm, 16000)), pcm) << frames;
    }
}

TEST_F(LocalWAVConverterTest, TwentyFourKilohertzAudioGivesExactlyTwoThirdsOfItsFrames)
{
    for (const qint64 frames : {1, 2, 3, 4, 8191, 8192, 8193, 24000, 726000, 1464000}) {
        // Rounded to the nearest frame: 1 gives 1 (0.67), 2 gives 1 (1.33), 4 gives 3 (2.67) and
        // 8191 gives 5461. Thirds never fall on a half, so no tie can arise.
        const qint64 expected = std::llround(double(frames) * 2 / 3);
        EXPECT_EQ(convertedSamples(wav(QStringLiteral("24k.wav"), sine(24000, frames, 440))).size(), expected * 2)
            << frames;
    }
}

TEST_F(LocalWAVConverterTest, KeepsATonesLevelAndRemovesWhatSixteenKilohertzCannotHold)
{
    // One second in, so 16000 frames out. The slice below skips 2000 frames at each end and keeps
    // 12000.
    const QByteArray kept = convertedSamples(wav(QStringLiteral("1k.wav"), sine(24000, 24000, 1000)));
    // Away from the filter's edges, the tone's level and frequency are those of the same sine at 16 kHz.
    const QByteArray middle = kept.mid(2000 * 2, 12000 * 2);
    // A sine's RMS is its amplitude divided by √2, here about 0.354.
    EXPECT_NEAR(pcm16Rms(middle), 0.5 / std::sqrt(2.0), 0.005);
    const double cosine = std::cos(2 * std::numbers::pi * 1000 / 16000);
    // A pure 1 kHz tone at 16 kHz: every sample is 2 cos(ω) times the previous minus the one before.
    double residual = 0;
    // Starts at 2 because each sample is predicted from the two before it. A wrong frequency or
    // added distortion leaves a larger residual.
    for (qint64 index = 2; index < 12000; ++index) {
        const auto at = [&](qint64 i) { return qFromLittleEndian<qint16>(middle.constData() + i * 2) / 32768.0; };
        residual = std::max(residual, std::abs(at(index) - 2 * cosine * at(index - 1) + at(index - 2)));
    }
    EXPECT_LT(residual, 0.002);

    // 16 kHz audio holds nothing above 8 kHz. Unfiltered, a 9 kHz tone would fold back to 7 kHz,
    // so what is left must be over 60 dB down, less than a thousandth of the input's RMS.
    const QByteArray removed = convertedSamples(wav(QStringLiteral("9k.wav"), sine(24000, 24000, 9000)));
    EXPECT_LT(20 * std::log10(pcm16Rms(removed.mid(2000 * 2, 12000 * 2)) / (0.5 / std::sqrt(2.0))), -60);
}

TEST_F(LocalWAVConverterTest, ACancellationCheckStopsTheConversionWithItsOwnError)
{
    // A type the converter cannot know, which shows that the callback's exception comes through
    // unchanged.
    struct Stop : std::exception {};
    const QUrl source = wav(QStringLiteral("long.wav"), sine(24000, 5 * 8192, 440));
    int calls = 0;
    EXPECT_THROW(LocalWAVConverter::convert(source, url(QStringLiteral("out.wav")),
                                            [&] {
                                                // Throwing on the third call stops the work after it
                                                // has begun, not before. The count below also shows
                                                // that the check is not called again after it threw.
                                                if (++calls == 3)
                                                    throw Stop();
                                            }),
                 Stop);
    EXPECT_EQ(calls, 3);
    EXPECT_FALSE(QFile::exists(home.filePath(QStringLiteral("out.wav"))));
    // The listing holds the source alone, so no partly written output is left under another
    // visible name either.
    EXPECT_EQ(QDir(home.path()).entryList(QDir::Files), QStringList{QStringLiteral("long.wav")});
}

} // namespace
