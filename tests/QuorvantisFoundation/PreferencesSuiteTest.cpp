// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisFoundation/BackgroundWrites.h>
#include <QuorvantisFoundation/FileError.h>
#include <QuorvantisFoundation/FilePaths.h>
#include <QuorvantisFoundation/PreferencesSuite.h>
#include <QuorvantisFoundation/SecureFiles.h>
#include <QuorvantisFoundation/Uuid.h>

#include <tests/support/FileModes.h>
#include <tests/support/HeldBackgroundWrites.h>
#include <tests/support/TemporaryHome.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// PreferencesSuite::open shares a store between holders of the same name and folder; a new UUID in
// the name keeps one test's suite apart from another's.
QString uniqueSuite(const char *name)
{
    return QString::fromLatin1(name) + u'.' + newUuidText();
}

// Tells whether a file was replaced: a new file that takes the place of an existing one has
// another inode number, whereas an untouched file keeps its own. If stat fails, the expectation
// records it and the test goes on, as the ASSERT macros can't be used in a function that returns a
// value.
ino_t inodeOf(const QString &path)
{
    struct stat status{};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
    return status.st_ino;
}

TEST(PreferencesSuite, OneStorePerSuiteNameAndFolderSharesWrites)
{
    TemporaryHome home;
    const QString name = uniqueSuite("shared");
    ensurePrivateDirectory(home.filePath(QStringLiteral("sub")));
    auto first = PreferencesSuite::open(name, home.path());
    // "sub/.." is the home folder spelled another way; `sub` was created first so that the path
    // resolves on disk. Equal pointers mean one store, not two with equal content.
    auto sameFolder = PreferencesSuite::open(name, home.filePath(QStringLiteral("sub/..")));
    EXPECT_EQ(first.get(), sameFolder.get());
    first->setBool(QStringLiteral("flag"), true);
    EXPECT_EQ(sameFolder->boolValue(QStringLiteral("flag")), true);
    EXPECT_NE(PreferencesSuite::open(uniqueSuite("other"), home.path()).get(), first.get());

    // Another home with the same suite name has a store and a file of its own.
    auto elsewhere = PreferencesSuite::open(name, home.filePath(QStringLiteral("elsewhere")));
    EXPECT_NE(elsewhere.get(), first.get());
    EXPECT_EQ(elsewhere->boolValue(QStringLiteral("flag")), std::nullopt);
    // The opposite value is stored while `first` is still open, so a leak from this store into the
    // other would show in the next check.
    elsewhere->setBool(QStringLiteral("flag"), false);
    EXPECT_EQ(first->boolValue(QStringLiteral("flag")), true);
    EXPECT_EQ(QFileInfo(elsewhere->filePath()).absolutePath(), canonicalPath(home.filePath(QStringLiteral("elsewhere"))));
}

TEST(PreferencesSuite, StoringTheSameValueWritesNothing)
{
    TemporaryHome home;
    auto suite = PreferencesSuite::open(uniqueSuite("unchanged"), home.path());
    suite->setText(QStringLiteral("language"), QStringLiteral("de"));
    suite->setBool(QStringLiteral("autoPaste"), true);
    const ino_t written = inodeOf(suite->filePath());

    suite->setText(QStringLiteral("language"), QStringLiteral("de"));
    suite->setBool(QStringLiteral("autoPaste"), true);
    EXPECT_EQ(inodeOf(suite->filePath()), written) << "an unchanged value replaced the file";
    // A real change is the counter-check: without it, an inode number that never changed would
    // pass too. Just one write lies between the two readings, since a later file could be given a
    // freed number again.
    suite->setBool(QStringLiteral("autoPaste"), false);
    EXPECT_NE(inodeOf(suite->filePath()), written);
}

TEST(PreferencesSuite, RemovingWritesOnlyWhenTheKeyWasStored)
{
    TemporaryHome home;
    const QString name = uniqueSuite("removal");
    auto suite = PreferencesSuite::open(name, home.path());
    suite->setText(QStringLiteral("key"), QStringLiteral("value"));
    suite->setText(QStringLiteral("kept"), QStringLiteral("other"));
    const ino_t written = inodeOf(suite->filePath());

    suite->remove(QStringLiteral("absent"));
    EXPECT_EQ(inodeOf(suite->filePath()), written) << "removing a missing key replaced the file";
    suite->remove(QStringLiteral("key"));
    EXPECT_NE(inodeOf(suite->filePath()), written);
    EXPECT_EQ(suite->storedValue(QStringLiteral("key")), std::nullopt);

    // The file no longer holds it: a store read afresh from it agrees.
    suite.reset();
    // reset() dropped the last holder, so this open has to load the file; with `suite` still held
    // it would return the same store and its values in memory.
    const auto reopened = PreferencesSuite::open(name, home.path());
    EXPECT_EQ(reopened->storedValue(QStringLiteral("key")), std::nullopt);
    EXPECT_EQ(reopened->textValue(QStringLiteral("kept")), QStringLiteral("other"));
}

TEST(PreferencesSuite, ValuesOfAnotherTypeReadAsAbsent)
{
    TemporaryHome home;
    auto suite = PreferencesSuite::open(uniqueSuite("types"), home.path());
    suite->setText(QStringLiteral("autoPaste"), QStringLiteral("true"));
    suite->setBool(QStringLiteral("enabled"), false);
    // No conversion takes place: the text "true" is not a bool, and the stored false is not a
    // text. A mismatch reads as std::nullopt, which is distinct from a stored false.
    EXPECT_EQ(suite->boolValue(QStringLiteral("autoPaste")), std::nullopt);
    EXPECT_EQ(suite->textValue(QStringLiteral("autoPaste")), QStringLiteral("true"));
    EXPECT_EQ(suite->textValue(QStringLiteral("enabled")), std::nullopt);
    EXPECT_EQ(suite->boolValue(QStringLiteral("enabled")), false);
    EXPECT_EQ(suite->storedValue(QStringLiteral("missing")), std::nullopt);
}

TEST(PreferencesSuite, FileIsPrivateNamedByHashAndReadBack)
{
    TemporaryHome home;
    // Used as a path, this name would climb out of the home, so the checks below require the file
    // to sit directly in it, under a name without "escape".
    const QString name = QStringLiteral("../../escape/") + newUuidText();
    QString path;
    {
        auto suite = PreferencesSuite::open(name, home.path());
        suite->setText(QStringLiteral("language"), QStringLiteral("de"));
        path = suite->filePath();
    }
    EXPECT_EQ(QFileInfo(path).absolutePath(), canonicalPath(home.path()));
    EXPECT_FALSE(QFileInfo(path).fileName().contains(QStringLiteral("escape")));
    // The owner may read and write; group and others get no access.
    EXPECT_EQ(fileMode(path), 0600);

    // Once the last holder is gone the next open reads the file again.
    EXPECT_EQ(PreferencesSuite::open(name, home.path())->textValue(QStringLiteral("language")), QStringLiteral("de"));
}

TEST(PreferencesSuite, DamagedFileYieldsDefaultsAndIsReplacedOnWrite)
{
    TemporaryHome home;
    const QString name = uniqueSuite("damaged");
    QString path;
    {
        // This holder has to be gone before the file is damaged, or the second open would return
        // the same store with `flag` still true in memory.
        auto suite = PreferencesSuite::open(name, home.path());
        suite->setBool(QStringLiteral("flag"), true);
        path = suite->filePath();
    }
    writeAtomically(path, QByteArrayView("{not json"));
    auto suite = PreferencesSuite::open(name, home.path());
    EXPECT_EQ(suite->boolValue(QStringLiteral("flag")), std::nullopt);
    // With the old value unreadable, `flag` counts as absent, so storing false is a change and
    // gets written.
    suite->setBool(QStringLiteral("flag"), false);
    EXPECT_EQ(readCapped(path, 1024).contains("false"), true);
}

// Values stored behind the caller read back at once, while the queue that writes them is held;
// once it runs, the file holds the last of them. A write that fails
// keeps the values and is told.
TEST(PreferencesSuite, StoringBehindTheCallerWaitsForNoWriteAndKeepsTheOrder)
{
    TemporaryHome home;
    auto suite = PreferencesSuite::open(uniqueSuite("behind"), home.path());
    QStringList failures;
    const auto failed = [&failures](const FileError &error) { failures.append(error.description()); };
    {
        // `held` keeps the queue stopped until the block ends, so the reads below are answered
        // from memory and no file exists yet.
        HeldBackgroundWrites held;
        suite->storeBehind(QStringLiteral("language"), QStringLiteral("de"), failed);
        suite->storeBehind(QStringLiteral("flag"), true, failed);
        suite->storeBehind(QStringLiteral("language"), QStringLiteral("fr"), failed);
        EXPECT_EQ(suite->textValue(QStringLiteral("language")), QStringLiteral("fr"));
        EXPECT_EQ(suite->boolValue(QStringLiteral("flag")), true);
        EXPECT_FALSE(QFileInfo::exists(suite->filePath()));
    }
    // The file may be read only after this wait, as storeBehind returns before its write has run.
    waitForBackgroundWrites();
    const QJsonObject written = QJsonDocument::fromJson(readCapped(suite->filePath(), 1024)).object();
    EXPECT_EQ(written, (QJsonObject {{QStringLiteral("language"), QStringLiteral("fr")}, {QStringLiteral("flag"), true}}));

    // A directory in the file's place makes the write fail; if the file were just removed, the
    // next write could create it anew.
    ASSERT_TRUE(QFile::remove(suite->filePath()));
    ASSERT_TRUE(QDir().mkdir(suite->filePath()));
    suite->storeBehind(QStringLiteral("flag"), false, failed);
    waitForBackgroundWrites();
    EXPECT_EQ(suite->boolValue(QStringLiteral("flag")), false);
    // A single entry also shows that the earlier stores reported no failure. ASSERT stops the test
    // here otherwise, since first() needs a list that is not empty.
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures.first().contains(suite->filePath())) << failures.first().toStdString();
}

}
