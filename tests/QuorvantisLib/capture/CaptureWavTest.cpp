// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisLib/capture/CaptureWav.h>

#include <QuorvantisFoundation/UserFacingError.h>

#include <tests/support/FileModes.h>

#include <tests/support/TemporaryHome.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <gtest/gtest.h>

#include <ostream>

#include <unistd.h>

namespace {
// Checks how captured samples reach the disk as a WAV file: header, file modes, replacement of an
// older file and refusals. Tests write into a temporary home through writeCaptureWav(), which
// takes a URL, or writeWAV(), which takes the format explicitly, and read the result back with
// this helper. It returns an empty array when the file cannot be opened, so tests assert the size
// before they decode header numbers at fixed offsets.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The four bytes from offset on must lie inside data; nothing here checks that.
quint32 uint32At(const QByteArray &data, int offset)
{
    // Read as unsigned, because a negative char would spread its sign bit over the higher bytes.
    // For example a4 bb 00 00 gives 0xBBA4, which is 48036.
    const auto *bytes = reinterpret_cast<const uchar *>(data.constData() + offset);
    return quint32(bytes[0]) | quint32(bytes[1]) << 8 | quint32(bytes[2]) << 16 | quint32(bytes[3]) << 24;
}

quint16 uint16At(const QByteArray &data, int offset)
{
    const auto *bytes = reinterpret_cast<const uchar *>(data.constData() + offset);
    return quint16(bytes[0] | bytes[1] << 8);
}

// The pattern 3, 10, 17 and so on repeats only after 256 bytes, so a lost or shifted byte shows up
// in a comparison.
QByteArray samplePCM(qsizetype size)
{
    QByteArray pcm(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        pcm[i] = char(i * 7 + 3);
    return pcm;
}

TEST(CaptureWav, AppendsNumbersLeastSignificantByteFirst)
{
    QByteArray data;
    appendUInt16LE(data, 0x1234);
    appendUInt32LE(data, 0x89ABCDEF);
    EXPECT_EQ(data, QByteArray::fromHex("3412efcdab89"));
}

TEST(CaptureWav, OneSecondOfCaptureGivesTheCanonicalHeaderAndTheSamples)
{
    TemporaryHome home;
    const QString path = home.filePath(QStringLiteral("one.wav"));
    const QByteArray pcm = samplePCM(48000);
    writeCaptureWav(pcm, QUrl::fromLocalFile(path));

    const QByteArray file = readAll(path);
    ASSERT_EQ(file.size(), 48044);
    EXPECT_EQ(file.mid(0, 4), "RIFF");
    // The RIFF size leaves out the first eight bytes of the file: 48044 - 8 = 48036.
    EXPECT_EQ(uint32At(file, 4), 48036u);
    EXPECT_EQ(file.mid(8, 4), "WAVE");
    EXPECT_EQ(file.mid(12, 4), "fmt ");
    EXPECT_EQ(uint32At(file, 16), 16u);
    EXPECT_EQ(uint16At(file, 20), 1u);       // integer PCM
    EXPECT_EQ(uint16At(file, 22), 1u);       // mono
    EXPECT_EQ(uint32At(file, 24), 24000u);   // sample rate
    // Sample rate times block align: 24000 * 2.
    EXPECT_EQ(uint32At(file, 28), 48000u);   // byte rate
    EXPECT_EQ(uint16At(file, 32), 2u);       // block align
    EXPECT_EQ(uint16At(file, 34), 16u);      // bits per sample
    EXPECT_EQ(file.mid(36, 4), "data");
    EXPECT_EQ(uint32At(file, 40), 48000u);
    EXPECT_EQ(file.mid(44), pcm);
}

struct SizeCase {
    const char *name;
    qsizetype pcmBytes;
};

// Rows are named in test output by their name, not a dump of their bytes.
void PrintTo(const SizeCase &row, std::ostream *out)
{
    *out << row.name;
}

class CaptureWavSize : public testing::TestWithParam<SizeCase> {};

// An odd payload gets no pad byte: 4801 bytes give a file of 4845 and a RIFF size of 4837. The
// empty payload still gives a complete 44-byte header.
TEST_P(CaptureWavSize, WritesThePCMUnchangedWithoutPadding)
{
    TemporaryHome home;
    const QString path = home.filePath(QStringLiteral("capture.wav"));
    const QByteArray pcm = samplePCM(GetParam().pcmBytes);
    writeWAV(pcm, 24000, 1, 16, path);

    const QByteArray file = readAll(path);
    ASSERT_EQ(file.size(), 44 + pcm.size());
    EXPECT_EQ(uint32At(file, 4), quint32(36 + pcm.size()));
    EXPECT_EQ(uint32At(file, 40), quint32(pcm.size()));
    EXPECT_EQ(file.mid(44), pcm);
}

INSTANTIATE_TEST_SUITE_P(CaptureWav, CaptureWavSize,
                         testing::Values(SizeCase{"empty", 0}, SizeCase{"oneByte", 1}, SizeCase{"oddLength", 4801}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(CaptureWav, CreatesAMissingFolderChainPrivately)
{
    // Under this umask, files and folders created with default modes would get 0644 and 0755, so
    // the 0600 and 0700 below have to come from the writer.
    const ScopedUmask umask(022);
    TemporaryHome home;
    const QString folder = home.filePath(QStringLiteral(".tavro/quorvantis/audio"));
    const QString path = folder + QStringLiteral("/recording-20250131-081530-123.wav");
    writeCaptureWav(samplePCM(10), QUrl::fromLocalFile(path));

    EXPECT_EQ(fileMode(path), 0600);
    EXPECT_EQ(fileMode(folder), 0700);
    EXPECT_EQ(fileMode(home.filePath(QStringLiteral(".tavro/quorvantis"))), 0700);
    EXPECT_EQ(fileMode(home.filePath(QStringLiteral(".tavro"))), 0700);
}

TEST(CaptureWav, ReplacesAnExistingFileWholeWithoutWritingIntoIt)
{
    TemporaryHome home;
    const QString path = home.filePath(QStringLiteral("capture.wav"));
    const QString earlierName = home.filePath(QStringLiteral("earlier.wav"));
    writeWAV(samplePCM(4000), 24000, 1, 16, path);
    const QByteArray earlier = readAll(path);
    // A second name for the old file shows whether its bytes were overwritten in place.
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(earlierName).constData()), 0);

    const QByteArray shorter = QByteArray(10, 'z');
    writeWAV(shorter, 24000, 1, 16, path);

    EXPECT_EQ(readAll(path).mid(44), shorter);
    EXPECT_EQ(readAll(path).size(), 54);
    // Both names shared one file before the second write. The old bytes survive under this name,
    // so the path now refers to a new file.
    EXPECT_EQ(readAll(earlierName), earlier);
    // Hidden entries are listed too, so a leftover with a leading dot would raise the count above
    // the two expected names.
    EXPECT_EQ(QDir(home.path()).entryList(QDir::Files | QDir::Hidden).size(), 2) << "no temporary file is left";
}

TEST(CaptureWav, RefusesAPayloadTheHeaderCannotDescribeAndWritesNothing)
{
    TemporaryHome home;
    const QString folder = home.filePath(QStringLiteral("audio"));
    const QString path = folder + QStringLiteral("/long.wav");
    // Only the size is looked at before the refusal: no byte of this view is read.
    const char byte = 0;
    // One byte past the limit: with the 36 header bytes the RIFF size would be 4294967296, which
    // no longer fits in 32 bits.
    const QByteArrayView tooLong(&byte, qsizetype(kMaxWavPayloadBytes + 1));
    try {
        writeWAV(tooLong, 24000, 1, 16, path);
        FAIL() << "a payload past the 32-bit sizes was written";
    } catch (const UserFacingError &error) {
        EXPECT_EQ(error.description(), QStringLiteral("The recording is too long to save as a WAV file."));
    }
    // The size has to be checked before the folder is created, or a refused recording would leave
    // an empty folder behind.
    EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST(CaptureWav, RefusesADestinationThatIsNotALocalFile)
{
    EXPECT_THROW(writeCaptureWav(samplePCM(2), QUrl(QStringLiteral("https://example.com/a.wav"))), UserFacingError);
}
}
