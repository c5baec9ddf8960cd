// SPDX-License-Identifier: GPL-3.0-or-later
#include "JournalWriterProcess.h"
#include "LibraryJournalOnDisk.h"

#include <QuorvantisFoundation/Uuid.h>
#include <QuorvantisLib/capture/CaptureWav.h>
#include <QuorvantisProduct/journal/CaptureJournal.h>

#include <tests/doubles/journal-writer/JournalPattern.h>
#include <tests/QuorvantisProduct/JournalTestSupport.h>
#include <tests/support/EventLoop.h>
#include <tests/support/TemporaryHome.h>

#include <QFile>
#include <QRandomGenerator>

#include <cstdio>

#include <gtest/gtest.h>

namespace {

// Kills a separate process while it writes a capture journal, at a random moment, and checks that
// recovery turns the bytes it had committed into a playable WAV. Each run has its own temporary
// home, waits for a first commit, tries a recovery that must find nothing, kills the writer and
// recovers again. The state on disk is read between the kill and the second recovery, because the
// expected size and content come from that reading.
constexpr int kRuns = 20;
// What a kill may cost: the uncommitted second, and what arrives while the last checkpoint waits on
// the disk. A loaded disk takes well over a second to flush, so the bound leaves a second for it;
// the worst loss seen is reported with the results.
constexpr qint64 kMostLost = 48000 + 48000;

std::vector<std::shared_ptr<CaptureJournal::Recovery>> recover(const QString &library, int &invalid)
{
    // The callback holds the caller's counter by reference, so the recovery has to finish before
    // this returns; waiting on it here ensures that.
    return waitFor(CaptureJournal::recover({.libraryFolder = library,
                                            .existingAudio = {},
                                            .hooks = {},
                                            .preservingJournal = std::nullopt,
                                            .onInvalidJournal = [&invalid] { ++invalid; }}));
}

TEST(CaptureJournalCrash, WhatIsCommittedSurvivesAKillAtAnyInstantAndIsRecovered)
{
    // Only the kill delays come from this seed. It is part of every failure message, so the same
    // delays can be set up again, though the timing of the writer itself still varies.
    const quint32 seed = QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    qint64 worstLoss = 0;
    for (int run = 0; run < kRuns; ++run) {
        TemporaryHome home;
        const QString library = home.filePath(QStringLiteral("Library"));
        const QString captureID = newUuidText();
        JournalWriterProcess writer({QStringLiteral("record"), library, captureID});
        // Two bytes are one 16-bit sample, so the run goes on as soon as anything at all is
        // committed.
        ASSERT_TRUE(waitUntilJournalCommitted(library, 2));

        // The other process's live journal is left alone.
        int invalid = 0;
        EXPECT_TRUE(recover(library, invalid).empty());
        EXPECT_EQ(invalid, 0);

        // The delay is 0 to 2499 ms after the first commit was seen. The predicate below never
        // holds, so the event loop runs for the whole delay.
        const auto instant = std::chrono::milliseconds(random.bounded(2500));
        runUntil([] { return false; }, instant);
        const qint64 appended = writer.kill();
        SCOPED_TRACE(testing::Message() << "run " << run << ", killed after " << instant.count() << " ms, "
                                        << appended << " bytes appended");

        const std::optional<LibraryJournalOnDisk> left = LibraryJournalOnDisk::read(library);
        ASSERT_TRUE(left);
        const QString journal = left->directory;
        const QByteArray written = fileBytes(left->audioPath());
        const CaptureJournalManifest &manifest = left->manifest;
        EXPECT_EQ(manifest.captureID, captureID);
        // Samples are two bytes wide, so an odd count would cut one in half.
        EXPECT_EQ(manifest.committedBytes % 2, 0);
        EXPECT_LE(manifest.committedBytes, written.size());
        EXPECT_LE(manifest.committedBytes, appended);
        // Only the committed prefix is compared; the audio file may hold more bytes after it.
        EXPECT_EQ(written.left(manifest.committedBytes), journalPattern(0, manifest.committedBytes));

        const auto records = recover(library, invalid);
        EXPECT_EQ(invalid, 0);
        ASSERT_EQ(records.size(), 1u);
        const qint64 payload = left->recoverableBytes();
        const QByteArray wav = fileBytes(records[0]->audioURL().toLocalFile());
        EXPECT_EQ(records[0]->byteCount(), payload);
        EXPECT_EQ(wav.left(kWavHeaderBytes), wavHeader(quint64(payload), 24000, 1, 16));
        EXPECT_EQ(wav.mid(kWavHeaderBytes), journalPattern(0, payload));
        // With 144000 bytes appended and 60000 recovered, the loss is 84000 bytes or 1.75 s,
        // within the 96000 allowed.
        EXPECT_LE(appended - payload, kMostLost);
        worstLoss = std::max(worstLoss, appended - payload);

        // Retiring comes last, once the WAV has been read, as it is expected to remove the
        // journal's directory.
        waitFor(records[0]->retire());
        EXPECT_FALSE(QFile::exists(journal));
    }
    std::printf("worst loss: %lld bytes (%.2f s of audio)\n", static_cast<long long>(worstLoss),
                double(worstLoss) / 48000);
    RecordProperty("worst_loss_bytes", std::to_string(worstLoss));
}

}
