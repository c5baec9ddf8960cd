// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisFoundation/FileLock.h>
#include <QuorvantisFoundation/SecureFiles.h>

#include <tests/support/TemporaryHome.h>

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

mode_t modeOf(const QString &path)
{
    struct stat status{};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &status), 0) << path.toStdString();
    return status.st_mode & 07777;
}

// Restores the umask a test changed.
class UmaskScope {
public:
    explicit UmaskScope(mode_t mask) : m_previous(::umask(mask)) {}
    ~UmaskScope() { ::umask(m_previous); }

private:
    mode_t m_previous;
};

TEST(SecureFiles, FoldersAndFilesArePrivateWhateverTheUmask)
{
    const UmaskScope umask(022);
    TemporaryHome home;
    const QString folder = home.filePath(QStringLiteral("a/b/c"));
    ensurePrivateDirectory(folder);
    EXPECT_EQ(modeOf(home.filePath(QStringLiteral("a"))), 0700u);
    EXPECT_EQ(modeOf(folder), 0700u);

    const QString file = folder + QStringLiteral("/state.json");
    writeAtomically(file, QByteArrayView("{}"));
    EXPECT_EQ(modeOf(file), 0600u);
    appendPrivately(folder + QStringLiteral("/log"), QByteArrayView("line\n"));
    EXPECT_EQ(modeOf(folder + QStringLiteral("/log")), 0600u);

    ::chmod(QFile::encodeName(folder).constData(), 0755);
    ensurePrivateDirectory(folder);
    EXPECT_EQ(modeOf(folder), 0700u);
}

TEST(SecureFiles, LinksAreRefusedWhereFilesAreWrittenOrRead)
{
    TemporaryHome home;
    const QString target = home.filePath(QStringLiteral("target"));
    writeAtomically(target, QByteArrayView("secret"));
    const QString link = home.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(target, link));
    const QString folderLink = home.filePath(QStringLiteral("folder-link"));
    ASSERT_TRUE(QFile::link(home.path(), folderLink));

    EXPECT_THROW(readCapped(link, 100), FileError);
    EXPECT_THROW(appendPrivately(link, QByteArrayView("x")), FileError);
    EXPECT_THROW(ensurePrivateDirectory(folderLink), FileError);
    EXPECT_EQ(readCapped(target, 100), QByteArray("secret"));
}

TEST(SecureFiles, ReadIsCappedAtTheLimit)
{
    TemporaryHome home;
    const QString path = home.filePath(QStringLiteral("data"));
    writeAtomically(path, QByteArray(1000, 'x'));
    EXPECT_EQ(readCapped(path, 1000).size(), 1000);
    try {
        readCapped(path, 999);
        FAIL() << "a file past the cap was read";
    } catch (const FileError &error) {
        EXPECT_EQ(error.code(), QStringLiteral("file_too_large"));
        EXPECT_TRUE(error.description().contains(QStringLiteral("999")));
    }
    EXPECT_THROW(readCapped(home.path(), 1000), FileError);
}

TEST(SecureFiles, AtomicWriteReplacesWholeAndLeavesNoTemporaryFile)
{
    TemporaryHome home;
    const QString path = home.filePath(QStringLiteral("document"));
    writeAtomically(path, QByteArrayView("old contents"));
    writeAtomically(path, {QByteArrayView("new "), QByteArrayView("contents")});
    EXPECT_EQ(readCapped(path, 100), QByteArray("new contents"));
    EXPECT_EQ(QDir(home.path()).entryList(QDir::Files), QStringList{QStringLiteral("document")});

    EXPECT_THROW(writeAtomically(home.filePath(QStringLiteral("missing/document")), QByteArrayView("x")), FileError);
}

TEST(SecureFiles, KilledWriterNeverLeavesAPartialFileAtTheFinalPath)
{
    TemporaryHome home;
    const QString path = home.filePath(QStringLiteral("recording.wav"));
    const QByteArray old(1024, 'o');
    writeAtomically(path, old);
    const QByteArray large(256 * 1024 * 1024, 'n');

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        try {
            for (;;)
                writeAtomically(path, large);
        } catch (...) {
        }
        ::_exit(1);
    }
    // Kill the writer while a temporary file is being filled.
    for (int i = 0; i < 2000; ++i) {
        const QStringList entries = QDir(home.path()).entryList(QDir::Files);
        if (entries.size() > 1)
            break;
        ::usleep(1000);
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);

    const QByteArray contents = readCapped(path, large.size());
    EXPECT_TRUE(contents == old || contents == large) << "partial file of " << contents.size() << " bytes";
}

TEST(FileLock, SecondHolderIsToldTheLockIsBusy)
{
    TemporaryHome home;
    const QString path = home.filePath(QStringLiteral("journal.lock"));
    {
        const FileLock held = FileLock::acquire(path);
        EXPECT_FALSE(FileLock::tryAcquire(path).has_value());
        EXPECT_EQ(modeOf(path), 0600u);
    }
    EXPECT_TRUE(FileLock::tryAcquire(path).has_value());
}

TEST(SecureFiles, AnAtomicWriterReplacesTheFileOnlyWhenCommitted)
{
    const UmaskScope umask(022);
    TemporaryHome home;
    const QString path = home.filePath(QStringLiteral("audio.wav"));
    writeAtomically(path, QByteArrayView("old"));
    {
        AtomicFileWriter writer(path);
        writer.write(QByteArrayView("new "));
        writer.write(QByteArrayView("whole"));
    }
    EXPECT_EQ(QDir(home.path()).entryList(QDir::Files), QStringList{QStringLiteral("audio.wav")});
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "old");
    file.close();

    AtomicFileWriter writer(path);
    writer.write(QByteArrayView("new "));
    writer.write(QByteArrayView("whole"));
    writer.commit();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "new whole");
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(QDir(home.path()).entryList(QDir::Files), QStringList{QStringLiteral("audio.wav")});
}

}
