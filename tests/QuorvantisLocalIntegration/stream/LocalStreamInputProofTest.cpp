// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisLib/capture/CaptureWav.h>
#include <QuorvantisLocalIntegration/stream/LocalStreamInputProof.h>

#include <tests/QuorvantisLocalIntegration/runtime/RuntimeFiles.h>
#include <tests/support/TemporaryHome.h>

#include <QCryptographicHash>
#include <QDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <thread>

namespace {

using namespace runtime_files;
using Snapshot = LocalStreamInputProof::Snapshot;

// Checks a proof that a finished WAV file holds exactly the audio that was streamed. PCM chunks go
// in first, the end of input then freezes a snapshot of their length and SHA-256, and only after
// that can a file be verified against it. A file that doesn't match leaves the proof usable,
// whereas late or odd-sized audio, a cancel or an exception from the caller's check invalidates it
// for good. The callback given to the verification counts its checkpoints, which shows whether a
// file was read and lets a test interrupt the pass at a chosen point.
struct ProofStopped : std::runtime_error {
    ProofStopped()
        : std::runtime_error("stopped")
    {
    }
};

// Speech-like PCM whose bytes differ from chunk to chunk.
QByteArray seededSpeech(qint64 bytes, int seed = 0)
{
    // Left uninitialized because the loop below writes each byte.
    QByteArray pcm(bytes, Qt::Uninitialized);
    // The values run from 0 to 250 and repeat after 251 bytes; index 20 with seed 0 gives 260 %
    // 251 = 9. Another seed shifts the pattern, so equal lengths still get different digests.
    for (qint64 index = 0; index < bytes; ++index)
        pcm[index] = char((index + seed) * 13 % 251);
    return pcm;
}

QByteArray captureWav(const QByteArray &pcm)
{
    // The format the proof expects: 24,000 Hz, one channel, 16 bits. The tests below count on a
    // header of 44 bytes.
    return wavHeader(quint64(pcm.size()), 24000, 1, 16) + pcm;
}

Snapshot snapshotOf(const QByteArray &pcm)
{
    // Hashes the audio in one piece, independently of the proof, so a match also shows that the
    // chunk borders don't matter.
    return {.pcmBytes = pcm.size(), .pcmSHA256 = QCryptographicHash::hash(pcm, QCryptographicHash::Sha256)};
}

class LocalStreamInputProofTest : public testing::Test {
protected:
    QString wavPath() const { return home.filePath(QStringLiteral("capture.wav")); }

    // The proof of `pcm` streamed in two chunks, its input ended.
    void stream(const QByteArray &pcm)
    {
        // Rounds down to an even number so that no sample is split, which would invalidate the
        // proof: 10 bytes become 4 and 6.
        const qsizetype half = pcm.size() / 4 * 2;
        ASSERT_TRUE(proof.appendPCM(QByteArrayView(pcm).first(half)));
        ASSERT_TRUE(proof.appendPCM(QByteArrayView(pcm).sliced(half)));
        ASSERT_EQ(proof.inputEnded(), snapshotOf(pcm));
    }

    // Without a check the pass runs uninterrupted. The fixture's proof is used, so stream() has to
    // come first.
    std::optional<Snapshot> verify(const QString &path, const std::function<void()> &check = [] {})
    {
        return proof.verifyFinalWAV(QUrl::fromLocalFile(path), check);
    }

    TemporaryHome home;
    LocalStreamInputProof proof;
};

TEST_F(LocalStreamInputProofTest, ChunksUntilTheEndOfInput)
{
    EXPECT_TRUE(proof.appendPCM({}));
    EXPECT_TRUE(proof.appendPCM(seededSpeech(4800)));
    EXPECT_TRUE(proof.appendPCM({}));
    EXPECT_TRUE(proof.appendPCM(seededSpeech(4800, 1)));
    const Snapshot expected = snapshotOf(seededSpeech(4800) + seededSpeech(4800, 1));
    EXPECT_EQ(proof.inputEnded(), expected);
    EXPECT_TRUE(proof.appendPCM({})) << "an empty chunk changes nothing, also after the end";
    EXPECT_EQ(proof.inputEnded(), expected) << "the same snapshot again";

    // Two bytes are a whole sample, so the refusal is due to the end of input and not to the size.
    EXPECT_FALSE(proof.appendPCM(seededSpeech(2))) << "audio after the end";
    // The late audio also takes away the snapshot that was handed out before.
    EXPECT_EQ(proof.inputEnded(), std::nullopt);
    int checks = 0;
    // The file holds exactly the audio accepted earlier, so only the proof's state can make the
    // verification fail.
    write(wavPath(), captureWav(seededSpeech(4800) + seededSpeech(4800, 1)));
    EXPECT_EQ(verify(wavPath(), [&checks] { ++checks; }), std::nullopt);
    EXPECT_EQ(checks, 0) << "an invalid proof opens no file";
    EXPECT_FALSE(proof.appendPCM({})) << "invalid for good";
}

TEST_F(LocalStreamInputProofTest, ProofsThatCannotBeMade)
{
    LocalStreamInputProof odd;
    EXPECT_FALSE(odd.appendPCM(seededSpeech(3)));
    // An even chunk is refused too, since the odd one before it has already invalidated the proof.
    EXPECT_FALSE(odd.appendPCM(seededSpeech(4)));
    EXPECT_EQ(odd.inputEnded(), std::nullopt);

    LocalStreamInputProof silent;
    // Ending without any audio gives no snapshot and also rules out starting afterwards.
    EXPECT_EQ(silent.inputEnded(), std::nullopt);
    EXPECT_FALSE(silent.appendPCM(seededSpeech(4)));
    EXPECT_EQ(silent.inputEnded(), std::nullopt);

    LocalStreamInputProof cancelled;
    EXPECT_TRUE(cancelled.appendPCM(seededSpeech(4)));
    cancelled.cancel();
    EXPECT_EQ(cancelled.inputEnded(), std::nullopt);

    int checks = 0;
    write(wavPath(), captureWav(seededSpeech(4)));
    LocalStreamInputProof open;
    EXPECT_TRUE(open.appendPCM(seededSpeech(4)));
    // Asking too early is refused without harm, unlike audio that arrives too late: the input can
    // still be ended normally.
    EXPECT_EQ(open.verifyFinalWAV(QUrl::fromLocalFile(wavPath()), [&checks] { ++checks; }), std::nullopt);
    EXPECT_EQ(checks, 0) << "verification before the end of input opens no file";
    EXPECT_EQ(open.inputEnded(), snapshotOf(seededSpeech(4))) << "and leaves the proof as it was";
}

TEST_F(LocalStreamInputProofTest, OnlyTheExactFinalWavProvesTheStream)
{
    // Three full reads and a shorter fourth, so the pass also meets a partly filled buffer.
    const QByteArray pcm = seededSpeech(3 * LocalStreamInputProof::kReadBytes + 1000);
    stream(pcm);
    const QByteArray exact = captureWav(pcm);
    const auto changed = [&exact](qsizetype at, char byte) {
        QByteArray bytes = exact;
        bytes[at] = byte;
        return bytes;
    };
    // Overwrites one little-endian header field of 2 or 4 bytes and leaves the rest of the file
    // exact.
    const auto withField = [&exact](int offset, quint32 value, int width) {
        QByteArray bytes = exact;
        if (width == 2)
            qToLittleEndian(quint16(value), bytes.data() + offset);
        else
            qToLittleEndian(value, bytes.data() + offset);
        return bytes;
    };
    // The correct RIFF size is the audio length plus 36, so plus 37 is one too many. Format code 3
    // at offset 20 means floating point.
    const struct {
        const char *name;
        QByteArray file;
    } rows[] = {
        {"one sample changed", changed(44 + 70000, char(exact[44 + 70000] + 1))},
        {"one byte after the data", exact + '\0'},
        {"one byte short", exact.chopped(1)},
        {"RIFF size one more", withField(4, quint32(pcm.size() + 37), 4)},
        {"data size one less", withField(40, quint32(pcm.size() - 2), 4)},
        {"two channels", withField(22, 2, 2)},
        {"16,000 Hz", withField(24, 16000, 4)},
        {"floating-point samples", withField(20, 3, 2)},
        {"no data chunk mark", changed(36, 'D')},
    };
    // All rows use the same proof. That the exact file still verifies afterwards shows that a
    // mismatch doesn't invalidate it.
    for (const auto &row : rows) {
        write(wavPath(), row.file);
        EXPECT_EQ(verify(wavPath()), std::nullopt) << row.name;
    }

    write(wavPath(), exact);
    int checks = 0;
    EXPECT_EQ(verify(wavPath(), [&checks] { ++checks; }), snapshotOf(pcm));
    // Before and after the pass, before the header, before each of four reads and before the last.
    EXPECT_EQ(checks, 8);
    EXPECT_EQ(proof.inputEnded(), snapshotOf(pcm)) << "a proof that held stays frozen";

    ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral("real"))));
    // The same exact bytes as before, so the two refusals through links can't come from the
    // content.
    write(home.filePath(QStringLiteral("real/capture.wav")), exact);
    ASSERT_TRUE(QFile::link(home.filePath(QStringLiteral("real")), home.filePath(QStringLiteral("linked"))));
    EXPECT_EQ(verify(home.filePath(QStringLiteral("linked/capture.wav"))), std::nullopt) << "a linked folder";
    ASSERT_TRUE(QFile::link(home.filePath(QStringLiteral("real/capture.wav")), home.filePath(QStringLiteral("link.wav"))));
    EXPECT_EQ(verify(home.filePath(QStringLiteral("link.wav"))), std::nullopt) << "a linked file";
    EXPECT_EQ(verify(home.filePath(QStringLiteral("missing.wav"))), std::nullopt);
    // Reached by its real path, the same file verifies, even after the links and the missing file
    // were refused.
    EXPECT_EQ(verify(home.filePath(QStringLiteral("real/capture.wav"))), snapshotOf(pcm));
}

TEST_F(LocalStreamInputProofTest, ACancelDuringThePassGivesNothing)
{
    const QByteArray pcm = seededSpeech(4 * LocalStreamInputProof::kReadBytes);
    stream(pcm);
    write(wavPath(), captureWav(pcm));
    int checks = 0;
    EXPECT_EQ(verify(wavPath(),
                     [this, &checks] {
                         // The cancel comes from another thread and is waited for inside the
                         // callback. This would hang if the pass held a lock that cancel needs
                         // while it calls the check.
                         if (++checks == 4)
                             std::thread([this] { proof.cancel(); }).join();
                     }),
              std::nullopt);
    EXPECT_EQ(checks, 4) << "noticed at the next checkpoint";
    EXPECT_EQ(proof.inputEnded(), std::nullopt);
}

TEST_F(LocalStreamInputProofTest, TheCallersCancellationEscapesAndInvalidates)
{
    const QByteArray pcm = seededSpeech(2 * LocalStreamInputProof::kReadBytes);
    write(wavPath(), captureWav(pcm));
    // A pass over two reads has 2 + 1 + 2 + 1 = 6 checks, so these stop it at the start, before
    // the first read and after the audio has been read.
    for (const int stopAt : {1, 3, 5}) {
        // A new proof each round, because the exception leaves the previous one invalid.
        LocalStreamInputProof stopped;
        ASSERT_TRUE(stopped.appendPCM(pcm));
        ASSERT_TRUE(stopped.inputEnded());
        int checks = 0;
        EXPECT_THROW(stopped.verifyFinalWAV(QUrl::fromLocalFile(wavPath()),
                                            [&checks, stopAt] {
                                                if (++checks == stopAt)
                                                    throw ProofStopped();
                                            }),
                     ProofStopped)
            << stopAt;
        EXPECT_EQ(stopped.inputEnded(), std::nullopt) << stopAt;
        // Even a check that doesn't throw gets nothing now, so the caller can't retry with the
        // same proof.
        EXPECT_EQ(stopped.verifyFinalWAV(QUrl::fromLocalFile(wavPath()), [] {}), std::nullopt) << stopAt;
    }
}

TEST_F(LocalStreamInputProofTest, TheAudioOfAGigabyteWavIsTheMost)
{
    // One chunk is appended again and again, so the test never holds a gigabyte in memory.
    const QByteArray chunk = seededSpeech(4 * 1024 * 1024);
    qint64 total = 0;
    // Stops before a whole chunk would pass the cap, leaving a remainder smaller than a chunk.
    for (; total + chunk.size() <= LocalStreamInputProof::kMaximumPCMBytes; total += chunk.size())
        ASSERT_TRUE(proof.appendPCM(chunk));
    EXPECT_TRUE(proof.appendPCM(chunk.first(LocalStreamInputProof::kMaximumPCMBytes - total))) << "exactly at the cap";
    // The smallest whole sample, so the cap alone refuses it, and the proof as a whole is lost
    // with it.
    EXPECT_FALSE(proof.appendPCM(seededSpeech(2)));
    EXPECT_EQ(proof.inputEnded(), std::nullopt);
}

} // namespace
