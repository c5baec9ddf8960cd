// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisFoundation/SecureFiles.h>
#include <QuorvantisLocalIntegration/runtime/LocalRecognitionMonitor.h>

#include <tests/QuorvantisLocalIntegration/RunOutcome.h>
#include <tests/QuorvantisLocalIntegration/runtime/RuntimeFiles.h>
#include <tests/support/TemporaryHome.h>

#include <gtest/gtest.h>

namespace {

using namespace run_outcome;
using namespace runtime_files;

// Checks that a monitor notices a change to the files it watches or to the folders leading to
// them, and that it ignores what happens beside them. Each monitor takes its baseline when it is
// constructed, so the tests first prepare the tree, then start watching, and only then make a
// change and ask unchanged(). The answers are also asked for twice, after a change is undone and
// after a close, because a negative one must be final. The last test covers paths that cannot be
// watched at all.
QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

// A recognizer and a model two folders below the test's home, the recognizer's folder one more
// level down.
class LocalRecognitionMonitorTest : public testing::Test {
protected:
    // Also called by hand for each row of the table test, so it must be able to build the tree
    // again after that has been removed, and must work when the tree already exists.
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/runtime/bin")));
        write(executable(), "#!/bin/sh\n");
        write(model(), QByteArray(4096, 'm'));
    }

    QString executable() const { return root + QStringLiteral("/runtime/bin/whisper-cli"); }
    QString model() const { return root + QStringLiteral("/runtime/model.bin"); }

    // Uses the real lookup of the file system type unless a test passes its own. The monitor
    // watches from this call on, so both files must already exist.
    std::unique_ptr<LocalRecognitionMonitor> watch(const FileSystemTypeLookup &fileSystemType = ::fileSystemType)
    {
        return std::make_unique<LocalRecognitionMonitor>(
            QList<QUrl>{QUrl::fromLocalFile(executable()), QUrl::fromLocalFile(model())}, fileSystemType);
    }

    TemporaryHome home;
    // Must stay below the home it is computed from, as members are initialized in the order of
    // their declaration. The path is resolved because a folder that is a link is refused.
    const QString root = QDir(home.path()).canonicalPath() + QStringLiteral("/models");
};

TEST_F(LocalRecognitionMonitorTest, SeesEveryChangeToAWatchedFileOrFolderAndNothingBesideThem)
{
    struct Row {
        const char *name;
        std::function<void()> change;
        bool unchanged;
    };
    // The rows that expect true touch the same folders as the others, which shows that a new,
    // changed or deleted neighbour does not count. A hard link counts although the contents, name
    // and inode of the model stay the same.
    const std::vector<Row> rows = {
        {"nothing", [] {}, true},
        {"reading the model", [&] { EXPECT_FALSE(readAll(model()).isEmpty()); }, true},
        {"a sibling file created", [&] { write(root + QStringLiteral("/runtime/other.bin"), "x"); }, true},
        {"a sibling file chmod-ed",
         [&] {
             // Creating the neighbour happens after the watch has begun, so this row covers both
             // the creation and the change of mode.
             write(root + QStringLiteral("/runtime/other.bin"), "x");
             EXPECT_EQ(::chmod(encoded(root + QStringLiteral("/runtime/other.bin")), 0600), 0);
         },
         true},
        {"a private folder made beside an ancestor", [&] { ensurePrivateDirectory(root + QStringLiteral("/local-runtime/step")); }, true},
        {"a sibling file deleted",
         [&] {
             write(root + QStringLiteral("/runtime/other.bin"), "x");
             EXPECT_TRUE(QFile::remove(root + QStringLiteral("/runtime/other.bin")));
         },
         true},
        {"the model written", [&] { write(model(), QByteArray(4096, 'n')); }, false},
        {"the model appended to", [&] { append(model(), "x"); }, false},
        {"the model truncated", [&] { EXPECT_TRUE(QFile::resize(model(), 10)); }, false},
        {"the model hard-linked", [&] { EXPECT_EQ(::link(encoded(model()), encoded(model() + QStringLiteral(".2"))), 0); }, false},
        {"the model renamed", [&] { EXPECT_TRUE(QFile::rename(model(), model() + QStringLiteral(".old"))); }, false},
        {"the model deleted", [&] { EXPECT_TRUE(QFile::remove(model())); }, false},
        {"the model replaced by a copy", [&] { replaceWithCopy(model()); }, false},
        {"the model chmod-ed", [&] { EXPECT_EQ(::chmod(encoded(model()), 0600), 0); }, false},
        {"the model touched", [&] { touchModified(model()); }, false},
        {"an ancestor renamed",
         [&] { EXPECT_TRUE(QDir().rename(root + QStringLiteral("/runtime/bin"), root + QStringLiteral("/runtime/sbin"))); },
         false},
        {"an ancestor renamed and back",
         [&] {
             EXPECT_TRUE(QDir().rename(root + QStringLiteral("/runtime"), root + QStringLiteral("/moved")));
             // The old paths lead to the same files again before the monitor is asked, yet the
             // answer must be false: a rename counts even when it has been undone.
             EXPECT_TRUE(QDir().rename(root + QStringLiteral("/moved"), root + QStringLiteral("/runtime")));
         },
         false},
        {"an ancestor chmod-ed", [&] { EXPECT_EQ(::chmod(encoded(root), 0750), 0); }, false},
    };
    for (const Row &row : rows) {
        // Builds the tree before the monitor starts; writing the files later would itself count as
        // a change.
        SetUp();
        const std::unique_ptr<LocalRecognitionMonitor> monitor = watch();
        row.change();
        EXPECT_EQ(monitor->unchanged(), row.unchanged) << row.name;
        // Asking must not use up the finding, nor may the first question itself cause a change.
        EXPECT_EQ(monitor->unchanged(), row.unchanged) << row.name << ", asked again";
        // Removes the whole tree, since a row may leave renamed, shortened or extra files behind
        // that would spoil the next one.
        QDir(root).removeRecursively();
    }
}

TEST_F(LocalRecognitionMonitorTest, AChangeOrACloseIsFinal)
{
    const std::unique_ptr<LocalRecognitionMonitor> changed = watch();
    const QByteArray original = readAll(model());
    EXPECT_TRUE(QFile::rename(model(), model() + QStringLiteral(".old")));
    EXPECT_FALSE(changed->unchanged());
    // Brings the very same file back to its name, so a monitor that only looked at the present
    // state might answer true again.
    EXPECT_TRUE(QFile::rename(model() + QStringLiteral(".old"), model()));
    EXPECT_FALSE(changed->unchanged());

    // A new monitor accepts the restored file, so it is the old monitor that stays spent, not the
    // path.
    const std::unique_ptr<LocalRecognitionMonitor> closed = watch();
    EXPECT_TRUE(closed->unchanged());
    closed->close();
    EXPECT_FALSE(closed->unchanged());
}

TEST_F(LocalRecognitionMonitorTest, RefusesWhatItCannotWatch)
{
    // With 130 folders below the root the path is too long in components, although the file exists
    // and could be read.
    const QString deep = root + QStringLiteral("/d").repeated(130);
    ASSERT_TRUE(QDir().mkpath(deep));
    write(deep + QStringLiteral("/model.bin"), "model");
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/runtime"), root + QStringLiteral("/linked")));

    // Constructs a monitor and drops it at once, as only the construction is judged here.
    const auto constructed = [](const QList<QUrl> &files, const FileSystemTypeLookup &fileSystemType = ::fileSystemType) {
        return outcomeOf([&] { LocalRecognitionMonitor monitor(files, fileSystemType); });
    };
    EXPECT_EQ(constructed({QUrl::fromLocalFile(deep + QStringLiteral("/model.bin"))}), failure(Case::audio));
    EXPECT_EQ(constructed({QUrl::fromLocalFile(root + QStringLiteral("/linked/model.bin"))}), failure(Case::audio));
    EXPECT_EQ(constructed({QUrl::fromLocalFile(root + QStringLiteral("/runtime/missing.bin"))}), failure(Case::audio));
    // Has no local path that could be watched.
    EXPECT_EQ(constructed({QUrl(QStringLiteral("https://example.com/model.bin"))}), failure(Case::audio));
    EXPECT_EQ(constructed({QUrl::fromLocalFile(model())}, [](const QString &) { return kNfsFileSystem; }),
              failure(Case::audio));
    // The same file as in the case before, this time with the real lookup. Its success shows that
    // the refusal came from the reported file system and not from the file.
    EXPECT_EQ(constructed({QUrl::fromLocalFile(model())}), kSuccess);
}

} // namespace
