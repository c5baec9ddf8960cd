// SPDX-License-Identifier: GPL-3.0-or-later
#include "CaptureTestFixture.h"

namespace {

// Releases a driver in the middle of a capture and checks that the audio journal on disk outlives
// it. A second driver on the same folder then turns that journal into an interrupted recording
// when it refreshes, and removes it.
class DriverTeardownTest : public CaptureDriverTest {};

TEST_F(DriverTeardownTest, ADriverReleasedDuringACaptureLeavesItsJournalForTheNextPass)
{
    startRecording();
    EngineCaptureScript script(folder());
    script.record(*wrapped);
    const QStringList journal = journals();
    ASSERT_EQ(journal.size(), 1);
    const QString journalFolder = folder() + QStringLiteral("/capture-journals/") + journal.front();
    scheduler.advance(std::chrono::seconds(1));
    // The manifest is written on the journal's queue: it may not be there yet.
    ASSERT_TRUE(runUntil([&] {
        try {
            return JournalFiles::readManifest(journalFolder).committedBytes > 0;
        } catch (const std::exception &) {
            // A manifest that cannot be read yet throws, which here means poll again.
            return false;
        }
    }));
    // Copied before the release, so the check below covers the calls made up to here.
    const QStringList calls = engine->calls;

    driver.reset();
    script.session.reset();
    wrapped.reset();

    EXPECT_EQ(journals(), journal);
    EXPECT_EQ(calls, QStringList{QStringLiteral("start")});
    const auto next = makeDriver();
    EXPECT_EQ(outcomeOf(next->refresh()), QString());
    ASSERT_EQ(next->recordings().size(), 1);
    EXPECT_EQ(next->recordings().front().id, script.captureID);
    EXPECT_EQ(next->recordings().front().transcriptionState, RecordingTranscriptionState::interrupted);
    EXPECT_TRUE(journals().isEmpty());
}

} // namespace
