// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisLib/engine/RecordingEngine.h>

#include <tests/support/FileModes.h>
#include <tests/support/TemporaryHome.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {
// Checks the two static helpers of the engine that put files on disk: the one for temporary
// transcripts and the one for recovery audio. Each test works in a temporary home, prepares
// obstacles such as a plain file where a folder is needed, calls the helper and then reads back
// paths, modes, sizes and bytes. The recovery test runs its rows in one shared home, so its
// closing checks cover what the rows left behind together.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Builds the number byte by byte, so the result does not depend on the host's byte order. The
// caller must make sure that offset + 4 lies within the data.
quint32 littleEndian32At(const QByteArray &data, int offset)
{
    // Read as unsigned, since a signed char of 0x80 or more would be sign-extended and spoil the
    // higher bytes.
    const auto *bytes = reinterpret_cast<const uchar *>(data.constData() + offset);
    return quint32(bytes[0]) | quint32(bytes[1]) << 8 | quint32(bytes[2]) << 16 | quint32(bytes[3]) << 24;
}

// An ASSERT in a helper returns from the helper alone; the calling test goes on with the failure
// recorded.
void writeScratchFixture(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

TEST(PipelineScratchFiles, TranscriptsGetPrivateFilesOfTheirOwnInAPrivateFolderMadeWhenMissing)
{
    TemporaryHome home;
    // With this umask, files and folders made with default modes would be 0644 and 0755, so the
    // 0600 and 0700 expected below need modes set on purpose.
    ScopedUmask sessionUmask(022);
    const QString first = RecordingEngine::writeTemporaryTranscript(QStringLiteral("hello there"), home.path());
    // A null string still has to yield a file, an empty one, rather than an error or an empty
    // path.
    const QString second = RecordingEngine::writeTemporaryTranscript(QString(), home.path());

    const QString folder = home.filePath(QStringLiteral(".tavro/quorvantis/tmp"));
    const QRegularExpression name(QStringLiteral("^realtime-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.txt$"));
    for (const QString &path : { first, second }) {
        EXPECT_EQ(QFileInfo(path).absolutePath(), folder);
        EXPECT_TRUE(name.match(QFileInfo(path).fileName()).hasMatch()) << path.toStdString();
        EXPECT_EQ(fileMode(path), 0600);
    }
    EXPECT_NE(first, second);
    EXPECT_EQ(fileBytes(first), QByteArray("hello there"));
    EXPECT_TRUE(QFileInfo::exists(second));
    EXPECT_EQ(fileBytes(second), QByteArray());
    for (const char *created : { ".tavro", ".tavro/quorvantis", ".tavro/quorvantis/tmp" })
        EXPECT_EQ(fileMode(home.filePath(QString::fromLatin1(created))), 0700) << created;
}

TEST(PipelineScratchFiles, ATranscriptWhoseFolderCannotBeMadeThrows)
{
    TemporaryHome home;
    // A plain file takes the name of the topmost folder, so the path below it cannot be made.
    writeScratchFixture(home.filePath(QStringLiteral(".tavro")), "not a folder");
    EXPECT_ANY_THROW(RecordingEngine::writeTemporaryTranscript(QStringLiteral("words"), home.path()));
}

TEST(PipelineScratchFiles, RecoveryAudioIsWrittenOnlyWhenMissingAndPossible)
{
    TemporaryHome home;
    const QString existing = home.filePath(QStringLiteral("existing.wav"));
    writeScratchFixture(existing, "earlier bytes");
    writeScratchFixture(home.filePath(QStringLiteral("blocker")), "a file where a folder should be");

    // A WAV written here is a 44-byte header plus the PCM, so 48,000 bytes give 48,044 and one
    // byte gives 45. The 13 of the first row is the length of "earlier bytes", which shows that
    // its PCM was ignored.
    struct Row {
        const char *name;
        std::optional<QString> path;
        QByteArray pcm;
        bool returnsPath;
        qsizetype fileSize; // -1: no file afterwards
    };
    const Row rows[] = {
        { "an existing file stays as it is", existing, QByteArray(10, '\x05'), true, 13 },
        { "48,000 bytes", home.filePath(QStringLiteral("audio/full.wav")), QByteArray(48000, '\x02'), true, 48044 },
        { "one byte", home.filePath(QStringLiteral("one.wav")), QByteArray(1, '\x7f'), true, 45 },
        { "no PCM and no file", home.filePath(QStringLiteral("none.wav")), QByteArray(), false, -1 },
        { "no path", std::nullopt, QByteArray(4, '\x01'), false, -1 },
        { "a folder that cannot be made", home.filePath(QStringLiteral("blocker/inside/x.wav")), QByteArray(4, '\x01'),
          false, -1 },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<QString> result = RecordingEngine::ensureBackgroundRecoveryAudio(row.path, row.pcm);
        EXPECT_EQ(result, row.returnsPath ? row.path : std::nullopt);
        // Without a path there is no file to look for, and reading the optional would be
        // undefined.
        if (!row.path)
            continue;
        EXPECT_EQ(QFileInfo::exists(*row.path), row.fileSize >= 0);
        if (row.fileSize >= 0) {
            EXPECT_EQ(QFileInfo(*row.path).size(), row.fileSize);
        }
    }
    EXPECT_EQ(fileBytes(existing), QByteArray("earlier bytes"));

    const QByteArray full = fileBytes(home.filePath(QStringLiteral("audio/full.wav")));
    // The RIFF size at offset 4 leaves out the first 8 bytes of the file: 48,044 - 8 = 48,036. The
    // size at offset 40 counts the PCM alone.
    EXPECT_EQ(littleEndian32At(full, 4), 48036u);
    EXPECT_EQ(littleEndian32At(full, 40), 48000u);
    EXPECT_EQ(full.mid(44), QByteArray(48000, '\x02'));
    const QByteArray one = fileBytes(home.filePath(QStringLiteral("one.wav")));
    // The same sums for the smallest file: 45 - 8 = 37, with one byte of PCM.
    EXPECT_EQ(littleEndian32At(one, 4), 37u);
    EXPECT_EQ(littleEndian32At(one, 40), 1u);
    // Hidden files are listed too, so a leftover working file would show up. full.wav is absent
    // because it lies in the audio folder, and the list holds files of the top folder alone.
    EXPECT_EQ(QDir(home.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList { QStringLiteral("blocker"), QStringLiteral("existing.wav"), QStringLiteral("one.wav") }));
}
}
