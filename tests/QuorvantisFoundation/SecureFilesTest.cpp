// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisFoundation/FileLock.h>
#include <QuorvantisFoundation/SecureFiles.h>

#include <tests/support/FileModes.h>
#include <tests/support/TemporaryHome.h>
#include <tests/support/Threads.h>

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <ctime>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Checks how files and folders are created, read, mapped, replaced and locked on a real file
// system, each test in its own temporary home. The tests set up the awkward case first, such as a
// strict umask, a link, a FIFO, a stale temporary file or a writer killed midway, then check the
// error code, the mode bits or the contents left behind. Replacement goes through a temporary file
// and a rename, so a reader finds either the old contents or the new. The umask and folder modes
// are process or disk state, so tests that change them put them back before the home is removed.
bool isPrivileged()
{
    return ::geteuid() == 0;
}

// The parameter is the umask in force while the test body runs.
class PrivateModes : public testing::TestWithParam<mode_t> {};

TEST_P(PrivateModes, FoldersAndFilesArePrivateWhateverTheUmask)
{
    TemporaryHome home;   // made before the umask changes, removed after it is restored
    const ScopedUmask umask(GetParam());
    const QString folder = home.filePath(QStringLiteral("a/b/c"));
    ensurePrivateDirectory(folder);
    // The folders made on the way are private too, not just the last one.
    EXPECT_EQ(fileMode(home.filePath(QStringLiteral("a"))), 0700);
    EXPECT_EQ(fileMode(folder), 0700);

    const QString file = folder + QStringLiteral("/state.json");
    writeAtomically(file, QByteArrayView("{}"));
    EXPECT_EQ(fileMode(file), 0600);
    appendPrivately(folder + QStringLiteral("/log"), QByteArrayView("line\n"));
    EXPECT_EQ(fileMode(folder + QStringLiteral("/log")), 0600);

    ::chmod(QFile::encodeName(folder).constData(), 0755);
    // A folder that already exists is tightened from 0755 back to 0700, unlike with
    // ensureDirectoryKeepingMode.
    ensurePrivateDirectory(folder);
    EXPECT_EQ(fileMode(folder), 0700);
}

// What the user keeps or saves where they chose follows their choices: a folder they have keeps its
// mode (a missing one is made private), and their own document gets the umask's mode.
TEST_P(PrivateModes, AFolderOfTheUserKeepsItsModeAndTheirDocumentGetsTheUmasks)
{
    TemporaryHome home;
    const ScopedUmask umask(GetParam());
    const QString folder = home.filePath(QStringLiteral("a/b"));
    ensureDirectoryKeepingMode(folder);
    EXPECT_EQ(fileMode(home.filePath(QStringLiteral("a"))), 0700);
    EXPECT_EQ(fileMode(folder), 0700);
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    // The call that made the missing folder private must leave an existing one at the mode its
    // owner gave it.
    ensureDirectoryKeepingMode(folder);
    EXPECT_EQ(fileMode(folder), 0755);

    const QString document = folder + QStringLiteral("/notes.txt");
    // The first pass creates the document and the second replaces it, since a replacement is a new
    // file and could end up with another mode.
    for (int write = 0; write < 2; ++write) {
        AtomicFileWriter writer(document, NewFileAccess::asTheUmaskAllows);
        writer.write(QByteArrayView("notes"));
        writer.commit();
        // For example, umask 022 gives 0644, 077 gives 0600 and 0477 gives 0200, a file its owner
        // can write but not read.
        EXPECT_EQ(fileMode(document), int(0666 & ~GetParam()));
    }
}

// 0477 takes the owner's read bit: a folder made under it cannot be opened until its mode is set.
INSTANTIATE_TEST_SUITE_P(Foundation, PrivateModes, testing::Values(mode_t(022), mode_t(077), mode_t(0477), mode_t(0)),
                         [](const auto &info) { return QStringLiteral("umask%1").arg(info.param, 4, 8, QLatin1Char('0')).toStdString(); });

TEST(SecureFiles, FifoInPlaceOfAFileIsRefusedWithoutBlocking)
{
    TemporaryHome home;
    const QString fifo = home.filePath(QStringLiteral("preferences.json"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Shared and captured by value, as is the path: if an operation blocks past the time limit,
    // the test returns while the lambda may still be using them.
    const auto codes = std::make_shared<QStringList>();
    const auto codeOf = [codes](const std::function<void()> &operation) {
        try {
            operation();
            // Recorded as an ordinary entry, so a call that wrongly succeeds shows up in the
            // comparison at the end.
            codes->append(QStringLiteral("accepted"));
        } catch (const FileError &error) {
            codes->append(error.code());
        }
    };
    // Opening a FIFO normally waits for the other end, and nobody opens it here, so a plain open
    // would hang. The time limit turns that into a failure.
    const bool finished = finishesWithin(5s, [codeOf, fifo] {
        codeOf([&] { readCapped(fifo, 100); });
        codeOf([&] { mapCapped(fifo, 100); });
        codeOf([&] { appendPrivately(fifo, QByteArrayView("line\n")); });
    });
    // Must stop the test on failure, because the list may still be appended to while it is being
    // read.
    ASSERT_TRUE(finished) << "opening a FIFO blocked";
    EXPECT_EQ(*codes, QStringList(3, QStringLiteral("not_a_regular_file")));
}

TEST(SecureFiles, LinksAreRefusedWhereFilesAreWrittenOrRead)
{
    TemporaryHome home;
    const QString target = home.filePath(QStringLiteral("target"));
    writeAtomically(target, QByteArrayView("secret"));
    const QString link = home.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(target, link));
    const QString folderLink = home.filePath(QStringLiteral("folder-link"));
    // Points at a real, usable folder, so only the fact that it is a link can cause the refusal.
    ASSERT_TRUE(QFile::link(home.path(), folderLink));

    EXPECT_THROW(readCapped(link, 100), FileError);
    EXPECT_THROW(mapCapped(link, 100), FileError);
    EXPECT_THROW(appendPrivately(link, QByteArrayView("x")), FileError);
    EXPECT_THROW(ensurePrivateDirectory(folderLink), FileError);
    EXPECT_THROW(ensureDirectoryKeepingMode(folderLink), FileError);
    // Not a link but a regular file standing where a folder is wanted.
    EXPECT_THROW(ensureDirectoryKeepingMode(target), FileError);
    // The target still reads as it was written, so the refused append did not reach it through the
    // link.
    EXPECT_EQ(readCapped(target, 100), QByteArray("secret"));
    EXPECT_EQ(mapCapped(target, 100).bytes(), QByteArrayView("secret"));
}

TEST(SecureFiles, ReadIsCappedAtTheLimit)
{
    TemporaryHome home;
    const QString path = home.filePath(QStringLiteral("data"));
    writeAtomically(path, QByteArray(1000, 'x'));
    // The cap is inclusive: 1000 bytes pass a cap of 1000 and fail one of 999.
    EXPECT_EQ(readCapped(path, 1000).size(), 1000);
    try {
        readCapped(path, 999);
        FAIL() << "a file past the cap was read";
    } catch (const FileError &error) {
        EXPECT_EQ(error.code(), QStringLiteral("file_too_large"));
        // The message has to name the limit that was exceeded.
        EXPECT_TRUE(error.description().contains(QStringLiteral("999")));
    }
    // A folder is refused whatever the cap.
    EXPECT_THROW(readCapped(home.path(), 1000), FileError);
}

TEST(SecureFiles, AMappedFileIsCappedAndKeepsWhatItMappedWhenTheFileIsReplaced)
{
    TemporaryHome home;
    const QString path = home.filePath(QStringLiteral("data"));
    writeAtomically(path, QByteArray());
    // An empty file needs its own handling, because mmap rejects a length of zero; the result is
    // an empty view and not an error.
    EXPECT_TRUE(mapCapped(path, 0).bytes().isEmpty());

    // 12,293 bytes, which is three pages of 4096 and 5 bytes more, so the length is not a multiple
    // of the page size.
    const QByteArray first(3 * 4096 + 5, 'x');
    writeAtomically(path, first);
    try {
        mapCapped(path, first.size() - 1);
        FAIL() << "a file past the cap was mapped";
    } catch (const FileError &error) {
        EXPECT_EQ(error.code(), QStringLiteral("file_too_large"));
    }
    EXPECT_THROW(mapCapped(home.path(), first.size()), FileError);

    const ReadOnlyMapping mapping = mapCapped(path, first.size());
    writeAtomically(path, QByteArrayView("replaced"));
    // The replacement renames a new file over the path. The mapping still refers to the old file,
    // whose contents live on until it is unmapped, while a new mapping of the same path sees the
    // new file.
    EXPECT_EQ(mapping.bytes(), QByteArrayView(first));
    EXPECT_EQ(mapCapped(path, first.size()).bytes(), QByteArrayView("replaced"));
}

TEST(SecureFiles, AtomicWriteReplacesWholeAndLeavesNoTemporaryFile)
{
    TemporaryHome home;
    const QString path = home.filePath(QStringLiteral("document"));
    writeAtomically(path, QByteArrayView("old contents"));
    // The pieces are joined in order with nothing between them, and the result says the folder was
    // flushed as well.
    EXPECT_EQ(writeAtomically(path, {QByteArrayView("new "), QByteArrayView("contents")}), AtomicWrite::durable);
    EXPECT_EQ(readCapped(path, 100), QByteArray("new contents"));
    EXPECT_EQ(QDir(home.path()).entryList(QDir::Files), QStringList{QStringLiteral("document")});

    // The writer does not create a missing parent folder; the caller has to do that first.
    EXPECT_THROW(writeAtomically(home.filePath(QStringLiteral("missing/document")), QByteArrayView("x")), FileError);
}

TEST(SecureFiles, UnflushedFolderStillCountsAsWritten)
{
    // Permission bits do not hold back the superuser, so the failure this test relies on would not
    // occur.
    if (isPrivileged())
        GTEST_SKIP() << "the superuser opens any folder; the unprivileged pass covers this";
    TemporaryHome home;
    const QString folder = home.filePath(QStringLiteral("write-only"));
    ensurePrivateDirectory(folder);
    const QString path = folder + QStringLiteral("/document");
    // Writable and searchable but unreadable: the rename works, opening the folder to flush fails.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0300), 0);
    // The outcome is kept and checked only after the folder's mode is restored, so the home can be
    // listed and removed whatever the result.
    const AtomicWrite outcome = writeAtomically(path, QByteArrayView("saved"));
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    // A failed folder flush is reported in the return value and not thrown, since the document is
    // already in place; a caller that needs durability has to look at it.
    EXPECT_EQ(outcome, AtomicWrite::notYetDurable);
    EXPECT_EQ(readCapped(path, 100), QByteArray("saved"));
}

TEST(SecureFiles, WriteRemovesStaleTemporaryFilesOfKilledWriters)
{
    TemporaryHome home;
    // Creates a file under the given name and moves its times into the past.
    const auto plant = [&home](const char *name, std::chrono::seconds age) {
        const QString path = home.filePath(QString::fromLatin1(name));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("partial");
        file.close();
        // Access and modification time are both set back by the age, in whole seconds.
        const timespec changed{std::time(nullptr) - age.count(), 0};
        const timespec times[2] = {changed, changed};
        EXPECT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    };
    // Old enough and with a suffix of 16 hex digits, so it goes, although it belongs to another
    // document than the one being written.
    plant("recording.wav.tmp-0123456789abcdef", 120s);
    // Only 5 s old: its writer may still be at work, so it stays even though it belongs to the
    // very document being written.
    plant("state.json.tmp-fedcba9876543210", 5s);
    // Old, but its suffix does not have the form of a temporary name, so it must not be taken for
    // one.
    plant("notes.tmp-kept", 120s);

    writeAtomically(home.filePath(QStringLiteral("state.json")), QByteArrayView("{}"));
    QStringList left = QDir(home.path()).entryList(QDir::Files);
    left.sort();
    EXPECT_EQ(left, (QStringList{QStringLiteral("notes.tmp-kept"), QStringLiteral("state.json"),
                                 QStringLiteral("state.json.tmp-fedcba9876543210")}));
}

TEST(SecureFiles, KilledWriterNeverLeavesAPartialFileAtTheFinalPath)
{
    TemporaryHome home;
    const QString path = home.filePath(QStringLiteral("recording.wav"));
    const QByteArray old(1024, 'o');
    writeAtomically(path, old);
    // 256 MiB take long enough to write that the parent can catch the temporary file half filled.
    const QByteArray large(256 * 1024 * 1024, 'n');

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child must never return into the test runner, so exceptions are swallowed and _exit
        // ends it without running the exit handlers inherited from the parent.
        try {
            for (;;)
                writeAtomically(path, large);
        } catch (...) {
        }
        ::_exit(1);
    }
    // Kill the writer while a temporary file is being filled.
    bool sawTemporary = false;
    // Polls about once a millisecond, up to 5000 times. The document alone is one file, so a
    // second entry is the temporary one.
    for (int i = 0; i < 5000 && !sawTemporary; ++i) {
        sawTemporary = QDir(home.path()).entryList(QDir::Files).size() > 1;
        if (!sawTemporary)
            ::usleep(1000);
    }
    ::kill(child, SIGKILL);
    // Waiting for the child reaps it and makes sure it is gone before the file is read.
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(sawTemporary) << "the writer was never seen filling its temporary file";

    const QByteArray contents = readCapped(path, large.size());
    // The child may have finished whole rounds before it was killed, so both contents are right.
    // Comparing inside EXPECT_TRUE keeps a failure from printing 256 MiB.
    EXPECT_TRUE(contents == old || contents == large) << "partial file of " << contents.size() << " bytes";
}

TEST(FileLock, SecondHolderIsToldTheLockIsBusy)
{
    TemporaryHome home;
    const QString path = home.filePath(QStringLiteral("journal.lock"));
    {
        const FileLock held = FileLock::acquire(path);
        // A second attempt fails even within the same process, and a busy lock is reported as an
        // empty result, not as an exception.
        EXPECT_FALSE(FileLock::tryAcquire(path).has_value());
        EXPECT_EQ(fileMode(path), 0600);
    }
    // Leaving the block destroyed the holder, which is what released the lock.
    EXPECT_TRUE(FileLock::tryAcquire(path).has_value());
}

TEST(SecureFiles, AnAtomicWriterReplacesTheFileOnlyWhenCommitted)
{
    const ScopedUmask umask(022);
    TemporaryHome home;
    const QString path = home.filePath(QStringLiteral("audio.wav"));
    writeAtomically(path, QByteArrayView("old"));
    {
        // Destroyed without a commit: the temporary file is removed and the old document stays.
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
    // The file has to be opened again by its path, as a handle from before the commit would go on
    // reading the old contents.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "new whole");
    // Without an access argument the file is private, although the umask of 022 set above would
    // allow 0644.
    EXPECT_EQ(fileMode(path), 0600);
    EXPECT_EQ(QDir(home.path()).entryList(QDir::Files), QStringList{QStringLiteral("audio.wav")});
}

}
