// SPDX-License-Identifier: GPL-3.0-or-later
#include "JournalWriterProcess.h"

#include <QuorvantisFoundation/Uuid.h>
#include <QuorvantisProduct/journal/JournalFiles.h>

#include <tests/doubles/journal-writer/JournalPattern.h>
#include <tests/support/EventLoop.h>
#include <tests/support/TemporaryHome.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace {

constexpr int kRuns = 20;

QString onlyJournal(const QString &library)
{
    const QString journals = library + QStringLiteral("/capture-journals");
    const QStringList entries = QDir(journals).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    return entries.size() == 1 ? journals + u'/' + entries.first() : QString();
}

TEST(CaptureJournalCrash, WhatIsCommittedSurvivesAKillAtAnyInstant)
{
    const quint32 seed = QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    for (int run = 0; run < kRuns; ++run) {
        TemporaryHome home;
        const QString library = home.filePath(QStringLiteral("Library"));
        const QString captureID = newUuidText();
        JournalWriterProcess writer({QStringLiteral("record"), library, captureID});
        ASSERT_TRUE(writer.waitUntilAppended(kJournalWriterChunkBytes));
        const auto instant = std::chrono::milliseconds(random.bounded(2500));
        runUntil([] { return false; }, instant);
        const qint64 appended = writer.kill();
        SCOPED_TRACE(testing::Message() << "run " << run << ", killed after " << instant.count() << " ms, "
                                        << appended << " bytes appended");

        const QString journal = onlyJournal(library);
        ASSERT_FALSE(journal.isEmpty());
        QFile audio(journal + QStringLiteral("/audio.pcm"));
        ASSERT_TRUE(audio.open(QIODevice::ReadOnly));
        const QByteArray written = audio.readAll();
        if (!QFile::exists(journal + QStringLiteral("/manifest.json"))) {
            // Killed before the binding reached the disk: nothing can have been written.
            EXPECT_TRUE(written.isEmpty());
            continue;
        }
        const CaptureJournalManifest manifest = JournalFiles::readManifest(journal);
        EXPECT_EQ(manifest.captureID, captureID);
        EXPECT_EQ(manifest.committedBytes % 2, 0);
        EXPECT_LE(manifest.committedBytes, written.size());
        EXPECT_LE(manifest.committedBytes, appended);
        EXPECT_EQ(written.left(manifest.committedBytes), journalPattern(0, manifest.committedBytes));
    }
}

}
