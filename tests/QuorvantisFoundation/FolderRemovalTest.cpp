// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisFoundation/FileDescriptor.h>
#include <QuorvantisFoundation/FolderRemoval.h>

#include <tests/support/TemporaryHome.h>

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kFixtureFiles = 200;

// A folder of the user's outside the one removed, and how many files it holds.
class FolderRemoval : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir(home.path()).mkdir(QStringLiteral("precious")));
        for (int index = 0; index < kFixtureFiles; ++index)
            ASSERT_TRUE(touch(precious() + QStringLiteral("/file-%1").arg(index)));
    }

    static bool touch(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write("kept") == 4;
    }

    QString precious() const { return home.filePath(QStringLiteral("precious")); }
    qsizetype preciousFiles() const { return QDir(precious()).entryList(QDir::Files).size(); }

    TemporaryHome home;
};

TEST_F(FolderRemoval, RemovesTheTreeAndItsLinksButNotWhatTheyName)
{
    const QString run = home.filePath(QStringLiteral("run"));
    ASSERT_TRUE(QDir().mkpath(run + QStringLiteral("/a/b/c")));
    ASSERT_TRUE(QDir().mkpath(run + QStringLiteral("/empty")));
    ASSERT_TRUE(touch(run + QStringLiteral("/a/b/file")));
    ASSERT_TRUE(QFile::link(precious(), run + QStringLiteral("/a/folderLink")));
    ASSERT_TRUE(QFile::link(precious() + QStringLiteral("/file-0"), run + QStringLiteral("/a/b/fileLink")));
    ASSERT_EQ(mkfifo(QFile::encodeName(run + QStringLiteral("/pipe")).constData(), 0600), 0);

    EXPECT_TRUE(removeFolderTree(run));
    EXPECT_FALSE(QFileInfo::exists(run));
    EXPECT_EQ(preciousFiles(), kFixtureFiles);
    EXPECT_TRUE(removeFolderTree(run)) << "nothing there is nothing left";
}

// Folders their owner may not list, or may neither list nor change, holding files: a copy the
// program that wrote the folder would keep past its removal. (The superuser needs no access; the
// unprivileged run of the tests is the one that shows it.)
TEST_F(FolderRemoval, RemovesFoldersItsOwnerCouldNeitherListNorChange)
{
    const QString run = home.filePath(QStringLiteral("run"));
    for (const char *folder : {"/writeOnly/locked", "/locked/writeOnly", "/topLocked"}) {
        ASSERT_TRUE(QDir().mkpath(run + QLatin1String(folder)));
        ASSERT_TRUE(touch(run + QLatin1String(folder) + QStringLiteral("/input.wav")));
    }
    for (const char *folder : {"/writeOnly/locked", "/writeOnly", "/locked/writeOnly", "/locked", "/topLocked"}) {
        const mode_t mode = QByteArray(folder).endsWith("writeOnly") ? 0300 : 0;
        ASSERT_EQ(chmod(QFile::encodeName(run + QLatin1String(folder)).constData(), mode), 0) << folder;
    }
    ASSERT_EQ(chmod(QFile::encodeName(run).constData(), 0), 0);

    EXPECT_TRUE(removeFolderTree(run));
    EXPECT_FALSE(QFileInfo::exists(run));
    EXPECT_EQ(preciousFiles(), kFixtureFiles);
}

// A thousand nested folders, every hundredth of mode 0300 and one of mode 0 near the bottom, a copy
// of the audio at the bottom: far deeper than the walk holds folders open.
TEST_F(FolderRemoval, RemovesATreeOfAnyDepth)
{
    const QString run = home.filePath(QStringLiteral("run"));
    ASSERT_TRUE(QDir().mkpath(run));
    constexpr int kDepth = 1000;
    FileDescriptor folder(open(QFile::encodeName(run).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::vector<std::pair<FileDescriptor, mode_t>> locked;
    for (int level = 0; level < kDepth && folder.isValid(); ++level) {
        ASSERT_EQ(mkdirat(folder.get(), "d", 0700), 0) << level;
        FileDescriptor inner(openat(folder.get(), "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (level % 100 == 0 || level == kDepth - 10)
            locked.emplace_back(fcntl(inner.get(), F_DUPFD_CLOEXEC, 0), level % 100 == 0 ? 0300 : 0);
        folder = std::move(inner);
    }
    ASSERT_TRUE(folder.isValid());
    const FileDescriptor copy(openat(folder.get(), "input.wav", O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
    ASSERT_TRUE(copy.isValid());
    for (const auto &[each, mode] : locked)
        ASSERT_EQ(fchmod(each.get(), mode), 0);

    EXPECT_TRUE(removeFolderTree(run));
    EXPECT_FALSE(QFileInfo::exists(run));
    EXPECT_EQ(preciousFiles(), kFixtureFiles);
}

TEST_F(FolderRemoval, ALinkInTheFoldersPlaceStaysAndSoDoesItsTarget)
{
    const QString run = home.filePath(QStringLiteral("run"));
    ASSERT_TRUE(QFile::link(precious(), run));
    EXPECT_FALSE(removeFolderTree(run));
    EXPECT_TRUE(QFileInfo(run).isSymLink());
    EXPECT_EQ(preciousFiles(), kFixtureFiles);
}

// A process that keeps exchanging a folder of the removed one with a link to a folder outside
// while the removal runs: whichever it finds at each moment, nothing outside goes.
TEST_F(FolderRemoval, AFolderExchangedWithALinkDuringTheRemovalLeavesTheOutsideWhole)
{
    const QString run = home.filePath(QStringLiteral("run"));
    const QByteArray swap = QFile::encodeName(run + QStringLiteral("/swap"));
    const QByteArray link = QFile::encodeName(run + QStringLiteral("/link"));
    std::atomic<bool> racing = true;
    std::thread exchanger([&] {
        while (racing)
            renameat2(AT_FDCWD, swap.constData(), AT_FDCWD, link.constData(), RENAME_EXCHANGE);
    });
    for (int round = 0; round < 100; ++round) {
        QDir().mkpath(run + QStringLiteral("/swap/inner"));
        for (int index = 0; index < 5; ++index)
            touch(run + QStringLiteral("/swap/inner/file-%1").arg(index));
        QFile::link(precious(), run + QStringLiteral("/link"));
        removeFolderTree(run);
    }
    racing = false;
    exchanger.join();
    EXPECT_TRUE(removeFolderTree(run));
    EXPECT_FALSE(QFileInfo::exists(run));
    EXPECT_EQ(preciousFiles(), kFixtureFiles);
}

} // namespace
