// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisLocalIntegration/runtime/LocalRecognitionFile.h>

#include <tests/QuorvantisLocalIntegration/RunOutcome.h>
#include <tests/QuorvantisLocalIntegration/runtime/RuntimeFiles.h>
#include <tests/support/TemporaryHome.h>

#include <QCryptographicHash>

#include <gtest/gtest.h>

namespace {

using namespace run_outcome;
using namespace runtime_files;

// Checks how a runtime file is opened, read and fingerprinted, and which files are turned away.
// The tests create real files in a temporary home, pass them to withFile(), read() or
// fingerprint(), and reduce the result to an Outcome, so refusals of different origin compare
// equal to this one value. Several tests then change the file, either between two calls or from
// inside a callback, to show that a change is noticed both afterwards and while the file is in
// use.
const Outcome kRefused = failure(Case::audio);

struct FileReadStopped : std::exception {};

class LocalRecognitionFileTest : public testing::Test {
protected:
    QUrl url(const QString &relative) const { return QUrl::fromLocalFile(home.filePath(relative)); }

    // The body does nothing, so the outcome reflects only the checks that withFile() makes around
    // it.
    Outcome opened(const QString &path, qint64 maximumBytes, bool rejectSymlinkAncestors)
    {
        return outcomeOf([&] { LocalRecognitionFile::withFile(QUrl::fromLocalFile(path), maximumBytes, rejectSymlinkAncestors,
                                                           [](int, const LocalRecognitionFile::Metadata &) {});
        });
    }

    TemporaryHome home;
};

TEST_F(LocalRecognitionFileTest, AFingerprintIsTheFilesMetadataAndDigest)
{
    // Five bytes more than three chunks, so the hashing must also take in a last chunk that is not
    // full. The digest is compared with one made in a single pass.
    const QByteArray contents(3 * LocalRecognitionFile::kChunkBytes + 5, 'm');
    write(home.filePath(QStringLiteral("model.bin")), contents);
    const LocalRecognitionFile file = LocalRecognitionFile::fingerprint(url(QStringLiteral("model.bin")), {});
    EXPECT_EQ(file.url, url(QStringLiteral("model.bin")));
    EXPECT_EQ(file.sha256, QCryptographicHash::hash(contents, QCryptographicHash::Sha256));
    EXPECT_EQ(file.metadata.bytes, contents.size());
    // The cap equals the size of the file, which is still allowed.
    EXPECT_EQ(LocalRecognitionFile::read(url(QStringLiteral("model.bin")), contents.size()), contents);
    EXPECT_TRUE(file.unchanged());
}

TEST_F(LocalRecognitionFileTest, ThePathCheckSeesANewInodeOrModificationButNotAReading)
{
    const QString path = home.filePath(QStringLiteral("model.bin"));
    write(path, "model");
    const LocalRecognitionFile file = LocalRecognitionFile::fingerprint(QUrl::fromLocalFile(path), {});
    // Really reads the file, so that the check below would fail if a mere reading counted as a
    // change.
    EXPECT_EQ(readAll(path), "model");
    EXPECT_TRUE(file.unchanged());
    // Moves only the modification time; the contents and the inode stay.
    touchModified(path);
    EXPECT_FALSE(file.unchanged());

    // A new baseline is needed because the first one is already outdated by the new time and could
    // not show the effect of the replacement.
    const LocalRecognitionFile touched = LocalRecognitionFile::fingerprint(QUrl::fromLocalFile(path), {});
    replaceWithCopy(path);
    EXPECT_FALSE(touched.unchanged());
    // Address and digest are equal for a copy, so the two fingerprints can differ only in their
    // metadata.
    EXPECT_NE(LocalRecognitionFile::fingerprint(QUrl::fromLocalFile(path), {}), touched);
}

TEST_F(LocalRecognitionFileTest, SizesOutsideTheCapAreRefused)
{
    write(home.filePath(QStringLiteral("empty")), {});
    write(home.filePath(QStringLiteral("sixteen")), QByteArray(16, 'x'));
    // Sparse files reach the limit without filling the disk.
    writeSparse(home.filePath(QStringLiteral("cap")), LocalRecognitionFile::kMaximumBytes);
    writeSparse(home.filePath(QStringLiteral("over")), LocalRecognitionFile::kMaximumBytes + 1);
    const auto read = [&](const QString &name, qint64 cap) {
        return outcomeOf([&] { LocalRecognitionFile::read(url(name), cap); });
    };
    // An empty file is refused although it is below the cap. The cap itself is inclusive: sixteen
    // bytes pass with 16 and fail with 15.
    EXPECT_EQ(read(QStringLiteral("empty"), 16), kRefused);
    EXPECT_EQ(read(QStringLiteral("sixteen"), 16), kSuccess);
    EXPECT_EQ(read(QStringLiteral("sixteen"), 15), kRefused);
    EXPECT_EQ(read(QStringLiteral("missing"), 16), kRefused);
    // Opened with an empty body instead of fingerprinted, which spares hashing a file of the
    // largest size.
    EXPECT_EQ(opened(home.filePath(QStringLiteral("cap")), LocalRecognitionFile::kMaximumBytes, false), kSuccess);
    EXPECT_EQ(outcomeOf([&] { LocalRecognitionFile::fingerprint(url(QStringLiteral("over")), {}); }), kRefused);
}

TEST_F(LocalRecognitionFileTest, LinksAndOddPathsAreRefused)
{
    write(home.filePath(QStringLiteral("model.bin")), "model");
    ASSERT_TRUE(QFile::link(home.filePath(QStringLiteral("model.bin")), home.filePath(QStringLiteral("linked.bin"))));
    // The link leads to the home itself, so the path through it reaches the same model.bin, and
    // only the way there differs.
    ASSERT_TRUE(QFile::link(home.path(), home.filePath(QStringLiteral("folder"))));
    // Resolves links in the home's own path, which would otherwise make the strict rows fail for a
    // reason that is not theirs.
    const QString real = QDir(home.path()).canonicalPath();
    // Folders enough for a file path of 128 components, and one more for 129.
    const QString deep = real + QStringLiteral("/a").repeated(127 - int(real.count(QLatin1Char('/'))));
    // With a home such as /tmp/x, which has two components, 125 folders are added to make 127. The
    // file m is then component 128, or 129 when it lies one folder deeper.
    ASSERT_TRUE(QDir().mkpath(deep + QStringLiteral("/a")));
    write(deep + QStringLiteral("/m"), "model");
    write(deep + QStringLiteral("/a/m"), "model");
    QString longName = real + QLatin1Char('/');
    // Fills the path up to 1,023 characters: a home of 20 characters and the slash leave 1,002
    // letters.
    longName += QString(1023 - longName.size(), QLatin1Char('n'));

    struct Row {
        const char *name;
        QString path;
        bool rejectSymlinkAncestors;
        Outcome outcome;
    };
    // The flag governs the folders alone: a link as the file itself is refused even without it.
    // Without the flag, a linked folder and a path of 129 components are both accepted.
    const std::vector<Row> rows = {
        {"plain", real + QStringLiteral("/model.bin"), true, kSuccess},
        {"link as the file", real + QStringLiteral("/linked.bin"), false, kRefused},
        {"linked folder followed", real + QStringLiteral("/folder/model.bin"), false, kSuccess},
        {"linked folder", real + QStringLiteral("/folder/model.bin"), true, kRefused},
        {"dot", real + QStringLiteral("/./model.bin"), true, kRefused},
        {"dot dot", real + QStringLiteral("/folder/../model.bin"), true, kRefused},
        {"1,023 bytes, missing", longName, true, kRefused},
        {"1,024 bytes", longName + QLatin1Char('n'), true, kRefused},
        {"128 components", deep + QStringLiteral("/m"), true, kSuccess},
        {"129 components", deep + QStringLiteral("/a/m"), true, kRefused},
        {"129 components followed", deep + QStringLiteral("/a/m"), false, kSuccess},
        {"relative", QStringLiteral("model.bin"), true, kRefused},
    };
    // The cap of 64 bytes is far above the five bytes of each file, so size never decides a row.
    for (const Row &row : rows)
        EXPECT_EQ(opened(row.path, 64, row.rejectSymlinkAncestors), row.outcome) << row.name;
}

TEST_F(LocalRecognitionFileTest, AFileThatChangesWhileItIsHashedIsRefused)
{
    const QString path = home.filePath(QStringLiteral("model.bin"));
    write(path, QByteArray(2 * LocalRecognitionFile::kChunkBytes, 'm'));
    int calls = 0;
    // Grows the file by five bytes once the hashing has begun, so the state at the end no longer
    // fits the state at the start.
    const auto appendOnFirstCall = [&] {
        if (++calls == 1)
            append(path, "grown");
    };
    EXPECT_EQ(outcomeOf([&] { LocalRecognitionFile::fingerprint(QUrl::fromLocalFile(path), appendOnFirstCall); }), kRefused);

    calls = 0;
    const auto stopOnSecondChunk = [&] {
        if (++calls == 2)
            throw FileReadStopped();
    };
    // The exception of the check comes out unchanged instead of becoming a refusal. The file now
    // has two chunks and five bytes, so a count of two shows that the hashing stopped before the
    // rest.
    EXPECT_THROW(LocalRecognitionFile::fingerprint(QUrl::fromLocalFile(path), stopOnSecondChunk), FileReadStopped);
    EXPECT_EQ(calls, 2);

    int bodies = 0;
    // Swaps the file while withFile() still has the old one open, so the path leads to another
    // inode when the body returns.
    const auto replacedByTheBody = [&](int, const LocalRecognitionFile::Metadata &) {
        ++bodies;
        replaceWithCopy(path);
    };
    EXPECT_EQ(outcomeOf([&] { LocalRecognitionFile::withFile(QUrl::fromLocalFile(path), 1 << 20, false, replacedByTheBody); }),
              kRefused);
    // The body did run, so the refusal was made after it and not when the file was opened.
    EXPECT_EQ(bodies, 1);
}

} // namespace
