// SPDX-License-Identifier: GPL-3.0-or-later
#include "CloudWAVFiles.h"
#include "FileEventCancellation.h"

#include <QuorvantisCloudIntegration/audio/CanonicalCloudWAV.h>

#include <QuorvantisFoundation/FileError.h>
#include <QuorvantisFoundation/SecureFiles.h>

#include <tests/support/FileModes.h>
#include <tests/support/TemporaryHome.h>
#include <tests/support/ThrownError.h>
#include <tests/support/Threads.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <memory>
#include <sys/stat.h>

namespace canonical_cloud_wav_test {

using namespace std::chrono_literals;

// Drives CanonicalCloudWAV::prepare from a source file to a 24 kHz mono 16-bit WAV in a
// preparation folder, and checks the header it writes. The sources are generated tones, bare
// headers or sparse files, so that size and duration limits are reached without real recordings.
// The error texts show which stage refused: opening the file, decoding it, or judging channels and
// length. After refusals and cancellations the tests look into the folder, which must hold no
// partial file.
const QString kUnreadable = QStringLiteral("The local capture audio could not be read.");
const QString kUndecodable = QStringLiteral("The local capture audio could not be decoded.");
const QString kUnsupported = QStringLiteral("Playback storage supports mono recordings up to 30 minutes.");

// WAV stores its numbers little-endian; writing them through qToLittleEndian gives the same bytes
// on any host.
QByteArray littleEndian32(quint32 value)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToLittleEndian(value, bytes.data());
    return bytes;
}

QByteArray littleEndian16(quint16 value)
{
    QByteArray bytes(2, Qt::Uninitialized);
    qToLittleEndian(value, bytes.data());
    return bytes;
}

class CanonicalCloudWAVTest : public ::testing::Test {
protected:
    QString sourcePath(const QString &name) const { return home.filePath(name); }

    QUrl source(const QString &name, const QByteArray &bytes) const
    {
        writeBytes(sourcePath(name), bytes);
        return QUrl::fromLocalFile(sourcePath(name));
    }

    QUrl sparseSource(const QString &name, const QByteArray &head, qint64 size) const
    {
        writeSparse(sourcePath(name), head, size);
        return QUrl::fromLocalFile(sourcePath(name));
    }

    // The fixture leaves this folder uncreated, so a preparation has to make it. While it is
    // missing, leftovers() lists nothing and counts as empty.
    QString folderPath() const { return home.filePath(QStringLiteral("audio-preparation")); }
    QUrl folder() const { return QUrl::fromLocalFile(folderPath()); }

    // The files a preparation left in the folder.
    QStringList leftovers() const { return QDir(folderPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System); }

    TemporaryHome home;
};

TEST_F(CanonicalCloudWAVTest, TheHeaderIsTheCaptureHeaderOf24kHzMono16Bit)
{
    // No audio, one second (24,000 samples of 2 bytes) and the full 30 minutes.
    for (const qint64 pcmBytes : {qint64(0), qint64(48'000), qint64(86'400'000)}) {
        SCOPED_TRACE(pcmBytes);
        // The RIFF size leaves out its own first 8 bytes, hence 36 of the 44 header bytes plus the
        // samples: 48,036 for one second. The byte rate of 48,000 is 24,000 frames of 2 bytes.
        const QByteArray expected = "RIFF" + littleEndian32(quint32(pcmBytes + 36)) + "WAVEfmt " + littleEndian32(16)
            + littleEndian16(1) + littleEndian16(1) + littleEndian32(24000) + littleEndian32(48000) + littleEndian16(2)
            + littleEndian16(16) + "data" + littleEndian32(quint32(pcmBytes));
        EXPECT_EQ(CanonicalCloudWAV::header(pcmBytes), expected);
        // The helper that builds the sources in other formats must agree as well, or the tests
        // that rely on it would start from a different header.
        EXPECT_EQ(CanonicalCloudWAV::header(pcmBytes), wavHeader(quint64(pcmBytes), 24000, 1, 16));
    }
}

TEST_F(CanonicalCloudWAVTest, OnlyARegularFileOf45BytesTo1GiBIsAdmitted)
{
    // Audio that can be decoded, so that the link to it is refused for being a link and not for
    // its content.
    const QByteArray oneSecond = toneWav(48000, 1, 48000);
    writeBytes(sourcePath(QStringLiteral("real.wav")), oneSecond);
    ASSERT_TRUE(QFile::link(sourcePath(QStringLiteral("real.wav")), sourcePath(QStringLiteral("link.wav"))));
    ASSERT_TRUE(QDir(home.path()).mkdir(QStringLiteral("folder.wav")));

    struct Case {
        const char *name;
        QUrl url;
        // Passed to the decoder, which refuses it, or refused by the gates.
        bool passesTheGates;
    };
    // The sizes sit on both sides of each bound: 44 and 45 bytes, 1,073,741,824 and one more. None
    // of the files written for the size rows is playable, so even an admitted one ends in an
    // error.
    const Case cases[] = {
        {"a bare 44-byte header", source(QStringLiteral("44.wav"), CanonicalCloudWAV::header(0)), false},
        {"45 bytes that are no audio", source(QStringLiteral("45.wav"), QByteArray(45, 'x')), true},
        {"1 GiB", sparseSource(QStringLiteral("1GiB.wav"), {}, 1'073'741'824), true},
        {"1 GiB and a byte", sparseSource(QStringLiteral("1GiB+1.wav"), {}, 1'073'741'825), false},
        {"a link to a real WAV", QUrl::fromLocalFile(sourcePath(QStringLiteral("link.wav"))), false},
        {"a folder", QUrl::fromLocalFile(sourcePath(QStringLiteral("folder.wav"))), false},
        {"a missing file", QUrl::fromLocalFile(sourcePath(QStringLiteral("missing.wav"))), false},
        {"not a file URL", QUrl(QStringLiteral("https://example.com/real.wav")), false},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        // The message tells the stages apart: "could not be decoded" means the file got past the
        // gates, "could not be read" that it was stopped before.
        EXPECT_EQ(thrownDescription([&] { CanonicalCloudWAV::prepare(row.url, folder()); }),
                  row.passesTheGates ? kUndecodable : kUnreadable);
        EXPECT_TRUE(leftovers().isEmpty());
    }
}

TEST_F(CanonicalCloudWAVTest, AFIFOIsRefusedWithoutBlocking)
{
    const QString fifo = sourcePath(QStringLiteral("pipe.wav"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Stays without a value if the preparation throws nothing, and the comparison below then
    // fails. It is shared because the lambda runs on its own and takes copies.
    auto refusal = std::make_shared<std::optional<QString>>();
    const QUrl url = QUrl::fromLocalFile(fifo);
    const QUrl into = folder();
    ASSERT_TRUE(finishesWithin(5s, [=] {
        try {
            CanonicalCloudWAV::prepare(url, into);
        } catch (const UserFacingError &error) {
            *refusal = error.description();
        }
    }));
    EXPECT_EQ(*refusal, kUnreadable);
}

TEST_F(CanonicalCloudWAVTest, OnlyMonoAudioOfOneFrameTo30MinutesIsConverted)
{
    struct Case {
        const char *name;
        QUrl url;
        QString expected;
    };
    // The long file is 86,424,000 frames at 48 kHz, half a second over the limit. At 172,848,044
    // bytes it is far below 1 GiB, so its duration is what refuses it and not its size.
    const Case cases[] = {
        {"one second of stereo", source(QStringLiteral("stereo.wav"), toneWav(48000, 2, 48000)), kUnsupported},
        {"1,800.5 s of mono", sparseSource(QStringLiteral("long.wav"), wavHeader(86'424'000 * 2, 48000, 1, 16), 44 + 86'424'000 * 2),
         kUnsupported},
        // A header without frames; the stray byte only makes the file large enough to be opened.
        {"mono without frames", source(QStringLiteral("empty.wav"), CanonicalCloudWAV::header(0) + '\0'), kUnsupported},
        // One frame at 384 kHz is an eighth of a frame at 24 kHz: the converter gives none.
        {"a frame that converts to none", source(QStringLiteral("tiny.wav"), toneWav(384000, 1, 1)),
         QStringLiteral("This recording has no playback audio.")},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(thrownDescription([&] { CanonicalCloudWAV::prepare(row.url, folder()); }), row.expected);
        EXPECT_TRUE(leftovers().isEmpty());
    }
}

TEST_F(CanonicalCloudWAVTest, ThirtyMinutesExactlyPassTheDurationGate)
{
    // The folder is a file, so the preparation stops right after the gates on the audio.
    writeBytes(folderPath(), "in the way");
    // 86,400,000 frames at 48,000 a second are exactly 1,800 s. A FileError then shows that the
    // preparation went on to the folder; a refused duration would carry the unsupported-recording
    // message.
    const QUrl url = sparseSource(QStringLiteral("thirty.wav"), wavHeader(86'400'000 * 2, 48000, 1, 16), 44 + 86'400'000 * 2);
    EXPECT_THROW(CanonicalCloudWAV::prepare(url, folder()), FileError);
}

TEST_F(CanonicalCloudWAVTest, EveryRateBecomes24kHzWithTheExactLengthAndTheToneKept)
{
    // One rate to raise, one with an uneven ratio (24,000 to 44,100 is 80 to 147) and one to
    // halve. Each source lasts one second, so each result has 24,000 samples: 48,000 bytes and the
    // 44 of the header.
    for (const quint32 rate : {8000u, 44100u, 48000u}) {
        SCOPED_TRACE(rate);
        const PreparedCloudAudio prepared =
            CanonicalCloudWAV::prepare(source(QStringLiteral("tone.wav"), toneWav(rate, 1, rate)), folder());
        QFile file(prepared.url.toLocalFile());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        EXPECT_EQ(prepared.byteLength, 48'044);
        EXPECT_EQ(bytes.size(), 48'044);
        EXPECT_EQ(bytes.left(44), CanonicalCloudWAV::header(48'000));
        // Offsets 4 and 40 hold the RIFF and data sizes. They must describe the finished file, not
        // a provisional length.
        EXPECT_EQ(uint32At(bytes, 4), 48'036u);
        EXPECT_EQ(uint32At(bytes, 40), 48'000u);
        // Half of full scale stays half of full scale: the samples are scaled, not truncated.
        qint16 loudest = 0;
        // Starts past the header and steps by one 16-bit sample. Negative samples never win, so
        // this is the positive peak.
        for (qsizetype offset = 44; offset < bytes.size(); offset += 2)
            loudest = std::max(loudest, qFromLittleEndian<qint16>(bytes.constData() + offset));
        // Half of 32,768, with about 2.4% of room for what resampling does to the peak.
        EXPECT_NEAR(loudest, 16384, 400);
        file.remove();
    }
}

TEST_F(CanonicalCloudWAVTest, TheResultIsAPrivateFileWhoseLengthAndDigestAreItsOwn)
{
    // The modes must not depend on the process's umask: under 022, a plain 0666 file would end up
    // 0644 and a plain 0777 folder 0755. That mask comes first, while the folder does not exist
    // yet.
    for (const mode_t mask : {mode_t(022), mode_t(077)}) {
        SCOPED_TRACE(mask);
        const ScopedUmask umask(mask);
        const PreparedCloudAudio prepared =
            CanonicalCloudWAV::prepare(source(QStringLiteral("tone.wav"), toneWav(48000, 1, 30000)), folder());
        const QString path = prepared.url.toLocalFile();
        EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(folderPath()).absoluteFilePath());
        // An upper-case UUID, 8-4-4-4-12 hex digits, and the .wav suffix.
        static const QRegularExpression name(QStringLiteral(R"(^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\.wav$)"));
        EXPECT_TRUE(name.match(QFileInfo(path).fileName()).hasMatch()) << path.toStdString();
        EXPECT_EQ(fileMode(path), 0600);
        EXPECT_EQ(fileMode(folderPath()), 0700);
        EXPECT_EQ(prepared.byteLength, QFileInfo(path).size());

        // A separate program hashes the file, so the expected digest does not come from the code
        // under test. Its output starts with the 64 hex digits, followed by the file name. Where
        // the tool is missing, the wait fails and the test stops.
        QProcess sha256sum;
        sha256sum.start(QStringLiteral("sha256sum"), {path});
        ASSERT_TRUE(sha256sum.waitForFinished(10'000));
        EXPECT_EQ(prepared.sha256, QString::fromLatin1(sha256sum.readAllStandardOutput().left(64)));
        QFile::remove(path);
    }
}

TEST_F(CanonicalCloudWAVTest, ACanonicalSourceIsConvertedIntoANewFileAndLeftAsItWas)
{
    const QByteArray original = toneWav(24000, 1, 24000);
    const QUrl url = source(QStringLiteral("canonical.wav"), original);
    const QString path = url.toLocalFile();
    struct stat before{};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);

    const PreparedCloudAudio prepared = CanonicalCloudWAV::prepare(url, folder());
    // Canonical paths resolve links, so a result that merely linked to the source would be caught.
    EXPECT_NE(QFileInfo(prepared.url.toLocalFile()).canonicalFilePath(), QFileInfo(path).canonicalFilePath());
    EXPECT_EQ(leftovers().size(), 1);
    // At its own rate the converter changes no sample: the new file is a copy.
    QFile copy(prepared.url.toLocalFile());
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), original);

    struct stat after{};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &after), 0);
    // Seconds and nanoseconds both count: a rewrite with the same bytes would pass the content
    // check below but move the time.
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), original);
}

TEST_F(CanonicalCloudWAVTest, ATemporaryFileThatCannotBeCreatedIsSaidSo)
{
    // A folder whose path leaves no room for the file's name: the folder itself is made, the
    // file within it cannot be.
    // Past 4,060 bytes, "/<36-character UUID>.wav" takes the file's path past PATH_MAX (4,096).
    constexpr qsizetype folderLength = 4060;
    QString deep = folderPath();
    // Each round adds a slash and up to 200 letters, below the 255 bytes a single name may have.
    // From 3,900 bytes, 159 letters and the slash reach 4,060. With one byte to go, the lower
    // bound of 1 still adds a letter and the path ends at 4,061, which a folder can have too.
    while (QFile::encodeName(deep).size() < folderLength)
        deep += u'/' + QString(std::clamp<qsizetype>(folderLength - QFile::encodeName(deep).size() - 1, 1, 200), u'd');
    const QUrl url = source(QStringLiteral("tone.wav"), toneWav(48000, 1, 4800));
    EXPECT_EQ(thrownDescription([&] { CanonicalCloudWAV::prepare(url, QUrl::fromLocalFile(deep)); }),
              QStringLiteral("Audio preparation could not create a temporary file."));
    // The folder was made and is empty, so the failure lies in creating the file and not in the
    // path leading to it.
    EXPECT_TRUE(QFileInfo(deep).isDir());
    EXPECT_TRUE(QDir(deep).isEmpty());
}

TEST_F(CanonicalCloudWAVTest, ACancellationLeavesNoFileBehind)
{
    // A minute of audio takes many passes, which leaves room to cancel in the middle of the
    // conversion.
    const QUrl url = source(QStringLiteral("minute.wav"), toneWav(48000, 1, 48000 * 60));
    // The watch below needs a folder that exists before the preparation starts.
    ensurePrivateDirectory(folderPath());
    {
        SCOPED_TRACE("before the first pass");
        CancellationSource cancelled;
        cancelled.cancel();
        EXPECT_THROW(CanonicalCloudWAV::prepare(url, folder(), cancelled.token()), CancellationError);
        EXPECT_TRUE(leftovers().isEmpty());
    }
    {
        SCOPED_TRACE("between two passes");
        CancellationSource cancelled;
        // Once the first converted samples are in the file.
        const QString watched = folderPath();
        // Watching a folder with IN_MODIFY reports writes to the files in it. Writing the header
        // raises the event too, so the condition waits for a file longer than 44 bytes; a
        // cancellation before that would not prove that converted samples are removed.
        const FileEventCancellation cancellation(
            watched, IN_MODIFY,
            [watched] {
                const QFileInfoList files = QDir(watched).entryInfoList(QDir::Files);
                return !files.isEmpty() && files.first().size() > 44;
            },
            cancelled);
        EXPECT_THROW(CanonicalCloudWAV::prepare(url, folder(), cancelled.token()), CancellationError);
        EXPECT_TRUE(leftovers().isEmpty());
    }
}

}
