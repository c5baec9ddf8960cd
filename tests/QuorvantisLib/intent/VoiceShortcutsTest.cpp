// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisLib/intent/VoiceShortcuts.h>

#include <tests/QuorvantisLib/StandardStreamLines.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace VoiceShortcutsTest {

// A home folder of its own with the shortcut file's folder under it.
struct ShortcutHome {
    // Both paths are worked out from `home` and nothing is created here, so a test that skips
    // write() starts without the folder, as the first-add test needs.
    QString folder() const { return home.filePath(u".tavro/quorvantis"_s); }
    QString file() const { return folder() + u"/voice-shortcuts.json"_s; }

    // Makes the folder first, because QFile does not create missing parents, and then replaces
    // whatever the file held. ASSERT_TRUE needs a void return type and leaves just this helper, so
    // a calling test carries on after a failed open. The bytes are flushed when `out` is
    // destroyed, before the caller goes on.
    void write(const QByteArray &bytes) const
    {
        QDir().mkpath(folder());
        QFile out(file());
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }
    // A file that cannot be opened gives an empty array, the same result as an empty file, so
    // callers compare with bytes they know are not empty or check the parsed element count.
    QByteArray read() const
    {
        QFile in(file());
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }
    // Returns bare file names, so callers prepend folder() to open one. The pattern needs the
    // ".unreadable-" part and therefore does not pick up the shortcut file itself.
    QStringList keptCopies() const
    {
        return QDir(folder()).entryList({ u"voice-shortcuts.json.unreadable-*"_s }, QDir::Files);
    }

    // Deletes the folder and its content when the struct goes out of scope, which keeps tests and
    // table rows apart. Removal needs write permission on the subfolder, so a test that takes it
    // away has to give it back.
    QTemporaryDir home;
};

// Gives the permission bits together with setuid, setgid and sticky, but without the file type. A
// failed stat gives 0, so a missing path fails a comparison with 0600 or 0700 instead of passing
// unnoticed.
mode_t shortcutFileMode(const QString &path)
{
    // The `struct` keyword is required, because the function stat() hides the type of the same
    // name.
    struct stat status { };
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? (status.st_mode & 07777) : 0;
}

// Letter case, extra spacing and punctuation at word ends drop out of the comparison: "  Hello,
// World! " answers to "hello world". The number and order of words, apostrophes inside a word and
// symbols such as $ still count.
TEST(VoiceShortcuts, AShortcutMatchesTheWholeTranscriptWordForWord)
{
    struct Case {
        const char *name;
        QString trigger;
        QString transcript;
        bool matches;
    };
    // In the last row the trigger holds é as one code point and the transcript holds e followed by
    // U+0301, so the strings differ code point by code point and match only when canonical
    // equivalence is respected. The two "..." rows keep a trigger with no words left from matching
    // a transcript with no words left.
    const Case cases[] = {
        { "a final full stop", u"Send my address"_s, u"send my address."_s, true },
        { "spacing and punctuation at word ends", u"hello world"_s, u"  Hello,   World! "_s, true },
        { "a longer transcript", u"hello world"_s, u"hello world please"_s, false },
        { "another order", u"hello world"_s, u"world hello"_s, false },
        { "an apostrophe inside a word stays", u"don't stop"_s, u"Don't stop!"_s, true },
        { "not the same apostrophe", u"don't stop"_s, u"dont stop"_s, false },
        { "a trigger of punctuation never matches", u"..."_s, u"..."_s, false },
        { "nor an empty transcript", u"..."_s, u""_s, false },
        { "an empty transcript", u"hello"_s, u""_s, false },
        { "a transcript of punctuation", u"hello"_s, u"?!"_s, false },
        { "line breaks between the words", u"good\nmorning\r\nteam"_s, u"Good morning team"_s, true },
        { "symbols are words", u"costs $5"_s, u"costs 5"_s, false },
        { "canonically equal letters", u"caf\u00e9 order"_s, u"Cafe\u0301 order."_s, true },
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        // A new home for each row, because add() saves to disk: with a shared one, the "hello
        // world" trigger of an earlier row would be loaded again and could answer for a later one.
        ShortcutHome home;
        VoiceShortcuts shortcuts(home.home.path());
        shortcuts.add(row.trigger, u"content"_s);
        EXPECT_EQ(shortcuts.match(row.transcript).has_value(), row.matches);
    }
}

// "  sign off  " and "Sign off" are equal for matching, yet both are accepted and stored. List
// order settles which content is returned, so a change that sorts or deduplicates the list would
// alter the answer.
TEST(VoiceShortcuts, TheEarlierOfTwoEqualTriggersAnswersAndSpacesAreStored)
{
    ShortcutHome home;
    VoiceShortcuts shortcuts(home.home.path());
    int changed = 0;
    QObject::connect(&shortcuts, &VoiceShortcuts::changed, [&] { ++changed; });
    shortcuts.add(u"  sign off  "_s, u"Best regards,\nAda"_s);
    shortcuts.add(u"Sign off"_s, u"Cheers"_s);
    EXPECT_EQ(changed, 2);
    // The two spaces at either end survive in the stored trigger; trimming belongs to the
    // comparison in match(), not to add().
    EXPECT_EQ(shortcuts.shortcuts().first().trigger, u"  sign off  "_s);
    EXPECT_EQ(shortcuts.match(u"Sign off."_s), u"Best regards,\nAda"_s);

    // Assigning announces, also an equal list, and does not save.
    const QByteArray saved = home.read();
    shortcuts.setShortcuts(shortcuts.shortcuts());
    EXPECT_EQ(changed, 3);
    shortcuts.setShortcuts({});
    // The list in memory is empty by now while the file still holds both added shortcuts, so a
    // save hidden in setShortcuts() would show up as different bytes.
    EXPECT_EQ(home.read(), saved);
}

TEST(VoiceShortcuts, TheFirstAddMakesAPrivateFolderAndACompactFile)
{
    ShortcutHome home;
    VoiceShortcuts shortcuts(home.home.path());
    EXPECT_TRUE(shortcuts.shortcuts().isEmpty());
    // The constructor and a read of the list have both run at this point, so neither may create
    // the folder.
    EXPECT_FALSE(QFileInfo::exists(home.folder())) << "loading creates nothing";

    shortcuts.add(u"my address"_s, u"1 Main Street"_s);
    // The modes are compared exactly: the owner has full use of the folder and may read and write
    // the file, and group and others get nothing.
    EXPECT_EQ(shortcutFileMode(home.folder()), 0700u);
    EXPECT_EQ(shortcutFileMode(home.file()), 0600u);
    const QByteArray bytes = home.read();
    // JSON escapes a line break inside a string as \n, so a raw newline byte could come only from
    // indentation or a trailing line end.
    EXPECT_FALSE(bytes.contains('\n')) << bytes.constData();
    const QJsonArray elements = QJsonDocument::fromJson(bytes).array();
    ASSERT_EQ(elements.size(), 1);
    const QString id = elements[0][u"id"_s].toString();
    // The id must be in upper case and without braces, whereas QUuid::toString() by default gives
    // lower case with braces.
    EXPECT_TRUE(QRegularExpression(u"^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"_s).match(id).hasMatch())
        << id.toStdString();
    EXPECT_EQ(elements[0][u"trigger"_s].toString(), u"my address"_s);
    EXPECT_EQ(elements[0][u"content"_s].toString(), u"1 Main Street"_s);
    // QUuid compares by value, so this ties the id in the file to the one in memory whatever the
    // letter case.
    EXPECT_EQ(shortcuts.shortcuts().first().id, QUuid::fromString(id));

    // A folder the user already has keeps its mode.
    ShortcutHome shared;
    QDir().mkpath(shared.folder());
    // Owner rwx plus group r-x is 0750. Setting it explicitly keeps the starting mode independent
    // of the process umask, and it differs from the 0700 of a folder that add() makes itself.
    QFile::setPermissions(shared.folder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                               | QFile::ExeGroup);
    VoiceShortcuts(shared.home.path()).add(u"a"_s, u"b"_s);
    EXPECT_EQ(shortcutFileMode(shared.folder()), 0750u);
}

// The input mixes upper and lower case ids, changes the key order and carries an unknown key in
// its first element; all four elements must still load.
TEST(VoiceShortcuts, ReadsTheFileOnceInEitherLetterCaseAndDeletesPositionsInOneWrite)
{
    ShortcutHome home;
    home.write(R"([{"content":"A","trigger":"one","id":"0f8fad5b-d9cb-469f-a165-70867728950e","extra":1},)"
               R"({"id":"7C9E6679-7425-40DE-944B-E07FC1F90AE7","trigger":"two","content":"B"},)"
               R"({"id":"9a1b2c3d-0000-4000-8000-000000000003","trigger":"three","content":"C"},)"
               R"({"id":"9a1b2c3d-0000-4000-8000-000000000004","trigger":"four","content":"D"}])");
    VoiceShortcuts shortcuts(home.home.path());
    ASSERT_EQ(shortcuts.shortcuts().size(), 4);
    EXPECT_EQ(shortcuts.shortcuts()[0].id, QUuid::fromString(u"0f8fad5b-d9cb-469f-a165-70867728950e"_s));
    EXPECT_EQ(shortcuts.match(u"Two"_s), u"B"_s);

    // Another process's edit is not read back, and the next save overwrites it.
    home.write("[]");
    int changed = 0;
    QObject::connect(&shortcuts, &VoiceShortcuts::changed, [&] { ++changed; });
    // Both positions refer to the list as it stood before the call, so "one" and "three" go. If
    // position 2 were applied after position 0 had been removed, "four" would go and "three" would
    // stay.
    shortcuts.deleteAt({ 0, 2 });
    // Two deletions raise the signal once, so a listener does not see the list half changed.
    EXPECT_EQ(changed, 1);
    QStringList triggers;
    for (const VoiceShortcut &shortcut : shortcuts.shortcuts())
        triggers.append(shortcut.trigger);
    EXPECT_EQ(triggers, (QStringList { u"two"_s, u"four"_s }));
    const QJsonArray written = QJsonDocument::fromJson(home.read()).array();
    ASSERT_EQ(written.size(), 2);
    EXPECT_EQ(written[0][u"id"_s].toString(), u"7C9E6679-7425-40DE-944B-E07FC1F90AE7"_s);
    // This id was read in lower case and comes back in upper case, so saving rewrites ids in one
    // form.
    EXPECT_EQ(written[1][u"id"_s].toString(), u"9A1B2C3D-0000-4000-8000-000000000004"_s);
    // QJsonObject::keys() returns sorted names, so the expected list is alphabetical and says
    // nothing about the order in the file.
    EXPECT_EQ(written[0].toObject().keys(), (QStringList { u"content"_s, u"id"_s, u"trigger"_s }));
}

// Follows a rejected file through loading, the first save and a second save: the load reports it
// and leaves the folder alone, the first save sets the old bytes aside, and the second adds no
// further copy.
TEST(VoiceShortcuts, AnUnreadableFileLoadsNothingAndIsKeptBeforeItIsReplaced)
{
    const struct {
        const char *name;
        QByteArray bytes;
        // A prefix of the message, which lets the "not JSON" row stop where the parser's own
        // wording begins. Elements are counted from 1 in these texts, so the first one is "Voice
        // shortcut 1".
        const char *reason;
    } cases[] = {
        { "an element without content", R"([{"id":"0f8fad5b-d9cb-469f-a165-70867728950e","trigger":"one"}])",
          "Voice shortcut 1 has no text \"content\"." },
        { "an id that is not a UUID", R"([{"id":"x","trigger":"one","content":"A"}])",
          "Voice shortcut 1 has an \"id\" that is not a UUID." },
        { "not a list", R"({"id":"x"})", "The file is not a list of voice shortcuts." },
        { "not JSON", "[{", "The file is not JSON: " },
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        ShortcutHome home;
        home.write(row.bytes);
        // Set up before the shortcuts are constructed, so that the line printed while loading is
        // among those taken.
        StandardOutputLines output;
        VoiceShortcuts shortcuts(home.home.path());
        EXPECT_TRUE(shortcuts.shortcuts().isEmpty());
        const std::vector<std::string> lines = output.takeLines();
        ASSERT_EQ(lines.size(), 1u);
        // rfind() with position 0 can match only at the start, which makes this a starts-with
        // check.
        EXPECT_EQ(lines[0].rfind(std::string("Failed to load voice shortcuts: ") + row.reason, 0), 0u) << lines[0];
        EXPECT_TRUE(home.keptCopies().isEmpty()) << "kept only when something replaces it";

        shortcuts.add(u"hello"_s, u"Hello there"_s);
        const QStringList kept = home.keptCopies();
        ASSERT_EQ(kept.size(), 1);
        // The line was taken before add() ran, so the name of the copy is settled while loading
        // and the later save has to use that same name.
        EXPECT_NE(lines[0].find(kept[0].toStdString()), std::string::npos) << "the load line names the copy";
        QFile copy(home.folder() + u'/' + kept[0]);
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        // The copy must equal the rejected input byte for byte, so it cannot be a re-serialised
        // form.
        EXPECT_EQ(copy.readAll(), row.bytes);
        EXPECT_EQ(shortcutFileMode(copy.fileName()), 0600u);
        EXPECT_EQ(QJsonDocument::fromJson(home.read()).array().size(), 1);

        // Once replaced, later saves keep nothing more.
        shortcuts.add(u"bye"_s, u"Goodbye"_s);
        EXPECT_EQ(home.keptCopies().size(), 1);
    }
}

// The change has to outlive the failed write: the list keeps the new shortcut, the old file stays
// whole and one line reports the failure.
TEST(VoiceShortcuts, AFailedSaveSaysSoAndKeepsTheChangeInMemory)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "the superuser writes into any folder; the unprivileged pass covers this";
    ShortcutHome home;
    home.write("[]");
    VoiceShortcuts shortcuts(home.home.path());
    // Mode 0500 lets the owner list and enter the folder but not add or rename entries. Writing
    // into the existing file in place would still be allowed, so the expected failure depends on
    // the save needing a new entry in the folder.
    QFile::setPermissions(home.folder(), QFile::ReadOwner | QFile::ExeOwner);
    StandardOutputLines output;
    shortcuts.add(u"hello"_s, u"Hello there"_s);
    // Restored ahead of the assertions, because ASSERT_EQ may leave the test early and the
    // temporary folder could then not be emptied.
    QFile::setPermissions(home.folder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const std::vector<std::string> lines = output.takeLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("Failed to save voice shortcuts: Could not ", 0), 0u) << lines[0];
    EXPECT_EQ(shortcuts.shortcuts().size(), 1);
    EXPECT_EQ(home.read(), "[]");
}

} // namespace VoiceShortcutsTest
