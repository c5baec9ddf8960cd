// SPDX-License-Identifier: GPL-3.0-or-later
// The upload queue outlives the process that filled it, and a job that can never upload does not
// hold back the jobs behind it.
#include "HostedAudioCoordinatorFixture.h"

#include <QuorvantisFoundation/SecureFiles.h>
#include <QuorvantisLib/capture/CaptureWav.h>

#include <tests/support/LoggedWarnings.h>
#include <tests/support/FileModes.h>

#include <QFile>
#include <QProcess>

#include <sys/stat.h>
#include <unistd.h>

namespace hosted_audio_queue_durability_test {

class HostedAudioQueueDurabilityTest : public HostedAudioCoordinatorFixture {};

TEST_F(HostedAudioQueueDurabilityTest, AJobQueuedDuringACaptureIsOnDiskAndSurvivesAKilledProcess)
{
    const QUrl audio = captureAudio(QStringLiteral("a.wav"));
    coordinator->setCaptureBusy(true);
    grantConsent();
    coordinator->enqueue(recordingOf(QLatin1String(upperId), audio));
    EXPECT_EQ(queueOnDisk(), (QList<HostedAudioJob>{{QLatin1String(upperId), audio}}));
    coordinator.reset();
    ASSERT_TRUE(QFile::remove(outboxPath));

    QProcess enqueuer;
    enqueuer.start(QStringLiteral(QUORVANTIS_AUDIO_ENQUEUER), {folder, hosted.apiBase(), QLatin1String(upperId), audio.toLocalFile()});
    ASSERT_TRUE(enqueuer.waitForStarted(5000));
    QByteArray output;
    while (!output.contains("queued\n") && enqueuer.waitForReadyRead(10000))
        output += enqueuer.readAllStandardOutput();
    ASSERT_TRUE(output.contains("queued\n")) << enqueuer.readAllStandardError().toStdString();
    enqueuer.kill(); // SIGKILL
    ASSERT_TRUE(enqueuer.waitForFinished(5000));
    EXPECT_EQ(queueOnDisk(), (QList<HostedAudioJob>{{QLatin1String(upperId), audio}}));

    coordinator = makeCoordinator();
    grantConsent();
    ASSERT_TRUE(settle());
    EXPECT_TRUE(failures.isEmpty());
    EXPECT_TRUE(hosted.audio.stored(QLatin1String(lowerId)));
    EXPECT_TRUE(queueOnDisk().isEmpty());
}

TEST_F(HostedAudioQueueDurabilityTest, ASourceThatCanNeverUploadLeavesTheQueueWithALogLine)
{
    const HostedAudioJob vanished{QStringLiteral("11111111-2222-4333-8444-555555555555"),
                                  QUrl::fromLocalFile(captureFolder + QStringLiteral("/vanished.wav"))};
    // 31 minutes of 8 kHz mono, as its header declares it, in a sparse file.
    const QString longPath = captureFolder + QStringLiteral("/long.wav");
    const qint64 longPCM = 31 * 60 * 8000 * 2;
    writeSparse(longPath, wavHeader(quint64(longPCM), 8000, 1, 16), 44 + longPCM);
    const HostedAudioJob tooLong{QStringLiteral("66666666-7777-4888-9999-aaaaaaaaaaaa"), QUrl::fromLocalFile(longPath)};
    const HostedAudioJob good{QLatin1String(upperId), captureAudio(QStringLiteral("a.wav"))};
    writeQueue({vanished, good, tooLong});
    coordinator = makeCoordinator();

    const LoggedWarnings warnings(QStringLiteral("Audio upload:"));
    grantConsent();
    ASSERT_TRUE(settle());
    EXPECT_TRUE(failures.isEmpty());
    EXPECT_TRUE(hosted.audio.stored(QLatin1String(lowerId)));
    EXPECT_EQ(uploads(vanished.id), 0);
    EXPECT_EQ(uploads(tooLong.id), 0);
    EXPECT_TRUE(queueOnDisk().isEmpty());
    EXPECT_TRUE(preparationLeftovers().isEmpty());
    const QStringList lines = warnings.lines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].contains(vanished.id) && lines[0].contains(QStringLiteral("The local capture audio could not be read.")))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].contains(tooLong.id)
                && lines[1].contains(QStringLiteral("Playback storage supports mono recordings up to 30 minutes.")))
        << lines[1].toStdString();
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
    const Row rows[] = {
        // Writable and searchable but unreadable: the rename works, opening the folder to flush fails.
        {"a folder that cannot be flushed", 0300, true},
        {"a folder that cannot be written", 0500, false},
    };
    const QUrl audio = captureAudio(QStringLiteral("a.wav"));
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QFile::remove(outboxPath);
        failures.clear();
        coordinator = makeCoordinator();
        coordinator->setCaptureBusy(true);
        grantConsent();
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), row.folderMode), 0);
        coordinator->enqueue(recordingOf(QLatin1String(upperId), audio));
        ::chmod(QFile::encodeName(folder).constData(), 0700);
        if (row.written) {
            EXPECT_TRUE(failures.isEmpty());
            EXPECT_EQ(queueOnDisk(), (QList<HostedAudioJob>{{QLatin1String(upperId), audio}}));
            EXPECT_EQ(fileMode(outboxPath), 0600);
        } else {
            ASSERT_EQ(failures.size(), 1);
            EXPECT_EQ(failures[0].message, QLatin1String(waitingSentence));
            EXPECT_TRUE(queueOnDisk().isEmpty());
        }

        // Either way the job waits in memory for the capture's end.
        failures.clear();
        coordinator->setCaptureBusy(false);
        ASSERT_TRUE(settle());
        EXPECT_TRUE(failures.isEmpty());
        EXPECT_TRUE(queueOnDisk().isEmpty());
        EXPECT_EQ(uploads(QLatin1String(upperId)), row.written ? 1 : 2);
    }
}

} // namespace hosted_audio_queue_durability_test
