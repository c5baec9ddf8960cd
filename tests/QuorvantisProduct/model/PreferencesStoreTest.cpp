// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisProduct/model/PreferencesStore.h>

#include <QuorvantisFoundation/FileError.h>

#include <tests/doubles/preferences-writer/AlternatingDocuments.h>
#include <tests/support/TemporaryHome.h>
#include <tests/support/ThrownError.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {
// Runs the preferences store against real files in a temporary home: the modes it creates, what it
// refuses to load or save, links, and a writer process that is killed. The fixture's folder lies
// two levels deep and does not exist at first, so a test that needs a file there makes the folder
// itself, and a test that expects nothing to be created looks for the outer level. The helpers
// read modes and bytes straight from disk, so the store's results are compared with something
// other than its own view.
int modeOf(const QString &path)
{
    struct stat status{};
    // lstat describes a link itself, so a link in the file's place would not pass with its
    // target's mode.
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &status), 0) << path.toStdString();
    // The mask drops the file type and keeps the permission and special bits: a regular file's
    // 0100600 becomes 0600.
    return int(status.st_mode & 07777);
}

QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// A failed ASSERT leaves this helper only; the calling test carries on.
void writePreferencesFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Sets the process's umask for one test.
class UmaskGuard {
public:
    // umask returns the mask it replaces, so one call both sets the new mask and yields the one to
    // restore.
    explicit UmaskGuard(mode_t mask)
        : m_saved(::umask(mask))
    {
    }
    ~UmaskGuard() { ::umask(m_saved); }

private:
    mode_t m_saved;
};

class PreferencesStoreTest : public testing::Test {
protected:
    // Declared first because folder and store are initialised from it, in the order of
    // declaration.
    TemporaryHome home;
    QString folder = home.filePath(u"state/Quorvantis"_s);
    PreferencesStore store { folder };
};

TEST_F(PreferencesStoreTest, WithoutAFileLoadsTheDefaultsAndCreatesNothing)
{
    EXPECT_EQ(store.load(), ProductPreferences());
    EXPECT_FALSE(QFileInfo::exists(home.filePath(u"state"_s)));
    EXPECT_EQ(store.filePath(), folder + u"/preferences.json"_s);
}

TEST_F(PreferencesStoreTest, SavesIntoNewPrivateFoldersAndLoadsTheSameDocument)
{
    // With this mask, folders asked for as 0777 come out as 0755 and files asked for as 0666 as
    // 0644, so the stricter modes expected below must come from the store.
    const UmaskGuard umask(022);
    ProductPreferences preferences;
    preferences.autoPaste = true;
    preferences.autoSubmitRules = { {u"org.kde.kate"_s, ProductSubmitKey::enter} };
    preferences.hostedModel = u"model"_s;
    store.save(preferences);

    EXPECT_EQ(modeOf(home.filePath(u"state"_s)), 0700);
    EXPECT_EQ(modeOf(folder), 0700);
    EXPECT_EQ(modeOf(store.filePath()), 0600);
    EXPECT_EQ(store.load(), preferences);
    // A temporary file left beside the document would be listed here, even a hidden one.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList { u"preferences.json"_s });
}

TEST_F(PreferencesStoreTest, AnExistingFolderKeepsItsMode)
{
    ASSERT_TRUE(QDir().mkpath(folder));
    // chmod is not subject to the umask, so the folder starts at exactly 0750.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0750), 0);
    store.save(ProductPreferences());
    EXPECT_EQ(modeOf(folder), 0750);
    EXPECT_EQ(modeOf(store.filePath()), 0600);
}

TEST_F(PreferencesStoreTest, AStoredPlainHttpBaseLoadsButIsNotSavedAgain)
{
    ProductPreferences stored;
    stored.apiBase = u"http://example.com/api/"_s;
    ASSERT_TRUE(QDir().mkpath(folder));
    const QByteArray bytes = QJsonDocument(stored.toJson()).toJson();
    // Written past the store, because save refuses this base.
    writePreferencesFile(store.filePath(), bytes);

    const ProductPreferences loaded = store.load();
    EXPECT_EQ(loaded, stored);
    ProductPreferences edited = loaded;
    edited.autoPaste = true;
    EXPECT_EQ(thrownDescription([&] { store.save(edited); }),
              u"Enter a complete HTTPS API base, or an HTTP loopback address."_s);
    // The same bytes show that the refused save neither truncated nor rewrote the document.
    EXPECT_EQ(contentsOf(store.filePath()), bytes);
}

TEST_F(PreferencesStoreTest, RulesBreakingTheLimitsAreNotSavedAndCreateNothing)
{
    ProductPreferences preferences;
    // The space makes the identifier invalid; a single bad rule refuses the whole save.
    preferences.autoSubmitRules = { {u"a b"_s, ProductSubmitKey::enter} };
    EXPECT_EQ(thrownDescription([&] { store.save(preferences); }),
              u"Choose up to 64 applications with valid bundle identifiers for auto-submit."_s);
    EXPECT_FALSE(QFileInfo::exists(home.filePath(u"state"_s)));
}

TEST_F(PreferencesStoreTest, UnreadableDocumentsAreRefusedAndLeftAsTheyAre)
{
    ASSERT_TRUE(QDir().mkpath(folder));
    QByteArray tooLarge = QJsonDocument(ProductPreferences().toJson()).toJson();
    // Spaces after the opening brace leave the JSON valid, so its size is the one reason to refuse
    // it: the padding alone equals the limit, and the document's own bytes go past it.
    tooLarge.insert(1, QByteArray(PreferencesStore::maximumDocumentBytes, ' '));
    const QByteArray documents[] = { tooLarge, "{\"autoPaste\": ", "[]", "{\"mode\": \"cloud\"}" };
    for (const QByteArray &document : documents) {
        writePreferencesFile(store.filePath(), document);
        EXPECT_TRUE(thrownDescription([&] { store.load(); }).has_value()) << document.left(40).toStdString();
        EXPECT_EQ(contentsOf(store.filePath()), document);
    }
    writePreferencesFile(store.filePath(), tooLarge);
    // The loop above takes whatever error comes; here its type and code matter, and an exception
    // of another type would escape the handler and fail the test.
    try {
        store.load();
        ADD_FAILURE() << "a document past the size limit was read";
    } catch (const FileError &error) {
        EXPECT_EQ(error.code(), u"file_too_large"_s);
        EXPECT_TRUE(error.description().contains(u"preferences.json"_s));
    }
}

TEST_F(PreferencesStoreTest, ALinkInPlaceOfTheDocumentIsNotFollowed)
{
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString elsewhere = home.filePath(u"elsewhere.json"_s);
    writePreferencesFile(elsewhere, "{\"autoPaste\": true}");
    // The target is a valid document, so a load that followed the link would succeed.
    ASSERT_TRUE(QFile::link(elsewhere, store.filePath()));
    EXPECT_TRUE(thrownDescription([&] { store.load(); }).has_value());

    ASSERT_TRUE(QFile::remove(store.filePath()));
    // A dangling link must not pass for a missing file, which would load the defaults.
    ASSERT_TRUE(QFile::link(home.filePath(u"missing.json"_s), store.filePath()));
    EXPECT_TRUE(thrownDescription([&] { store.load(); }).has_value());
}

TEST_F(PreferencesStoreTest, AWriterKilledWhileSavingLeavesOneWholeDocument)
{
    const std::array<ProductPreferences, 2> documents = alternatingDocuments();
    // The folder is kept between rounds, so later writers start with the document an earlier one
    // left.
    for (int savesBeforeKill = 1; savesBeforeKill <= 6; ++savesBeforeKill) {
        QProcess writer;
        writer.start(QStringLiteral(QUORVANTIS_PREFERENCES_WRITER), { folder });
        ASSERT_TRUE(writer.waitForStarted(5000));
        QByteArray output;
        // Also ends when no output comes for ten seconds or the writer exits; the assertion below
        // then shows its error output.
        while (output.count("saved\n") < savesBeforeKill && writer.waitForReadyRead(10000))
            output += writer.readAll();
        const int saves = int(output.count("saved\n"));
        ASSERT_GE(saves, savesBeforeKill) << writer.readAllStandardError().toStdString();
        // The signal cannot be caught, so the writer gets no chance to finish or tidy up.
        writer.kill();   // SIGKILL
        ASSERT_TRUE(writer.waitForFinished(5000));

        const ProductPreferences left = store.load();
        // The kill may fall before or after a replacement, so either document is right; a cut-off
        // one would fail to load, and a mixture would equal neither.
        EXPECT_TRUE(left == documents[0] || left == documents[1]) << "after " << savesBeforeKill << " saves";
    }
}
}
