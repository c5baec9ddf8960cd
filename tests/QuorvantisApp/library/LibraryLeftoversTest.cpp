// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisApp/library/LibraryLeftovers.h>

#include <tests/support/TemporaryHome.h>

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <optional>

using namespace Qt::StringLiterals;

namespace LibraryLeftoversTest {

// Only the Library file's own temporary files inside a Library folder go; whatever else a folder of
// the state holds, a link or a folder named like one of them included, stays as it was.
TEST(LibraryLeftovers, RemovesOnlyTheLibraryFilesTemporaryFilesInLibraryFolders)
{
    TemporaryHome state;
    // The slash at the end lets the cases append a file name directly.
    const QString local = u"Local Library/"_s;
    // The folder name has 64 hexadecimal digits, the length of a SHA-256 digest written as text.
    const QString hosted = u"Hosted Libraries/0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0/"_s;
    const QString outside = state.filePath(u"outside.json"_s);
    // Creates an empty file along with its parent folders. A failed ASSERT leaves only this
    // lambda, not the test.
    const auto plant = [&](const QString &relative) {
        const QString path = state.filePath(relative);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    };
    ASSERT_TRUE(QDir().mkpath(state.filePath(hosted)));
    plant(u"outside.json"_s);

    // A leftover's name ends in exactly 16 hexadecimal digits: the name ending in g has a wrong
    // digit, and the one ending in f0 has 17. The last two names are well formed but lie in the
    // state folder itself and directly in Hosted Libraries, neither of which is a Library folder.
    const struct {
        QString relative;
        bool removed;
    } cases[] = {
        {local + u"library.json.tmp-0123456789abcdef"_s, true},
        {hosted + u"library.json.tmp-fedcba9876543210"_s, true},
        {local + u"library.json"_s, false},
        {local + u"audio.wav.tmp-0123456789abcdef"_s, false},
        {local + u"library.json.tmp-0123456789abcdeg"_s, false},
        {local + u"library.json.tmp-0123456789abcdef0"_s, false},
        {u"library.json.tmp-0123456789abcdef"_s, false},
        {u"Hosted Libraries/library.json.tmp-0123456789abcdef"_s, false},
    };
    for (const auto &planted : cases)
        plant(planted.relative);
    // Sixteen times a is a valid ending, so being a link is all that spares this entry; the folder
    // below tests the same for directories.
    const QString link = state.filePath(local + u"library.json.tmp-aaaaaaaaaaaaaaaa"_s);
    ASSERT_TRUE(QFile::link(outside, link));
    const QString folder = state.filePath(local + u"library.json.tmp-bbbbbbbbbbbbbbbb"_s);
    ASSERT_TRUE(QDir().mkpath(folder));

    removeLibraryLeftovers(state.path());

    for (const auto &planted : cases)
        EXPECT_EQ(QFileInfo::exists(state.filePath(planted.relative)), !planted.removed) << planted.relative.toStdString();
    // isSymLink looks at the link itself, whereas exists would follow it; the next check shows
    // that the target was not deleted through it.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(outside));
    EXPECT_TRUE(QFileInfo(folder).isDir());
}

// A recording's WAV whose writer was killed before the rename holds the recording's audio: it takes
// the recording's name when that is free, and goes only when the recording was saved under it.
TEST(LibraryLeftovers, ARecordingsUnrenamedWavIsKeptUnlessTheRecordingWasSaved)
{
    TemporaryHome state;
    const QString audio = state.filePath(u"Local Library/core-home/.tavro/quorvantis/audio/"_s);
    ASSERT_TRUE(QDir().mkpath(audio));
    // The file is closed when the lambda returns, so its content is on disk before the cleanup
    // runs.
    const auto plant = [&](const QString &name, const QByteArray &content) {
        QFile file(audio + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    };
    // A file that cannot be opened gives nullopt, which keeps a missing file apart from an empty
    // one.
    const auto content = [&](const QString &name) {
        QFile file(audio + name);
        return file.open(QIODevice::ReadOnly) ? std::optional(file.readAll()) : std::nullopt;
    };
    // The first recording has just a temporary file, the second has both a finished file and a
    // temporary one.
    const QString unsaved = u"recording-20261218-013000-000.wav"_s;
    const QString saved = u"recording-20261218-013100-000.wav"_s;
    plant(unsaved + u".tmp-0123456789abcdef"_s, "only copy");
    plant(saved, "saved");
    plant(saved + u".tmp-fedcba9876543210"_s, "second copy");
    // The ending fits, but the name before it is not a recording's, so this file must stay under
    // its temporary name.
    plant(u"notes.wav.tmp-0123456789abcdef"_s, "not a recording");

    removeLibraryLeftovers(state.path());

    EXPECT_EQ(content(unsaved), QByteArray("only copy"));
    EXPECT_EQ(content(saved), QByteArray("saved"));
    // The full listing also proves that both recordings' temporary names are gone: one was
    // renamed, the other deleted.
    EXPECT_EQ(QDir(audio).entryList(QDir::Files, QDir::Name),
              QStringList({u"notes.wav.tmp-0123456789abcdef"_s, unsaved, saved}));
}

TEST(LibraryLeftovers, AStateFolderWithoutLibrariesIsLeftAlone)
{
    TemporaryHome state;
    removeLibraryLeftovers(state.path());
    // A state folder that does not exist must be accepted and not be created by the cleanup.
    removeLibraryLeftovers(state.filePath(u"missing"_s));
    EXPECT_TRUE(QDir(state.path()).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(state.filePath(u"missing"_s)));
}

}
