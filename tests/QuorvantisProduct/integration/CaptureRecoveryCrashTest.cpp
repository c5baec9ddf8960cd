// SPDX-License-Identifier: GPL-3.0-or-later
#include "JournalWriterProcess.h"
#include "LibraryJournalOnDisk.h"

#include <QuorvantisFoundation/SharedTask.h>
#include <QuorvantisFoundation/Uuid.h>
#include <QuorvantisLib/capture/CaptureWav.h>
#include <QuorvantisProduct/driver/PublicEngineDriver.h>

#include <tests/doubles/journal-writer/JournalPattern.h>
#include <tests/QuorvantisProduct/JournalTestSupport.h>
#include <tests/support/EventLoop.h>
#include <tests/support/FakeScheduler.h>
#include <tests/support/TemporaryHome.h>

#include <QDir>

#include <gtest/gtest.h>

namespace {

// Kills a process in the middle of a capture and checks that a new driver over the same library
// adds that capture to the recordings already saved there. The library is written first with two
// finished entries, the writer then journals into it and is killed, and the journal is read before
// the driver's recovery empties the journal folder. The recovered entry is checked in the driver's
// list, in its WAV and in the archive on disk.
RecordingItem savedEntry(const QString &title)
{
    return RecordingItem{.id = newUuidText(),
                         .title = title,
                         .createdAt = {786'000'000},
                         .duration = 4,
                         .segments = {TranscriptSegment{.id = QUuid::createUuid(), .start = 0, .text = title}},
                         .isSaved = true,
                         .transcriptionState = RecordingTranscriptionState::complete};
}

TEST(CaptureRecoveryCrash, ACaptureKilledMidwayIsRecoveredIntoTheLibraryByTheNextDriver)
{
    TemporaryHome home;
    const QString library = home.filePath(QStringLiteral("Library"));
    const QList<RecordingItem> saved = {savedEntry(QStringLiteral("Monday")), savedEntry(QStringLiteral("Tuesday"))};
    LibraryArchive{saved, {}}.write(library);
    const QString captureID = newUuidText();

    JournalWriterProcess writer({QStringLiteral("record"), library, captureID});
    ASSERT_TRUE(waitUntilJournalCommitted(library, 2));
    writer.kill();
    const std::optional<LibraryJournalOnDisk> left = LibraryJournalOnDisk::read(library);
    ASSERT_TRUE(left);
    const qint64 payload = left->recoverableBytes();
    // An empty payload would let the audio comparisons below pass without proving anything.
    ASSERT_GT(payload, 0);

    // The driver keeps a plain pointer to the scheduler, so the scheduler is declared first and
    // destroyed after it.
    FakeScheduler scheduler;
    const auto driver = std::make_shared<PublicEngineDriver>(PublicEngineDriver::Configuration{
        .stateDirectory = library,
        .originDirectory = std::nullopt,
        .pasteTargetSnapshot = [] { return std::nullopt; },
        .stationSnapshot = [] { return QStringLiteral("studio"); },
        .providerFactory = {},
        .engineOperations = {},
        .scheduler = &scheduler,
    });
    waitFor(SharedTask<void>(driver->recoverCaptures(nullptr)).future(), std::chrono::seconds(30));

    const QList<RecordingItem> recordings = driver->recordings();
    ASSERT_EQ(recordings.size(), 3);
    // The saved entries keep their order and content, and the recovered one comes after them.
    EXPECT_EQ(recordings.mid(0, 2), saved);
    const RecordingItem &recovered = recordings[2];
    EXPECT_EQ(recovered.id, captureID);
    EXPECT_EQ(recovered.title, QStringLiteral("Interrupted recording"));
    EXPECT_EQ(recovered.transcriptionState, RecordingTranscriptionState::interrupted);
    // The duration follows from the bytes at 24000 samples a second, two bytes each: 72000 bytes
    // give 1.5 s.
    EXPECT_EQ(recovered.duration, double(payload) / 48000);
    ASSERT_TRUE(recovered.audioURL);
    const QByteArray wav = fileBytes(recovered.audioURL->toLocalFile());
    EXPECT_EQ(wav.left(kWavHeaderBytes), wavHeader(quint64(payload), 24000, 1, 16));
    EXPECT_EQ(wav.mid(kWavHeaderBytes), journalPattern(0, payload));
    // Reading the archive back shows that the recovered entry reached the disk and not just the
    // driver's memory.
    EXPECT_EQ(LibraryArchive::read(library)->recordings, recordings);
    // No file or folder may remain here, so there is nothing left to recover a second time.
    EXPECT_TRUE(QDir(library + QStringLiteral("/capture-journals")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

}
