// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisFoundation/Sha256.h>
#include <QuorvantisLib/capture/CaptureWav.h>
#include <QuorvantisProduct/model/RetainedTranscriptionAudio.h>
#include <QuorvantisProduct/model/TranscriptionRetryError.h>

#include <tests/QuorvantisProduct/JournalTestSupport.h>
#include <tests/support/TemporaryHome.h>
#include <tests/support/ThrownError.h>

#include <QDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Builds WAV files byte by byte in a temporary home and checks which of them are accepted as
// retained audio, and what is measured from those that are. A test makes a payload, puts the
// canonical 44-byte header before it, may damage one field, writes the file and constructs the
// audio object from its URL. Accepted files yield length, duration and two digests. Refused ones
// give this one sentence whatever the cause, so the tests name their cases through SCOPED_TRACE.
const QString kAudioUnavailable = QStringLiteral("The original saved audio is not available on this computer.");

// Byte i is seed + 7i cut to eight bits, so the default seed gives 1, 8, 15 and so on. As 7 is
// odd, the pattern passes through all 256 values before it repeats.
QByteArray samples(qsizetype bytes, char seed = 1)
{
    QByteArray pcm(bytes, Qt::Uninitialized);
    for (qsizetype index = 0; index < bytes; ++index)
        pcm[index] = char(seed + index * 7);
    return pcm;
}

QByteArray canonicalWav(const QByteArray &pcm)
{
    return wavHeader(quint64(pcm.size()), 24000, 1, 16) + pcm;
}

// The canonical file with one header field overwritten.
QByteArray withField(QByteArray wav, qsizetype offset, QByteArray value)
{
    // Exactly as many bytes are replaced as are inserted, so the length and the offsets of the
    // other fields stay the same. The array is taken by value, which leaves the caller's good file
    // intact.
    wav.replace(offset, value.size(), value);
    return wav;
}

// WAV header numbers are little-endian whatever the host uses.
QByteArray le16(quint16 value)
{
    QByteArray bytes(2, Qt::Uninitialized);
    qToLittleEndian(value, bytes.data());
    return bytes;
}

// For example, 44100 is 0xAC44 and becomes the bytes 44 AC 00 00.
QByteArray le32(quint32 value)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToLittleEndian(value, bytes.data());
    return bytes;
}

class RetainedTranscriptionAudioTest : public ::testing::Test {
protected:
    // The default name is reused, so a second call within a test overwrites the earlier file and
    // returns an equal URL.
    QUrl place(const QByteArray &bytes, const QString &name = QStringLiteral("take.wav"))
    {
        const QString path = home.filePath(name);
        writeFile(path, bytes);
        return QUrl::fromLocalFile(path);
    }

    static std::optional<QString> refusal(const QUrl &url)
    {
        // The braces matter: with parentheses the statement would declare a variable called url
        // instead of constructing from the parameter.
        return thrownDescription([&] { RetainedTranscriptionAudio{url}; });
    }

    TemporaryHome home;
};

TEST_F(RetainedTranscriptionAudioTest, FingerprintsTheFileAndItsPayload)
{
    // The lengths are a single 16-bit sample, a short payload, and 131,082 bytes, which is ten
    // more than two blocks of 65,536.
    for (const qsizetype length : {qsizetype(2), qsizetype(50), qsizetype(65'536 * 2 + 10)}) {
        SCOPED_TRACE(length);
        const QByteArray pcm = samples(length);
        const QUrl url = place(canonicalWav(pcm));

        const RetainedTranscriptionAudio audio(url);

        EXPECT_EQ(audio.url(), url);
        EXPECT_EQ(audio.sourceByteLength(), length);
        // 24,000 mono samples of two bytes make 48,000 bytes a second, or 48 per millisecond. A
        // payload of 50 bytes thus lasts about 1.0417 ms.
        EXPECT_DOUBLE_EQ(audio.durationMs(), double(length) / 48.0);
        EXPECT_EQ(audio.wavSHA256(), sha256Hex(canonicalWav(pcm)));
        // This digest covers the payload alone, while the one above also covers the header.
        EXPECT_EQ(audio.sourceSHA256(), sha256Hex(pcm));
        EXPECT_EQ(audio.wavSHA256().size(), 64);
        EXPECT_EQ(audio.wavSHA256(), audio.wavSHA256().toLower());
        EXPECT_EQ(RetainedTranscriptionAudio(url), audio);
    }
    EXPECT_NEAR(RetainedTranscriptionAudio(place(canonicalWav(samples(50)))).durationMs(), 1.0416666, 1e-6);
}

TEST_F(RetainedTranscriptionAudioTest, AnyChangedPayloadByteChangesBothDigests)
{
    QByteArray pcm = samples(4800);
    const RetainedTranscriptionAudio before(place(canonicalWav(pcm)));
    pcm[2400] = char(pcm[2400] + 1);

    // This overwrites the file that before was read from. The comparisons hold because before
    // already carries its own digests and does not read the file again.
    const RetainedTranscriptionAudio after(place(canonicalWav(pcm)));

    EXPECT_NE(after.wavSHA256(), before.wavSHA256());
    EXPECT_NE(after.sourceSHA256(), before.sourceSHA256());
    EXPECT_EQ(after.sourceByteLength(), before.sourceByteLength());
    // URL and length are equal on both sides, so equality must take the digests into account.
    EXPECT_NE(after, before);
}

TEST_F(RetainedTranscriptionAudioTest, EveryDepartureFromTheCanonicalFormIsRefused)
{
    const QByteArray good = canonicalWav(samples(100));
    struct Case {
        const char *name;
        QByteArray bytes;
    };
    // Most rows break one field of a valid 100-byte take. Its RIFF size is 136, the 36 header
    // bytes after that field plus the payload, so 137 is off by one. Valid values for byte rate
    // and block alignment are 48,000 and 2. A payload of 99 bytes ends in the middle of a sample,
    // and 86,400,002 is one sample above the limit.
    const std::vector<Case> cases{
        {"RIFF tag", withField(good, 0, "RIFX")},
        {"RIFF size", withField(good, 4, le32(100 + 37))},
        {"WAVE tag", withField(good, 8, "WAVf")},
        {"fmt tag", withField(good, 12, "fmt_")},
        {"format chunk size", withField(good, 16, le32(18))},
        {"floating-point format", withField(good, 20, le16(3))},
        {"stereo", withField(good, 22, le16(2))},
        {"44,100 Hz", withField(good, 24, le32(44100))},
        {"byte rate", withField(good, 28, le32(96000))},
        {"block alignment", withField(good, 32, le16(4))},
        {"8-bit samples", withField(good, 34, le16(8))},
        {"LIST chunk first", withField(good, 36, "LIST")},
        {"odd payload", canonicalWav(samples(99))},
        {"empty payload", canonicalWav({})},
        {"one byte short", good.chopped(1)},
        {"one byte more", good + '\0'},
        {"header only", good.left(44)},
        {"short header", good.left(43)},
        {"empty file", {}},
        {"payload over 30 minutes", wavHeader(86'400'002, 24000, 1, 16)},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(refusal(place(test.bytes)), kAudioUnavailable);
    }
}

TEST_F(RetainedTranscriptionAudioTest, OnlyARegularFileReachedWithoutALinkIsOpened)
{
    const QUrl good = place(canonicalWav(samples(10)));
    const QString link = home.filePath(QStringLiteral("link.wav"));
    // The link points at a file that is accepted when opened directly, so a refusal can come only
    // from the link.
    ASSERT_EQ(::symlink(QFile::encodeName(good.toLocalFile()).constData(), QFile::encodeName(link).constData()), 0);
    const QString folder = home.filePath(QStringLiteral("folder.wav"));
    QDir().mkpath(folder);
    const QString pipe = home.filePath(QStringLiteral("pipe.wav"));
    // Opening a pipe for reading normally blocks until a writer appears, and none does here. An
    // open that waited would hang this test instead of failing it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);

    for (const QUrl &url : {QUrl::fromLocalFile(link), QUrl::fromLocalFile(folder), QUrl::fromLocalFile(pipe),
                            QUrl::fromLocalFile(home.filePath(QStringLiteral("missing.wav"))),
                            QUrl(QStringLiteral("https://example.org/take.wav"))}) {
        SCOPED_TRACE(url.toString().toStdString());
        EXPECT_EQ(refusal(url), kAudioUnavailable);
        // Opening must refuse by itself, since callers can use it without constructing the audio
        // object.
        EXPECT_THROW(RetainedTranscriptionAudio::open(url), TranscriptionRetryError);
    }
    const FileDescriptor opened = RetainedTranscriptionAudio::open(good);
    EXPECT_TRUE(opened.isValid());
    // The descriptor has to be handed over in blocking mode, whatever flags were used while
    // opening it.
    EXPECT_EQ(::fcntl(opened.get(), F_GETFL) & O_NONBLOCK, 0);
}

TEST_F(RetainedTranscriptionAudioTest, ThirtyMinutesIsTheLongestAccepted)
{
    // A sparse payload: thirty minutes of silence.
    const QString path = home.filePath(QStringLiteral("long.wav"));
    writeFile(path, wavHeader(86'400'000, 24000, 1, 16));
    // Extending with truncate adds zero bytes without writing them, and makes the file length
    // match the size the header declares.
    ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), 44 + 86'400'000), 0);

    const RetainedTranscriptionAudio audio{QUrl::fromLocalFile(path)};

    EXPECT_EQ(audio.sourceByteLength(), 86'400'000);
    // 86,400,000 bytes at 48 per millisecond are 1,800,000 ms, exactly thirty minutes, so the
    // limit itself is included.
    EXPECT_DOUBLE_EQ(audio.durationMs(), 1'800'000.0);
}

TEST_F(RetainedTranscriptionAudioTest, ACancelledReadingEndsWithACancellation)
{
    const QUrl url = place(canonicalWav(samples(4800)));
    CancellationSource source;
    source.cancel();

    // The file is valid, so the cancelled token is the one reason for the constructor to throw.
    EXPECT_THROW(RetainedTranscriptionAudio(url, source.token()), CancellationError);
}

} // namespace
