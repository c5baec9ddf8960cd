// SPDX-License-Identifier: GPL-3.0-or-later
// The audio upload queue's file: what a read accepts, and the form and modes a write leaves.
#include "CloudWAVFiles.h"

#include <QuorvantisCloudIntegration/audio/HostedAudioOutbox.h>
#include <QuorvantisFoundation/FileError.h>
#include <QuorvantisFoundation/Json.h>
#include <QuorvantisFoundation/SecureFiles.h>
#include <QuorvantisProduct/model/ProductError.h>

#include <tests/support/FileModes.h>
#include <tests/support/TemporaryHome.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>

#include <sys/stat.h>

namespace hosted_audio_outbox_test {

// Checks reading and writing of the queue file directly, on real files in a temporary home and
// with no coordinator involved. A read takes a missing file as an empty queue, and otherwise wants
// a regular file within the size limit holding a JSON array of jobs; each kind of refusal has its
// own error type. A write creates the folders it lacks, leaves a compact private file, and must
// read back as the same jobs.
const QByteArray kOneJob = R"([{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","source":"file:///tmp/a.wav","extra":1}])";

// One job padded with white space to exactly `size` bytes.
QByteArray paddedQueue(qint64 size)
{
    QByteArray document = kOneJob;
    // The spaces go right after the opening bracket, where JSON allows them, so the size changes
    // and the parsed job does not. `size` must be at least the length of the unpadded document.
    document.insert(1, QByteArray(size - document.size(), ' '));
    return document;
}

class HostedAudioOutboxTest : public ::testing::Test {
protected:
    TemporaryHome home;
    QString path = home.filePath(QStringLiteral("library/audio-outbox.json"));
    // Run for its effect on disk. Members are initialised in the order they are declared, so home
    // has to stay above path and this one.
    bool folderMade = QDir().mkpath(home.filePath(QStringLiteral("library")));
};

TEST_F(HostedAudioOutboxTest, AMissingFileIsAnEmptyQueueAndReadingCreatesNothing)
{
    EXPECT_TRUE(HostedAudioOutbox::read(path).isEmpty());
    EXPECT_EQ(fileMode(path), -1);
}

TEST_F(HostedAudioOutboxTest, ReadsAListOfJobsInOrderUpToOneMebibyte)
{
    // The two jobs name their keys in opposite order, and the %20 has to decode to a space.
    // Neither identifier is a UUID: the read does not check that.
    writeBytes(path, R"([{"source":"file:///tmp/b%20c.wav","id":"b"},{"id":"A","source":"file:///tmp/a.wav"}])");
    const QList<HostedAudioJob> expected{{QStringLiteral("b"), QUrl::fromLocalFile(QStringLiteral("/tmp/b c.wav"))},
                                         {QStringLiteral("A"), QUrl::fromLocalFile(QStringLiteral("/tmp/a.wav"))}};
    EXPECT_EQ(HostedAudioOutbox::read(path), expected);

    writeBytes(path, paddedQueue(HostedAudioOutbox::kMaximumFileBytes));
    // Pins the limit itself to 1024 * 1024 bytes, so a change of the constant fails here.
    ASSERT_EQ(QFileInfo(path).size(), 1'048'576);
    // A file of exactly the limit is still read. The job also carries an unknown key, which the
    // read passes over.
    EXPECT_EQ(HostedAudioOutbox::read(path).size(), 1);
}

TEST_F(HostedAudioOutboxTest, RefusesWhatIsNotAQueueFileAndLeavesItAsItIs)
{
    // The target holds a valid queue, so the link to it can be refused only for being a link and
    // not for its content.
    const QString target = home.filePath(QStringLiteral("library/elsewhere.json"));
    writeBytes(target, kOneJob);
    enum class Refusal { limit, file, json };
    struct Row {
        const char *name;
        std::function<void()> plant;
        Refusal refusal;
    };
    // Returns a function, so the bytes are written when the row's turn comes, after the path has
    // been cleared. The bytes are captured by value because the arguments are temporaries.
    const auto document = [this](const QByteArray &bytes) { return [this, bytes] { writeBytes(path, bytes); }; };
    const Row rows[] = {
        {"one byte above the limit", document(paddedQueue(HostedAudioOutbox::kMaximumFileBytes + 1)), Refusal::limit},
        {"a symbolic link", [&] { ASSERT_TRUE(QFile::link(target, path)); }, Refusal::file},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); }, Refusal::file},
        {"a folder", [&] { ASSERT_TRUE(QDir().mkdir(path)); }, Refusal::file},
        {"an object", document("{}"), Refusal::json},
        {"a list of texts", document(R"(["a"])"), Refusal::json},
        {"a job without a source", document(R"([{"id":"a"}])"), Refusal::json},
        {"a job without an id", document(R"([{"source":"file:///a"}])"), Refusal::json},
        {"a source that is not an address", document(R"([{"id":"a","source":"file://a b/%zz"}])"), Refusal::json},
        {"not JSON", document("[{"), Refusal::json},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // This removes a file, link or FIFO left by the row before, and rmdir the empty folder;
        // each fails harmlessly on the other kind. Without both, the next row could not plant its
        // own.
        QFile::remove(path);
        QDir().rmdir(path);
        row.plant();
        struct stat before{};
        // lstat looks at the link itself and not at its target, so the comparison afterwards
        // covers the planted entry.
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &before), 0);
        const bool regular = S_ISREG(before.st_mode);
        // Only a regular file is read here: opening a FIFO with no writer would block the test.
        // Twice the limit is enough to take in the oversized row whole.
        const QByteArray bytes = regular ? readCapped(path, 2 * HostedAudioOutbox::kMaximumFileBytes) : QByteArray();
        try {
            HostedAudioOutbox::read(path);
            ADD_FAILURE() << "read";
        } catch (const ProductError &error) {
            EXPECT_EQ(row.refusal, Refusal::limit);
            EXPECT_EQ(error.description(), QStringLiteral("The audio upload queue exceeds this app's limit."));
        } catch (const FileError &) {
            EXPECT_EQ(row.refusal, Refusal::file);
        } catch (const JsonError &) {
            EXPECT_EQ(row.refusal, Refusal::json);
        }
        struct stat after{};
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &after), 0);
        // The same inode shows the file was not replaced, and the same modification time that it
        // was not rewritten in place.
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        if (regular) {
            EXPECT_EQ(readCapped(path, 2 * HostedAudioOutbox::kMaximumFileBytes), bytes);
        }
    }
    // The link's target was not changed through the link either.
    EXPECT_EQ(readCapped(target, 1000), kOneJob);
}

TEST_F(HostedAudioOutboxTest, WritesACompactPrivateListThatReadsBack)
{
    const ScopedUmask umask(022);
    // Neither "new" nor "new/library" exists yet, so the write has to make both, and both must
    // come out as 0700 despite the umask.
    const QString fresh = home.filePath(QStringLiteral("new/library/audio-outbox.json"));
    const QList<HostedAudioJob> jobs{{QStringLiteral("a"), QUrl::fromLocalFile(QStringLiteral("/tmp/a b.wav"))}};
    HostedAudioOutbox::write(fresh, jobs);
    EXPECT_EQ(readCapped(fresh, 1000), R"([{"id":"a","source":"file:///tmp/a%20b.wav"}])");
    EXPECT_EQ(fileMode(fresh), 0600);
    EXPECT_EQ(fileMode(home.filePath(QStringLiteral("new/library"))), 0700);
    EXPECT_EQ(fileMode(home.filePath(QStringLiteral("new"))), 0700);
    EXPECT_EQ(HostedAudioOutbox::read(fresh), jobs);

    // An existing folder keeps the mode the user gave it; an empty queue is an empty list.
    ASSERT_EQ(::chmod(QFile::encodeName(home.filePath(QStringLiteral("library"))).constData(), 0750), 0);
    // The 0750 set above differs from the 0700 given to new folders, so a write that reset the
    // mode would show.
    HostedAudioOutbox::write(path, {});
    EXPECT_EQ(readCapped(path, 1000), "[]");
    EXPECT_EQ(fileMode(path), 0600);
    EXPECT_EQ(fileMode(home.filePath(QStringLiteral("library"))), 0750);
}

} // namespace hosted_audio_outbox_test
