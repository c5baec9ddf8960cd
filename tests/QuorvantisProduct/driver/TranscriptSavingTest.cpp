// SPDX-License-Identifier: GPL-3.0-or-later
#include "DriverTestFixture.h"

#include <QuorvantisFoundation/Uuid.h>

namespace {

// Hands transcripts to a driver and checks the three places where the result shows: the list in
// memory, the archive file and the events sent to the session. The list changes inside
// saveTranscript itself, while the file and the saved event come later. Tests therefore wait
// through save(), runUntil or the preparation for termination before they read the file back.
// Those events gather in the fixture's `events`, whose kinds and order are part of what is
// checked. Further tests cover a failed write, edits and removals that overtake a write, and a
// driver that is no longer active.
const QString kSavedCapture = QStringLiteral("3B2A1C0D-5E6F-4A7B-8C9D-0E1F2A3B4C5D");

// The capture id decides which entry the result lands in: with one, the entry carries that id, and
// without one it takes the result's own fresh id. When `processed` is left out, the raw text
// becomes the entry's text.
TranscriptionResult result(std::optional<QString> captureID, const QString &raw,
                           std::optional<QString> processed = std::nullopt)
{
    return TranscriptionResult{.id = QUuid::createUuid(),
                               .rawText = raw,
                               .processedText = std::move(processed),
                               .timestamp = QDateTime(QDate(2025, 2, 1), QTime(9, 30), Qt::UTC),
                               .captureID = std::move(captureID),
                               .audioURL = QUrl::fromLocalFile(QStringLiteral("/tmp/new.wav"))};
}

class TranscriptSavingTest : public PublicEngineDriverTest {
protected:
    const RecordingItem &front(const PublicEngineDriver &driver) const { return driver.recordings().front(); }

    // Saves `saved` and waits until the driver has said so: the file is written off the main
    // thread, and the saved event follows it.
    testing::AssertionResult save(PublicEngineDriver &driver, const TranscriptionResult &saved, double duration)
    {
        // Counted before the call because events from earlier saves stay in the list. On a second
        // save `before` is 1 and the wait ends at 2; looking for just any saved event would
        // succeed at once.
        const qsizetype before = std::count_if(events.cbegin(), events.cend(), isSaved);
        driver.saveTranscript(saved, duration);
        if (runUntil([&] { return std::count_if(events.cbegin(), events.cend(), isSaved) > before; }))
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << "no saved event";
    }

    static bool isSaved(const DriverEvent &event) { return std::holds_alternative<DriverEvent::Saved>(event.payload); }
};

TEST_F(TranscriptSavingTest, ANewResultBecomesANewEntry)
{
    const auto driver = makeDriver();
    const TranscriptionResult saved = result(std::nullopt, QStringLiteral("raw words"), QStringLiteral("Clean words\nmore"));

    driver->saveTranscript(saved, 4.5);
    // In the Library at once; the session hears of it once the file holds it.
    ASSERT_EQ(driver->recordings().size(), 1);
    ASSERT_TRUE(runUntil([&] { return !events.empty(); }));

    ASSERT_EQ(driver->recordings().size(), 1);
    const RecordingItem &item = front(*driver);
    EXPECT_EQ(item.id, uuidText(saved.id));
    // The title is the first line of the processed text, while the segment below keeps both lines
    // and the raw text stays apart.
    EXPECT_EQ(item.title, QStringLiteral("Clean words"));
    EXPECT_EQ(item.segments.size(), 1);
    EXPECT_EQ(item.segments.front().text, QStringLiteral("Clean words\nmore"));
    EXPECT_EQ(item.rawText, QStringLiteral("raw words"));
    EXPECT_EQ(item.createdAt, ReferenceDate::fromDateTime(saved.timestamp));
    EXPECT_EQ(item.duration, 4.5);
    EXPECT_EQ(item.audioURL, saved.audioURL);
    EXPECT_TRUE(item.isSaved);
    EXPECT_EQ(item.transcriptionState, RecordingTranscriptionState::complete);
    // Read back from disk and compared as a whole list, so a field lost on the way to the file
    // would show here.
    EXPECT_EQ(LibraryArchive::read(folder())->recordings, driver->recordings());
    EXPECT_EQ(eventKinds(), QStringList{QStringLiteral("saved")});
}

TEST_F(TranscriptSavingTest, AnExistingEntryKeepsWhatItHad)
{
    RecordingItem existing = entry(kSavedCapture, RecordingTranscriptionState::pending);
    existing.title = QStringLiteral("My own title");
    existing.audioURL = QUrl::fromLocalFile(QStringLiteral("/tmp/kept.wav"));
    existing.hostedTranscriptLimit = 1800;
    existing.previousTranscripts = QStringList{QStringLiteral("older")};
    RecordingItem untitled = entry(QStringLiteral("U"), std::nullopt);
    untitled.title.clear();
    // The order matters below: saving into an existing entry keeps its place, so the untitled one
    // stays at index 0 and the titled one at index 1.
    store({untitled, existing});
    const auto driver = makeDriver();

    // The duration 99 and the result's own audio address are on offer here, yet the entry must
    // keep the values it was stored with.
    ASSERT_TRUE(save(*driver, result(kSavedCapture, QStringLiteral("Fresh text")), 99));
    // A lone line break has no line to take a title from, and the stored title is empty too, so
    // the entry falls back to "New recording".
    ASSERT_TRUE(save(*driver, result(QStringLiteral("U"), QStringLiteral("\n")), 1));

    const RecordingItem &untitledSaved = driver->recordings()[0];
    const RecordingItem &saved = driver->recordings()[1];
    EXPECT_EQ(saved.id, kSavedCapture);
    EXPECT_EQ(saved.title, QStringLiteral("My own title"));
    EXPECT_EQ(saved.createdAt, existing.createdAt);
    EXPECT_EQ(saved.duration, existing.duration);
    EXPECT_EQ(saved.audioURL, existing.audioURL);
    // Stored as pending, the entry reads interrupted here: saving a result into an existing entry
    // does not mark it complete.
    EXPECT_EQ(saved.transcriptionState, RecordingTranscriptionState::interrupted);
    // The earlier list is cleared, not extended: "older" is gone and nothing takes its place.
    EXPECT_EQ(saved.previousTranscripts, std::nullopt);
    EXPECT_EQ(untitledSaved.title, QStringLiteral("New recording"));
    EXPECT_EQ(untitledSaved.segments.front().text, QStringLiteral("\n"));
    EXPECT_EQ(driver->recordings().size(), 2);
}

TEST_F(TranscriptSavingTest, AResultListedAtCaptureStartGetsNoOrigin)
{
    const auto driver = makeDriver();
    const TranscriptionResult earlier = result(std::nullopt, QStringLiteral("before"));
    // The engine lists the result before it is saved. The entry must then carry neither a station
    // nor a device id.
    installFakeEngine(*driver, [&](FakeRecordingEngine &engine) { engine.transcriptions = {earlier}; });

    ASSERT_TRUE(save(*driver, earlier, 1));

    EXPECT_EQ(front(*driver).originStation, std::nullopt);
    EXPECT_EQ(front(*driver).originDeviceID, std::nullopt);
}

TEST_F(TranscriptSavingTest, AFailedWriteKeepsTheEntryUnsavedAndSaysSo)
{
    const auto driver = makeDriver();
    // Blocked once the driver exists, so that it is the transcript's write that fails.
    blockWrites();

    // This wait succeeds although the write fails, because a saved event is sent in both cases.
    // What tells them apart is `isSaved` on the recording it carries.
    ASSERT_TRUE(save(*driver, result(kSavedCapture, QStringLiteral("Words")), 2));

    // The failure must come before the saved event. This is an ASSERT because the next lines index
    // the list and std::get throws when the payload is of another kind.
    ASSERT_EQ(eventKinds(), (QStringList{QStringLiteral("failure"), QStringLiteral("saved")}));
    EXPECT_EQ(std::get<DriverEvent::Failure>(events[0].payload).message,
              QStringLiteral("The transcript is ready, but saving failed. Copy or export it before closing."));
    EXPECT_FALSE(std::get<DriverEvent::Saved>(events[1].payload).recording.isSaved);
    EXPECT_EQ(front(*driver).id, kSavedCapture);
    EXPECT_FALSE(front(*driver).isSaved);
    EXPECT_TRUE(driver->hasUnsavedRecordings());
}

TEST_F(TranscriptSavingTest, AWaitingEnhancementFollowsTheSave)
{
    const auto driver = makeDriver();
    // No entry has this id yet, so the text waits among the pending enhancements. The save then
    // picks it up, which adds the library event after the saved one and empties the pending list.
    driver->applyEnhancement(kSavedCapture, QStringLiteral("Cleaned."));

    ASSERT_TRUE(save(*driver, result(kSavedCapture, QStringLiteral("Words")), 2));

    EXPECT_EQ(eventKinds(), (QStringList{QStringLiteral("saved"), QStringLiteral("library")}));
    EXPECT_EQ(front(*driver).segments.front().text, QStringLiteral("Cleaned."));
    EXPECT_EQ(front(*driver).rawText, QStringLiteral("Words"));
    EXPECT_TRUE(driver->pendingEnhancements().isEmpty());
}

// The file is written off the main thread, one write after the other: an edit made while a large
// transcript is still being written lands after it, and the file ends as the Library in memory.
TEST_F(TranscriptSavingTest, WritesLandInTheOrderTheyWereMade)
{
    const auto driver = makeDriver();
    // 1048576 / 5 gives 209715 repeats of five characters, 1048575 in all, so that the first write
    // takes long enough for the later calls to queue behind it.
    const QString megabyte = QStringLiteral("word ").repeated(1048576 / 5);

    driver->saveTranscript(result(kSavedCapture, megabyte), 2);
    driver->saveTranscript(result(QStringLiteral("U"), QStringLiteral("Second")), 1);
    EXPECT_EQ(outcome(driver->rename(kSavedCapture, QStringLiteral("Renamed"))), std::nullopt);
    ASSERT_TRUE(runUntil([&] { return eventKinds().count(QStringLiteral("saved")) == 2; }));

    ASSERT_EQ(driver->recordings().size(), 2);
    // New entries go to the front: "U" was saved second and sits at index 0, which moves the
    // renamed one to index 1.
    EXPECT_EQ(driver->recordings()[1].title, QStringLiteral("Renamed"));
    EXPECT_EQ(driver->recordings()[1].rawText, megabyte);
    EXPECT_EQ(LibraryArchive::read(folder())->recordings, driver->recordings());
}

// Quitting waits for the transcript's file and its announcement: nothing handed to the writer is
// lost, and an entry whose write failed is unsaved by the time the session looks.
TEST_F(TranscriptSavingTest, QuittingWaitsForTheTranscriptsWrite)
{
    const auto driver = makeDriver();
    driver->saveTranscript(result(kSavedCapture, QStringLiteral("word ").repeated(1048576 / 5)), 2);

    EXPECT_EQ(outcome(driver->prepareForApplicationTermination()), std::nullopt);
    // There is no runUntil here: once the preparation has ended, the event must already have been
    // delivered.
    EXPECT_EQ(eventKinds(), QStringList{QStringLiteral("saved")});
    EXPECT_EQ(LibraryArchive::read(folder())->recordings, driver->recordings());

    blockWrites();
    driver->saveTranscript(result(QStringLiteral("U"), QStringLiteral("Lost?")), 1);
    // The preparation also ends without an error when the write fails. Its outcome alone does not
    // say that quitting is fine; the two checks below do.
    EXPECT_EQ(outcome(driver->prepareForApplicationTermination()), std::nullopt);
    EXPECT_TRUE(driver->hasUnsavedRecordings());
    EXPECT_FALSE(driver->isReadyForApplicationTermination());
}

// A removal made before the transcript's write is done lands after it; the entry is then no
// longer announced, so the session does not show it again.
TEST_F(TranscriptSavingTest, AnEntryRemovedBeforeItsWriteIsDoneIsNotAnnounced)
{
    const auto driver = makeDriver();
    driver->saveTranscript(result(kSavedCapture, QStringLiteral("word ").repeated(1048576 / 5)), 2);
    waitForTask(driver->removeLocalRecording(kSavedCapture, std::nullopt));

    EXPECT_EQ(outcome(driver->prepareForApplicationTermination()), std::nullopt);
    // The one event belongs to the removal. Preparing for termination has waited for the writer by
    // now, so a late saved event would be in this list.
    EXPECT_EQ(eventKinds(), QStringList{QStringLiteral("library")});
    EXPECT_TRUE(driver->recordings().isEmpty());
    EXPECT_TRUE(LibraryArchive::read(folder())->recordings.isEmpty());
}

TEST_F(TranscriptSavingTest, AnInactiveDriverSavesNothing)
{
    const auto driver = makeDriver();
    driver->cancelBackgroundWork();

    driver->saveTranscript(result(kSavedCapture, QStringLiteral("Words")), 2);

    EXPECT_TRUE(driver->recordings().isEmpty());
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(pathExists(file()));
}

} // namespace
