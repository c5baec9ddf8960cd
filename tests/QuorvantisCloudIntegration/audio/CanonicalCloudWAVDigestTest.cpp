// SPDX-License-Identifier: GPL-3.0-or-later
#include "CloudWAVFiles.h"
#include "FileEventCancellation.h"

#include <QuorvantisCloudIntegration/audio/CanonicalCloudWAV.h>

#include <QuorvantisFoundation/FileError.h>

#include <tests/support/TemporaryHome.h>
#include <tests/support/ThrownError.h>
#include <tests/support/Threads.h>

#include <QCryptographicHash>

#include <gtest/gtest.h>

#include <memory>
#include <sys/stat.h>

namespace canonical_cloud_wav_digest_test {

using namespace std::chrono_literals;

// Runs CanonicalCloudWAV::digest over files built in a temporary home and checks what it returns
// or throws. The tests write their files under `home` and hand them over through url(). The
// content need not be a WAV: zeros, a byte pattern and an empty file are hashed like audio.
// Length, file kind and the cancellation token decide whether a digest comes back or an error.
const QString kBeyondTheLimit = QStringLiteral("Audio exceeds the 30 minute playback limit.");

// The SHA-256 of `size` zero bytes, computed apart from the code under test.
QString zerosDigest(qint64 size)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const QByteArray block(1 << 20, '\0');
    // The last round takes just what is left: 86,400,044 bytes are 82 full blocks and 416,812
    // bytes more. `left` then drops below zero, which ends the loop because it is signed.
    for (qint64 left = size; left > 0; left -= block.size())
        hash.addData(QByteArrayView(block).first(qsizetype(std::min<qint64>(left, block.size()))));
    return QString::fromLatin1(hash.result().toHex());
}

class CanonicalCloudWAVDigestTest : public ::testing::Test {
protected:
    QUrl url(const QString &name) const { return QUrl::fromLocalFile(home.filePath(name)); }

    TemporaryHome home;
};

TEST_F(CanonicalCloudWAVDigestTest, CountsAndHashesTheWholeFileUpToTheLargestCanonicalOne)
{
    // A patterned file that ends one byte into a second read block.
    QByteArray patterned(65'537, Qt::Uninitialized);
    // The pattern repeats after 256 bytes, so the one byte past 65,536 is 7 again, like the first;
    // losing it changes both count and hash.
    for (qsizetype index = 0; index < patterned.size(); ++index)
        patterned[index] = char(index * 31 + 7);
    writeBytes(home.filePath(QStringLiteral("patterned")), patterned);
    writeBytes(home.filePath(QStringLiteral("empty")), {});
    writeSparse(home.filePath(QStringLiteral("largest")), {}, CanonicalCloudWAV::kMaximumFileBytes);

    struct Case {
        const char *name;
        qint64 byteCount;
        QString sha256;
    };
    // The row name is also the file name. The largest size is spelled out, 44 header bytes plus
    // 1,800 s of 48,000 bytes, so a changed constant fails here.
    const Case cases[] = {
        {"empty", 0, QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855")},
        {"patterned", patterned.size(), QString::fromLatin1(QCryptographicHash::hash(patterned, QCryptographicHash::Sha256).toHex())},
        {"largest", 86'400'044, zerosDigest(86'400'044)},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        const CanonicalCloudWAV::Digest digest = CanonicalCloudWAV::digest(url(QString::fromLatin1(row.name)));
        EXPECT_EQ(digest.byteCount, row.byteCount);
        EXPECT_EQ(digest.sha256, row.sha256);
    }
}

TEST_F(CanonicalCloudWAVDigestTest, AFileLongerThanTheLargestCanonicalOneIsRefused)
{
    writeSparse(home.filePath(QStringLiteral("longer")), {}, CanonicalCloudWAV::kMaximumFileBytes + 1);
    EXPECT_EQ(thrownDescription([&] { CanonicalCloudWAV::digest(url(QStringLiteral("longer"))); }), kBeyondTheLimit);
}

TEST_F(CanonicalCloudWAVDigestTest, OnlyARegularFileIsRead)
{
    writeBytes(home.filePath(QStringLiteral("audio.wav")), "RIFF");
    // The link's target is an ordinary file that exists, so a refusal can come from nothing but
    // the link.
    ASSERT_TRUE(QFile::link(home.filePath(QStringLiteral("audio.wav")), home.filePath(QStringLiteral("link.wav"))));
    ASSERT_EQ(::mkfifo(QFile::encodeName(home.filePath(QStringLiteral("pipe.wav"))).constData(), 0600), 0);
    for (const QString &name : {QStringLiteral("link.wav"), QStringLiteral("pipe.wav"), QStringLiteral("missing.wav")}) {
        SCOPED_TRACE(name.toStdString());
        // Shared and captured by value: the lambda runs apart from this loop and must not refer to
        // its locals.
        auto refused = std::make_shared<bool>(false);
        const QUrl file = url(name);
        // A FIFO must not hold the reading thread.
        ASSERT_TRUE(finishesWithin(5s, [=] {
            try {
                CanonicalCloudWAV::digest(file);
            } catch (const FileError &) {
                *refused = true;
            }
        }));
        EXPECT_TRUE(*refused);
    }
}

TEST_F(CanonicalCloudWAVDigestTest, ACancellationStopsTheDigestBetweenBlocks)
{
    const QString path = home.filePath(QStringLiteral("largest"));
    writeSparse(path, {}, CanonicalCloudWAV::kMaximumFileBytes);
    {
        SCOPED_TRACE("before the first block");
        CancellationSource cancelled;
        cancelled.cancel();
        EXPECT_THROW(CanonicalCloudWAV::digest(url(QStringLiteral("largest")), cancelled.token()), CancellationError);
    }
    {
        SCOPED_TRACE("after the first block");
        CancellationSource cancelled;
        // The first read of the file raises IN_ACCESS and the condition accepts it at once. More
        // than 1,300 blocks of 65,536 bytes are still to come, which leaves the digest time to
        // notice. Declared after `cancelled`, the watcher is destroyed before the source it refers
        // to.
        const FileEventCancellation cancellation(path, IN_ACCESS, [] { return true; }, cancelled);
        EXPECT_THROW(CanonicalCloudWAV::digest(url(QStringLiteral("largest")), cancelled.token()), CancellationError);
    }
}

}
