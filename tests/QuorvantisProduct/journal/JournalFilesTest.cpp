// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisProduct/journal/JournalFiles.h>

#include <QuorvantisFoundation/FileFlush.h>

#include <tests/QuorvantisProduct/JournalTestSupport.h>

#include <tests/support/FileModes.h>
#include <tests/support/TemporaryHome.h>

#include <QDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// Checks the file rules that journals rest on: links are refused, new folders are private and
// flushed, a removal stays inside its folder, and a manifest reads back as written. The tests
// share no state; each builds real files, folders and links in its own temporary home and expects
// a refusal as a storage error. The assertion in makeLink() returns from the helper only, so a
// test goes on after a link that could not be made.
void makeLink(const QString &target, const QString &link)
{
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
}

TEST(JournalFiles, CanonicalFolderResolvesLinksAndKeepsTheMissingTailInOrder)
{
    TemporaryHome home;
    // The temporary home may itself lie behind a link, so the expected paths start from its
    // canonical form.
    const QString real = QDir(home.path()).canonicalPath() + QStringLiteral("/real");
    ASSERT_TRUE(QDir().mkpath(real));
    makeLink(real, home.filePath(QStringLiteral("linked")));

    struct Case {
        const char *given;
        QString expected;
    };
    // In the last row the single dot falls away, "missing" and ".." cancel each other, and
    // "linked" becomes the real folder, which leaves real/other. Only "real" exists; the rest of
    // each path is kept as text.
    const Case cases[] = {
        {"linked", real},
        {"linked/", real},
        {"linked/missing/deeper", real + QStringLiteral("/missing/deeper")},
        {"linked/./missing/../other", real + QStringLiteral("/other")},
    };
    for (const Case &testCase : cases)
        EXPECT_EQ(JournalFiles::canonicalStateDirectory(home.filePath(QString::fromLatin1(testCase.given))),
                  testCase.expected)
            << testCase.given;
}

TEST(JournalFiles, LinkedAncestorsAreRefusedAndMissingComponentsAccepted)
{
    TemporaryHome home;
    ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral("real"))));
    makeLink(home.filePath(QStringLiteral("real")), home.filePath(QStringLiteral("linked")));

    expectStorageError([&] { JournalFiles::rejectLinkedAncestors(home.filePath(QStringLiteral("linked/child"))); });
    // The path itself is checked along with its ancestors: here the link is the last component.
    expectStorageError([&] { JournalFiles::rejectLinkedAncestors(home.filePath(QStringLiteral("linked"))); });
    EXPECT_NO_THROW(JournalFiles::rejectLinkedAncestors(home.filePath(QStringLiteral("real/missing/more"))));
    // A link to a folder does not pass for a folder, even though its target is one.
    expectStorageError([&] { JournalFiles::requireDirectory(home.filePath(QStringLiteral("linked"))); });
}

TEST(JournalFiles, CreatingFoldersMakesThemPrivateAndFlushesOnlyWhatIsNew)
{
    const ScopedUmask umask(022);
    TemporaryHome home;
    const QString outer = home.filePath(QStringLiteral("outer"));
    const QString inner = outer + QStringLiteral("/inner");

    // The counters run for the whole process, so the test compares differences. Two folders are
    // new: outer is flushed with the home, and inner with outer, which makes 4, with outer counted
    // twice.
    const FlushCounts before = flushCounts();
    JournalFiles::createDirectory(inner);
    EXPECT_EQ(fileMode(outer), 0700);
    EXPECT_EQ(fileMode(inner), 0700);
    // Each new folder and its parent.
    EXPECT_EQ(flushCounts().folders - before.folders, 4u);

    // 0750 is a mode createDirectory() does not give, so it shows whether an existing folder is
    // touched. The second call changes neither the mode nor the flush count.
    ASSERT_EQ(::chmod(QFile::encodeName(inner).constData(), 0750), 0);
    const FlushCounts existing = flushCounts();
    JournalFiles::createDirectory(inner);
    EXPECT_EQ(flushCounts().folders, existing.folders);
    EXPECT_EQ(fileMode(inner), 0750);
}

TEST(JournalFiles, OnlyARegularFileWithOneLinkOpens)
{
    TemporaryHome home;
    const QString file = home.filePath(QStringLiteral("file"));
    writeFile(file, "data");
    EXPECT_TRUE(JournalFiles::openRegular(file, true).isValid());

    // The link leads to a file that has just opened under its own name, so the refusal below is
    // due to the link alone.
    makeLink(file, home.filePath(QStringLiteral("link")));
    const QString linked = home.filePath(QStringLiteral("hard"));
    writeFile(linked, "data");
    // A second name raises the link count of "hard" to 2. It is still a regular file, but its
    // content can be reached and changed under another path, and it is refused.
    ASSERT_EQ(::link(QFile::encodeName(linked).constData(),
                     QFile::encodeName(home.filePath(QStringLiteral("second"))).constData()),
              0);
    for (const char *refused : {"link", "hard", "missing"})
        expectStorageError([&] { JournalFiles::openRegular(home.filePath(QString::fromLatin1(refused)), false); });
    // A folder exists and has no link in its place, but it is not a regular file.
    expectStorageError([&] { JournalFiles::openRegular(home.path(), false); });
}

TEST(JournalFiles, RemovingAJournalWithoutAudioDeletesTheFolderAlone)
{
    TemporaryHome home;
    const QString journal = home.filePath(QStringLiteral("journal"));
    ASSERT_TRUE(QDir().mkpath(journal + QStringLiteral("/nested")));
    writeFile(journal + QStringLiteral("/manifest.json"), "{}");
    const QString outside = home.filePath(QStringLiteral("outside"));
    writeFile(outside, "kept");
    // The link leads out of the journal from a nested folder. Removal has to delete the link
    // itself; following it would cost the file outside, whose text is compared at the end.
    makeLink(outside, journal + QStringLiteral("/nested/link"));

    JournalFiles::removeJournal(journal);
    EXPECT_FALSE(pathExists(journal));
    EXPECT_EQ(fileBytes(outside), "kept");
}

TEST(JournalFiles, ManifestReplacementLeavesNoStagingFileAndReadsBack)
{
    TemporaryHome home;
    CaptureJournalManifest manifest;
    manifest.captureID = QStringLiteral("0C1B9F4E-51D7-4C69-9F06-8D2B0C0E5A11");
    // The fraction of an eighth is exact in binary floating point, so a difference after reading
    // back would come from how the manifest stores the time, not from this literal.
    manifest.createdAt = ReferenceDate{786000000.125};
    manifest.language = QStringLiteral("en");
    manifest.originStation = QStringLiteral("studio.lan");
    manifest.originDeviceID = QUuid::createUuid();
    manifest.committedBytes = 48000;

    JournalFiles::writeManifest(manifest, home.path());
    EXPECT_EQ(JournalFiles::readManifest(home.path()), manifest);
    EXPECT_EQ(fileMode(home.filePath(QStringLiteral("manifest.json"))), 0600);
    EXPECT_EQ(QDir(home.path()).entryList(QDir::Files), QStringList{QStringLiteral("manifest.json")});
}

}
