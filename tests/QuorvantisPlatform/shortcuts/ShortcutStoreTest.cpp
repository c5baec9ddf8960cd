// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisPlatform/shortcuts/ShortcutStore.h>

#include <tests/support/FileModes.h>
#include <tests/support/TemporaryHome.h>

#include <QFile>

#include <gtest/gtest.h>

namespace ShortcutStoreTest {
// 0xffc2 is 65474 in decimal, the keysym written out in the JSON texts below, so those entries
// name this same key.
constexpr KeyCombination kShortcutStoreF5{0xffc2, 0};
constexpr KeyCombination kShortcutStoreControlAltK{0x6b, KeyCombination::control | KeyCombination::alt};

// A file that cannot be opened and an empty file both give an empty array, so comparing the result
// with contents that are not empty fails in both cases.
QByteArray shortcutStoreBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failed assertion returns from this helper and not from the test that called it. The file is
// closed, and so flushed, on return, before a store reads it.
void writeShortcutStoreBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}
}

using namespace ShortcutStoreTest;

TEST(ShortcutStore, CombinationsAreKeptPerNameInAPrivateFile)
{
    // Under this umask a file created with mode 0666 would end up as 0644, so the 0600 expected
    // below has to come from the store and not from a strict umask of the machine.
    ScopedUmask umask(022);
    TemporaryHome home;
    const QString path = home.filePath(QStringLiteral("state/shortcuts.json"));
    ShortcutStore store(path);
    EXPECT_EQ(store.combination(QStringLiteral("toggle")), std::nullopt) << "no file holds none";

    ASSERT_TRUE(store.setCombination(QStringLiteral("toggle"), kShortcutStoreF5));
    ASSERT_TRUE(store.setCombination(QStringLiteral("other"), kShortcutStoreControlAltK));
    EXPECT_EQ(fileMode(path), 0600);
    // A new store on the same path has to read the file, so this shows what was saved and not what
    // the first store remembers.
    EXPECT_EQ(ShortcutStore(path).combination(QStringLiteral("toggle")), kShortcutStoreF5);
    EXPECT_EQ(ShortcutStore(path).combination(QStringLiteral("other")), kShortcutStoreControlAltK);

    ASSERT_TRUE(store.setCombination(QStringLiteral("toggle"), std::nullopt));
    EXPECT_EQ(store.combination(QStringLiteral("toggle")), std::nullopt) << "cleared is absent";
    EXPECT_EQ(store.combinations().keys(), QStringList{QStringLiteral("other")});
}

TEST(ShortcutStore, AnUnreadableFileHoldsNoneAndIsLeftAsItIsUntilTheNextChange)
{
    // After the text that is not JSON, each entry has one thing wrong: no modifiers, a modifiers
    // value that is not accepted, a zero or negative keysym, or a string where an object belongs.
    const QByteArray cases[] = {
        "not json",
        R"({"toggle": {"keysym": 65474}})",
        R"({"toggle": {"keysym": 65474, "modifiers": 16}})",
        R"({"toggle": {"keysym": 0, "modifiers": 0}})",
        R"({"toggle": {"keysym": -1, "modifiers": 0}})",
        R"({"toggle": "F5"})",
    };
    for (const QByteArray &contents : cases) {
        SCOPED_TRACE(contents.toStdString());
        TemporaryHome home;
        const QString path = home.filePath(QStringLiteral("shortcuts.json"));
        writeShortcutStoreBytes(path, contents);
        ShortcutStore store(path);
        EXPECT_TRUE(store.combinations().isEmpty());
        EXPECT_EQ(shortcutStoreBytes(path), contents);

        // The first change replaces the unusable contents, so just the new name is listed
        // afterwards.
        ASSERT_TRUE(store.setCombination(QStringLiteral("other"), kShortcutStoreF5));
        EXPECT_EQ(store.combinations().keys(), QStringList{QStringLiteral("other")});
    }
}

TEST(ShortcutStore, ALinkInThePlaceOfTheFileIsNeitherFollowedNorWrittenThrough)
{
    TemporaryHome home;
    const QString target = home.filePath(QStringLiteral("elsewhere.json"));
    // The target holds a valid entry for the name asked for, so finding none shows that the link
    // was not followed.
    writeShortcutStoreBytes(target, R"({"toggle": {"keysym": 65474, "modifiers": 0}})");
    const QString path = home.filePath(QStringLiteral("shortcuts.json"));
    ASSERT_TRUE(QFile::link(target, path));
    ShortcutStore store(path);
    EXPECT_EQ(store.combination(QStringLiteral("toggle")), std::nullopt);
}
