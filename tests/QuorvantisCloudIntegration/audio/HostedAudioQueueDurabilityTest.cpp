// SPDX-License-Identifier: GPL-3.0-or-later
// The upload queue outlives the process that filled it, and a job that can never upload does not
// hold back the jobs behind it.
#include "HostedAudioCoordinatorFixture.h"

#include <QuorvantisFoundation/SecureFiles.h>
#include <QuorvantisLib/capture/CaptureWav.h>

#include <tests/support/FileModes.h>
#include <tests/support/HeldBackgroundWrites.h>
#include <tests/support/LoggedWarnings.h>

#include <QFile>
#include <QProcess>

#include <sys/stat.h>
#include <unistd.h>

namespace hosted_audio_queue_durability_test {

// Follows the queue through a killed process, a disk that holds its writes, folders and files with
// the wrong modes, and sources that cannot upload. A change takes effect in memory at once and is
// written in the background, so the tests compare the coordinator's answers with the files before
// and after writes are let through. Two outcomes are kept apart: a source that can never upload is
// refused and the worker goes on, while one that fails for now stays first and stops it.
class HostedAudioQueueDurabilityTest : public HostedAudioCoordinatorFixture {};

TEST_F(HostedAudioQueueDurabilityTest, AJobQueuedDuringACaptureIsOnDiskAndSurvivesAKilledProcess)
{
    const QUrl audio = captureAudio(QStringLiteral("a.wav"));
    coordinator->setCaptureBusy(true);
    grantConsent();
    coordinator->enqueue(recordingOf(QLatin1String(upperId), audio));
    ASSERT_TRUE(settleWrites());
    EXPECT_EQ(queueOnDisk(), (QList<HostedAudioJob>{{QLatin1String(upperId), audio}}));
    coordinator.reset();
    // With the coordinator gone and its file deleted, whatever is read below can only have been
    // written by the other process.
    ASSERT_TRUE(QFile::remove(outboxPath));

    QProcess enqueuer;
    enqueuer.start(QStringLiteral(QUORVANTIS_AUDIO_ENQUEUER), {folder, hosted.apiBase(), QLatin1String(upperId), audio.toLocalFile()});
    ASSERT_TRUE(enqueuer.waitForStarted(5000));
    QByteArray output;
    // Output may arrive in pieces, so it is gathered until the whole line is there. The loop also
    // ends when nothing comes for ten seconds or the process exits, and the check after it then
    // fails with its error output.
    while (!output.contains("queued\n") && enqueuer.waitForReadyRead(10000))
        output += enqueuer.readAllStandardOutput();
    ASSERT_TRUE(output.contains("queued\n")) << enqueuer.readAllStandardError().toStdString();
    // SIGKILL cannot be caught, so no destructor or exit handler can write the queue. The file
    // must have been complete when "queued" was printed.
    enqueuer.kill(); // SIGKILL
    ASSERT_TRUE(enqueuer.waitForFinished(5000));
    EXPECT_EQ(queueOnDisk(), (QList<HostedAudioJob>{{QLatin1String(upperId), audio}}));

    // Plays the part of the next launch: it knows the job only from the file.
    coordinator = makeCoordinator();
    grantConsent();
    ASSERT_TRUE(settle());
    EXPECT_TRUE(failures.isEmpty());
    EXPECT_TRUE(hosted.audio.stored(QLatin1String(lowerId)));
    EXPECT_TRUE(queueOnDisk().isEmpty());
}

TEST_F(HostedAudioQueueDurabilityTest, AQueueWhoseDiskHoldsIsWrittenBehindAndHoldsAWaitForItOnlyUntilItsLimit)
{
    const QUrl audio = captureAudio(QStringLiteral("a.wav"));
    coordinator->setCaptureBusy(true);
    grantConsent();
    // Held before the enqueue, so the write it hands over cannot slip through first.
    HeldBackgroundWrites held;
    coordinator->enqueue(recordingOf(QLatin1String(upperId), audio));
    // Nothing is written on this thread, and a wait for the write (a quit's) ends at its limit.
    const SharedTask<bool> waiting(coordinator->waitForWrites(std::chrono::seconds(2)));
    EXPECT_EQ(fileMode(outboxPath), -1);
    // The limit runs on the fake scheduler, so it passes only through this call and costs no real
    // time.
    scheduler.advance(std::chrono::seconds(2));
    // False means the limit came before the write. The write itself stays pending: no failure is
    // reported, and it reaches the disk after the release below.
    EXPECT_FALSE(waitFor(waiting.future()));
    EXPECT_EQ(fileMode(outboxPath), -1);
    EXPECT_TRUE(failures.isEmpty());

    held.release();
    ASSERT_TRUE(settleWrites());
    EXPECT_EQ(queueOnDisk(), (QList<HostedAudioJob>{{QLatin1String(upperId), audio}}));
}

TEST_F(HostedAudioQueueDurabilityTest, EverythingAskedWhileTheDiskHoldsReachesTheFilesWholeOnceItAnswers)
{
    const HostedAudioJob first{QLatin1String(upperId), captureAudio(QStringLiteral("a.wav"))};
    const HostedAudioJob removed{QLatin1String(otherId), captureAudio(QStringLiteral("b.wav"))};
    const HostedAudioJob last{QStringLiteral("1d3e8f4a-5b6c-4d7e-8f90-a1b2c3d4e5f6"), captureAudio(QStringLiteral("c.wav"))};
    // Lists the second recording as already uploaded. It has to be on disk before the next line
    // builds the coordinator that reads it.
    writeBytes(folder + QStringLiteral("/audio-uploaded.json"), R"(["0b6e5a52-8c1f-4f3e-9d43-58a1a7d3c9e2"])");
    coordinator = makeCoordinator();
    coordinator->setCaptureBusy(true);
    grantConsent();
    coordinator->enqueue(recordingOf(first.id, first.source));
    coordinator->enqueue(recordingOf(removed.id, removed.source));
    ASSERT_TRUE(settleWrites());
    // The state with both jobs written; the file must keep exactly these bytes for as long as
    // writes are held.
    const QByteArray before = readCapped(outboxPath, 10'000);
    {
        // Writes are let through again when this goes out of scope at the end of the block.
        HeldBackgroundWrites held;
        coordinator->remove(removed.id);
        coordinator->enqueue(recordingOf(last.id, last.source));
        // Answered from memory: the removal counts at once, although the file still lists the
        // recording.
        EXPECT_FALSE(coordinator->hasUploaded(removed.id));
        const SharedTask<bool> waiting(coordinator->waitForWrites(std::chrono::seconds(1)));
        scheduler.advance(std::chrono::seconds(1));
        EXPECT_FALSE(waitFor(waiting.future()));
        EXPECT_EQ(readCapped(outboxPath, 10'000), before);
    }
    ASSERT_TRUE(settleWrites());
    EXPECT_TRUE(failures.isEmpty());
    // The removal and the later job both show: the second job is gone and the third follows the
    // first, with nothing lost from the time of the hold.
    EXPECT_EQ(queueOnDisk(), (QList<HostedAudioJob>{first, last}));
    EXPECT_EQ(readCapped(folder + QStringLiteral("/audio-uploaded.json"), 100), "[]");
}

TEST_F(HostedAudioQueueDurabilityTest, ASourceThatCanNeverUploadLeavesTheQueueWithALogLineAndARefusal)
{
    // This file is never created, so the worker finds no source at that path.
    const HostedAudioJob vanished{QStringLiteral("11111111-2222-4333-8444-555555555555"),
                                  QUrl::fromLocalFile(captureFolder + QStringLiteral("/vanished.wav"))};
    // A capture file that is not audio at all.
    const QString garbledPath = captureFolder + QStringLiteral("/garbled.wav");
    writeBytes(garbledPath, QByteArray(4096, 'x'));
    const HostedAudioJob garbled{QStringLiteral("22222222-3333-4444-8555-666666666666"), QUrl::fromLocalFile(garbledPath)};
    // 31 minutes of 8 kHz mono, as its header declares it, in a sparse file.
    const QString longPath = captureFolder + QStringLiteral("/long.wav");
    // 31 * 60 seconds * 8000 samples * 2 bytes = 29,760,000 bytes, one minute over the 30 allowed.
    // With the 44 bytes of header the file measures 29,760,044.
    const qint64 longPCM = 31 * 60 * 8000 * 2;
    writeSparse(longPath, wavHeader(quint64(longPCM), 8000, 1, 16), 44 + longPCM);
    const HostedAudioJob tooLong{QStringLiteral("66666666-7777-4888-9999-aaaaaaaaaaaa"), QUrl::fromLocalFile(longPath)};
    const HostedAudioJob good{QLatin1String(upperId), captureAudio(QStringLiteral("a.wav"))};
    // The good job stands behind two refused ones and before a third, so the worker has to go on
    // both after a refusal and after a success.
    writeQueue({vanished, garbled, good, tooLong});
    coordinator = makeCoordinator();
    QStringList refusals;
    // Set before consent starts the worker, or the first refusals could be missed. Each entry is
    // the identifier, a space and the reason.
    coordinator->setOnRefusal([&](const QString &id, const QString &reason, const OperationScope &) { refusals << id + u' ' + reason; });

    const LoggedWarnings warnings(QStringLiteral("Audio upload:"));
    grantConsent();
    ASSERT_TRUE(settle());
    EXPECT_TRUE(failures.isEmpty());
    EXPECT_TRUE(hosted.audio.stored(QLatin1String(lowerId)));
    EXPECT_TRUE(coordinator->hasUploaded(QLatin1String(lowerId)));
    for (const HostedAudioJob &refused : {vanished, garbled, tooLong}) {
        EXPECT_EQ(uploads(refused.id), 0);
        // A refused job leaves the queue just as an uploaded one does, but must not be recorded as
        // uploaded.
        EXPECT_FALSE(coordinator->hasUploaded(refused.id));
    }
    EXPECT_TRUE(queueOnDisk().isEmpty());
    EXPECT_TRUE(preparationLeftovers().isEmpty());
    const QStringList expected{
        vanished.id + QStringLiteral(" The local capture audio could not be read."),
        garbled.id + QStringLiteral(" The local capture audio could not be decoded."),
        tooLong.id + QStringLiteral(" Playback storage supports mono recordings up to 30 minutes."),
    };
    // The lists are equal in order too: refusals come in the order of the queue.
    EXPECT_EQ(refusals, expected);
    const QStringList lines = warnings.lines();
    ASSERT_EQ(lines.size(), 3);
    for (qsizetype n = 0; n < lines.size(); ++n) {
        // An identifier holds no space, so the first section of an expected entry is the
        // identifier and everything after that space is the reason. Each log line must contain
        // both.
        EXPECT_TRUE(lines[n].contains(expected[n].section(u' ', 0, 0)) && lines[n].contains(expected[n].section(u' ', 1)))
            << lines[n].toStdString();
    }
}

TEST_F(HostedAudioQueueDurabilityTest, ASourceThatCannotBeOpenedForNowStaysFirstAndUploadsOnceItCan)
{
    // File modes do not bind the superuser, so the locked file would open and nothing would fail.
    if (::geteuid() == 0)
        GTEST_SKIP() << "the superuser opens any file; the unprivileged pass covers this";
    const HostedAudioJob locked{QStringLiteral("33333333-4444-4555-8666-777777777777"), captureAudio(QStringLiteral("locked.wav"))};
    const HostedAudioJob good{QLatin1String(upperId), captureAudio(QStringLiteral("a.wav"))};
    // With mode 0 the file exists but cannot be opened. That may change later, unlike a missing or
    // undecodable source, so the job must not be refused.
    ASSERT_EQ(::chmod(QFile::encodeName(locked.source.toLocalFile()).constData(), 0), 0);
    writeQueue({locked, good});
    coordinator = makeCoordinator();

    grantConsent();
    ASSERT_TRUE(settle());
    ASSERT_EQ(failures.size(), 1);
    EXPECT_EQ(failures[0].message, QLatin1String(waitingSentence));
    // Both jobs remain in their order and the good one was not tried: a failure that may pass
    // holds the queue, where a refusal would have let it move on.
    EXPECT_EQ(queueOnDisk(), (QList<HostedAudioJob>{locked, good}));
    EXPECT_EQ(uploads(good.id), 0);

    ASSERT_EQ(::chmod(QFile::encodeName(locked.source.toLocalFile()).constData(), 0600), 0);
    coordinator->retry();
    ASSERT_TRUE(settle());
    // The failures were not cleared, so the count still at 1 shows that the retry added none.
    EXPECT_EQ(failures.size(), 1);
    EXPECT_TRUE(hosted.audio.stored(locked.id));
    EXPECT_TRUE(hosted.audio.stored(QLatin1String(lowerId)));
    EXPECT_TRUE(queueOnDisk().isEmpty());
}

TEST_F(HostedAudioQueueDurabilityTest, AQueueWhoseFolderCannotBeFlushedIsWrittenAndOneThatCannotBeWrittenIsKeptInMemory)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "the superuser opens and writes any folder; the unprivileged pass covers this";
    struct Row {
        const char *name;
        mode_t folderMode;
        bool written;
    };
    // Mode 0500 allows listing and searching but no new entry, so the queue file cannot be created
    // there at all. The row that can be written has to come first, because the upload count at the
    // end builds up over the rows.
    const Row rows[] = {
        // Writable and searchable but unreadable: the rename works, opening the folder to flush fails.
        {"a folder that cannot be flushed", 0300, true},
        {"a folder that cannot be written", 0500, false},
    };
    const QUrl audio = captureAudio(QStringLiteral("a.wav"));
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The folder is back at 0700 by now, so this works, and the new coordinator does not start
        // from the last row's queue.
        QFile::remove(outboxPath);
        failures.clear();
        coordinator = makeCoordinator();
        coordinator->setCaptureBusy(true);
        grantConsent();
        // Changed only after the coordinator is built and before the job is queued, so that the
        // queue's write is what meets the mode.
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), row.folderMode), 0);
        coordinator->enqueue(recordingOf(QLatin1String(upperId), audio));
        // Not an ASSERT, which would leave the test before the next line gives the folder its
        // permissions back.
        EXPECT_TRUE(settleWrites());
        ::chmod(QFile::encodeName(folder).constData(), 0700);
        if (row.written) {
            EXPECT_TRUE(failures.isEmpty());
            EXPECT_EQ(queueOnDisk(), (QList<HostedAudioJob>{{QLatin1String(upperId), audio}}));
            EXPECT_EQ(fileMode(outboxPath), 0600);
        } else {
            // The write that failed is reported once, with the sentence also used for an upload
            // that has to wait.
            ASSERT_EQ(failures.size(), 1);
            EXPECT_EQ(failures[0].message, QLatin1String(waitingSentence));
            EXPECT_TRUE(queueOnDisk().isEmpty());
        }

        // Either way the job waits in memory for the capture's end.
        failures.clear();
        // The folder is writable again, so the worker can upload from the queue in memory and
        // write the emptied list.
        coordinator->setCaptureBusy(false);
        ASSERT_TRUE(settle());
        EXPECT_TRUE(failures.isEmpty());
        EXPECT_TRUE(queueOnDisk().isEmpty());
        // The double counts over both rows: one upload in the first makes 1, and one more in the
        // second makes 2.
        EXPECT_EQ(uploads(QLatin1String(upperId)), row.written ? 1 : 2);
    }
}

} // namespace hosted_audio_queue_durability_test
