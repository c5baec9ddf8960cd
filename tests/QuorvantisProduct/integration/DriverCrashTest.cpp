// SPDX-License-Identifier: GPL-3.0-or-later
// A process recording through the engine driver is killed mid-capture; the next driver's start
// recovers what it had recorded.
#include "LibraryJournalOnDisk.h"

#include <QuorvantisFoundation/SystemScheduler.h>
#include <QuorvantisLib/capture/CaptureWav.h>
#include <QuorvantisProduct/driver/PublicEngineDriver.h>

#include <tests/QuorvantisProduct/JournalTestSupport.h>
#include <tests/support/EventLoop.h>
#include <tests/support/FakeTranscriptionProvider.h>
#include <tests/support/SystemRecordingDriver.h>
#include <tests/support/TemporaryHome.h>

#include <QProcess>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <csignal>

namespace {

using namespace std::chrono_literals;

// Repeats one scenario over fresh libraries: a recorder process commits at least a second of
// audio, is killed up to a second later, and a new driver is started on the same library. The
// library already holds one saved entry, which has to come through unchanged. The journal is read
// after the recorder has gone and before the new driver starts, since that start recovers it. The
// new driver also begins a capture of its own, which is discarded so that only the saved and the
// recovered entries remain.
constexpr int kDriverRuns = 5;
// Mono 16-bit audio at 24000 samples a second: 24000 * 2 = 48000.
constexpr qint64 kPCMBytesPerSecond = 48000;

// The driver recorder of tests/doubles, run as a process of its own.
class DriverRecorderProcess {
public:
    // Starting does not wait for the recorder to be ready; the test waits for its first commits
    // instead. Forwarded channels put the recorder's output among the test's own.
    explicit DriverRecorderProcess(const QString &library)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        m_process.start(QStringLiteral(QUORVANTIS_DRIVER_RECORDER), {library});
    }
    // A failed ASSERT leaves the test early with the recorder still running, and this ends it.
    // After a successful kill() the process is no longer running and nothing happens here.
    ~DriverRecorderProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // SIGKILL; true once the process has gone (and with it its hold on the journal).
    bool kill()
    {
        ::kill(pid_t(m_process.processId()), SIGKILL);
        // Waits up to 30 seconds and is false if the process has not ended by then, which stops
        // the test before it reads a journal still in use.
        return m_process.waitForFinished(30000);
    }

private:
    QProcess m_process;
};

RecordingItem savedEarlier()
{
    return RecordingItem{.id = QStringLiteral("6A0B2C3D-4E5F-4061-8273-94A5B6C7D8E9"),
                         .title = QStringLiteral("Monday's notes"),
                         .createdAt = {786'000'000},
                         .duration = 12.5,
                         .segments = {TranscriptSegment{.id = QUuid::createUuid(), .start = 0, .text = QStringLiteral("notes")}},
                         .audioURL = std::nullopt,
                         .rawText = std::nullopt,
                         .isSaved = true,
                         .transcriptionState = RecordingTranscriptionState::complete,
                         .hostedTranscriptLimit = std::nullopt,
                         .originStation = std::nullopt,
                         .originDeviceID = std::nullopt,
                         .previousTranscripts = std::nullopt};
}

TEST(DriverCrash, ACaptureKilledAtAnyInstantIsRecoveredByTheNextStart)
{
    const SystemDesktopServices desktop;
    ASSERT_TRUE(desktop.isComplete()) << "needs the display, buses and sound server of scripts/ci-services";
    const quint32 seed = QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    // Made once and used for both writing and comparing, because its segment gets a random id and
    // a second call would not give an equal entry.
    const RecordingItem earlier = savedEarlier();
    for (int run = 0; run < kDriverRuns; ++run) {
        TemporaryHome home;
        const QString library = home.filePath(QStringLiteral("Library"));
        LibraryArchive{{earlier}, {}}.write(library);
        DriverRecorderProcess recorder(library);
        ASSERT_TRUE(waitUntilJournalCommitted(library, kPCMBytesPerSecond)) << "the recorder never committed a second of audio";
        // The delay is 0 to 999 ms, on top of the second already committed, so the kill can fall
        // at different points between commits.
        const auto instant = std::chrono::milliseconds(random.bounded(1000));
        runUntil([] { return false; }, instant);
        ASSERT_TRUE(recorder.kill());
        const std::optional<LibraryJournalOnDisk> left = LibraryJournalOnDisk::read(library);
        ASSERT_TRUE(left);
        SCOPED_TRACE(testing::Message() << "run " << run << ", killed " << instant.count() << " ms after the first committed second, "
                                        << left->manifest.committedBytes << " bytes committed of " << left->audioBytes);
        EXPECT_GE(left->manifest.committedBytes, kPCMBytesPerSecond) << "commits never go back";
        // The audio file can be longer than what recovery may use, so it is cut to the recoverable
        // length. It is copied into memory now, before the driver's start touches the journal.
        const QByteArray committedAudio = fileBytes(left->audioPath()).left(left->recoverableBytes());

        // The context and the scheduler are declared before the driver, so they outlive it.
        QObject context;
        SystemScheduler scheduler(&context);
        const auto provider = std::make_shared<FakeTranscriptionProvider>();
        const auto driver = makeSystemRecordingDriver(library, desktop, scheduler,
            [provider](const ProductPreferences &) { return provider; });
        // Starting recovers the old journal and also opens a new capture. Discarding that capture
        // keeps it out of the archive, which is why exactly two entries are expected below.
        waitForTask(driver->start(ProductPreferences()), 15s);
        waitForTask(driver->discard(), 15s);

        const std::optional<LibraryArchive> archive = LibraryArchive::read(library);
        ASSERT_TRUE(archive);
        ASSERT_EQ(archive->recordings.size(), 2);
        EXPECT_TRUE(archive->recordings.contains(earlier)) << "saved before the kill, intact";
        // The entry is found by its title, so the test does not depend on the order of the
        // archive.
        const auto recovered = std::find_if(archive->recordings.cbegin(), archive->recordings.cend(),
                                            [](const RecordingItem &item) { return item.title == u"Interrupted recording"; });
        ASSERT_NE(recovered, archive->recordings.cend());
        EXPECT_EQ(recovered->transcriptionState, RecordingTranscriptionState::interrupted);
        // With 60000 recoverable bytes the entry lasts 60000 / 48000 = 1.25 s.
        EXPECT_EQ(recovered->duration, double(committedAudio.size()) / double(kPCMBytesPerSecond))
            << "everything the journal had committed";
        ASSERT_TRUE(recovered->audioURL);
        // Comparing inside EXPECT_TRUE keeps a failure from printing the whole audio, as EXPECT_EQ
        // would.
        EXPECT_TRUE(fileBytes(recovered->audioURL->toLocalFile()).mid(kWavHeaderBytes) == committedAudio)
            << "the committed audio, byte for byte";
    }
}

} // namespace
