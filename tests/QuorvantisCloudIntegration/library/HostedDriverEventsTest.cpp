// SPDX-License-Identifier: GPL-3.0-or-later
// What a hosted driver makes of the events of `core`.
#include "HostedRecordingDriverFixture.h"

namespace hosted_driver_events_test {

// Feeds events to the driver through coreSends and checks what becomes of them: the receipts
// queued in its outbox, the recordings it holds, its archive revision, its audio queue and the
// events that go on to the session. The fixture has a driver from the start. A test that needs a
// stored Library or outbox writes the files first and then replaces the driver. Ids come in two
// spellings of one UUID, upperId and lowerId, and as otherId, so that matching by UUID can be told
// from matching by text.
class HostedDriverEventsTest : public HostedRecordingDriverFixture {
protected:
    PasteReceipt receipt(const QString &id, const QString &text = QStringLiteral("pasted")) const
    {
        return PasteReceipt{.id = id,
                            .destination = QStringLiteral("Editor"),
                            .text = text,
                            .createdAt = ReferenceDate::fromDateTime(scheduler.clock().currentDateTime())};
    }

    // Joins each id to its text, so one comparison covers the number of queued receipts, their
    // order, the letters of the id and the text.
    QStringList queuedReceipts() const
    {
        QStringList ids;
        for (const PasteReceipt &queued : driver->outbox().receipts)
            ids << queued.id + u':' + queued.text;
        return ids;
    }

    quint64 revision() const { return HostedRecordingDriverAccess::archiveRevision(*driver); }

    // Gives the Library folder these receipts, and a driver over a new `core` that reads them.
    void storeReceipts(const QList<PasteReceipt> &receipts)
    {
        // The files come first, then `core`, then the driver: objects made earlier would have
        // started from the folder as it was before.
        LibraryArchive{{}, receipts}.write(folder);
        core = makeCore();
        driver = makeDriver();
    }

    // This initializer runs after the base fixture is constructed, so makeDriver can use the
    // base's members. A test that assigns a new driver gives up this reference to the first one.
    std::shared_ptr<HostedRecordingDriver> driver = makeDriver();
};

TEST_F(HostedDriverEventsTest, OnlyReceiptsNewToTheLibraryAreQueuedAndWritten)
{
    const PasteReceipt known = receipt(QLatin1String(otherId));
    storeReceipts({known});
    // The receipt is new to the driver's event stream but already stored in the Library, so
    // nothing is queued.
    coreSends(DriverEvent::pasteHistory({known}));
    EXPECT_TRUE(driver->outbox().receipts.isEmpty());

    const PasteReceipt fresh = receipt(QLatin1String(upperId), QStringLiteral("first"));
    coreSends(DriverEvent::pasteHistory({fresh, known}));
    EXPECT_EQ(queuedReceipts(), QStringList{QLatin1String(upperId) + QStringLiteral(":first")});
    EXPECT_EQ(outboxWritten(), driver->outbox());

    // The same UUID in other letters, new to the history again, is the same receipt: it replaces
    // the queued one.
    const PasteReceipt again = receipt(QLatin1String(lowerId), QStringLiteral("second"));
    // This history takes the receipt out of the list while its queued copy stays in the outbox.
    // Without this step the next history would not bring it as new.
    coreSends(DriverEvent::pasteHistory({known}));
    coreSends(DriverEvent::pasteHistory({again, known}));
    EXPECT_EQ(queuedReceipts(), QStringList{QLatin1String(lowerId) + QStringLiteral(":second")});
    EXPECT_EQ(outboxWritten(), driver->outbox());
    // Histories that queued nothing are passed on as well: four were sent, four arrive.
    EXPECT_EQ(sent<DriverEvent::PasteHistory>().size(), 4u);
}

TEST_F(HostedDriverEventsTest, APasteMadeBeforeTheFirstHistoryIsQueued)
{
    // A capture that ends before the first refresh has read the Library: its paste comes in the
    // first history `core` sends.
    const PasteReceipt known = receipt(QLatin1String(otherId));
    storeReceipts({known});
    const PasteReceipt fresh = receipt(QLatin1String(upperId), QStringLiteral("before the refresh"));
    // No history came before this one, so only the stored Library can tell the known receipt from
    // the fresh one.
    coreSends(DriverEvent::pasteHistory({fresh, known}));
    EXPECT_EQ(queuedReceipts(), QStringList{QLatin1String(upperId) + QStringLiteral(":before the refresh")});
    EXPECT_EQ(outboxWritten(), driver->outbox());
}

TEST_F(HostedDriverEventsTest, ChangedListsRaiseTheArchiveRevisionUnlessARefreshWritesThem)
{
    const RecordingItem recording = savedRecording(QLatin1String(otherId));
    const PasteReceipt pasted = receipt(QLatin1String(otherId));
    struct Case {
        const char *name;
        DriverEvent event;
        bool applyingRemote;
        // The rise caused by this row alone, not the revision reached.
        quint64 raised;
    };
    // The rows share one driver and depend on their order. "The same Library again" raises nothing
    // only because the row before it has set that list. Over all six rows the revision rises by 1
    // + 0 + 0 + 1 + 0 + 0 = 2.
    const std::vector<Case> cases{
        {"a changed Library", DriverEvent::library({recording}), false, 1},
        {"the same Library again", DriverEvent::library({recording}), false, 0},
        {"a Library written by a refresh", DriverEvent::library({}), true, 0},
        {"a changed history", DriverEvent::pasteHistory({pasted}), false, 1},
        {"the same history again", DriverEvent::pasteHistory({pasted}), false, 0},
        {"a history written by a refresh", DriverEvent::pasteHistory({}), true, 0},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        HostedRecordingDriverAccess::setApplyingRemote(*driver, test.applyingRemote);
        const quint64 before = revision();
        coreSends(test.event);
        EXPECT_EQ(revision() - before, test.raised);
    }
    // The lists take what came either way, and a refresh's receipts are never queued.
    EXPECT_TRUE(HostedRecordingDriverAccess::recordings(*driver).isEmpty());
    HostedRecordingDriverAccess::setApplyingRemote(*driver, true);
    // Taken after the rows, which may have queued a receipt themselves. The receipt under upperId
    // has not been sent before, so it is the one that would join the outbox if the refresh flag
    // were not set.
    const Outbox queued = driver->outbox();
    coreSends(DriverEvent::pasteHistory({pasted, receipt(QLatin1String(upperId))}));
    EXPECT_EQ(driver->outbox(), queued);
}

TEST_F(HostedDriverEventsTest, EventsOtherThanTheLibraryReachTheSessionAsTheyCame)
{
    const OperationScope scope = refreshScope();
    SessionSnapshot busy;
    busy.phase = RecordingPhase::recording;
    // Library events are left out because the driver filters them by its pending deletions. The
    // other kinds must keep their order, since the checks below go by position.
    const std::vector<DriverEvent> passed{
        DriverEvent::snapshot(busy, scope),
        DriverEvent::pasteHistory({receipt(QLatin1String(otherId))}, scope),
        DriverEvent::saved(savedRecording(QLatin1String(otherId)), scope),
        DriverEvent::failure(QStringLiteral("Something went wrong."), scope),
    };
    for (const DriverEvent &event : passed)
        coreSends(event);
    // This has to stop the test on a mismatch, because the loop indexes events by the positions of
    // passed.
    ASSERT_EQ(events.size(), passed.size());
    for (std::size_t index = 0; index < passed.size(); ++index) {
        // Compares only which kind of event the variant holds. The contents of the last two are
        // compared after the loop.
        EXPECT_EQ(events[index].payload.index(), passed[index].payload.index());
        EXPECT_EQ(events[index].scope, scope);
    }
    EXPECT_EQ(std::get<DriverEvent::Saved>(events[2].payload).recording, std::get<DriverEvent::Saved>(passed[2].payload).recording);
    EXPECT_EQ(std::get<DriverEvent::Failure>(events[3].payload).message, QStringLiteral("Something went wrong."));
}

TEST_F(HostedDriverEventsTest, ASavedRecordingIsKeptFirstAndItsOutboxWritten)
{
    const RecordingItem first = savedRecording(QLatin1String(otherId));
    coreSends(DriverEvent::library({first}));
    const quint64 before = revision();
    RecordingItem saved = savedRecording(QLatin1String(upperId));
    coreSends(DriverEvent::saved(saved));
    saved.title = QStringLiteral("Renamed");
    // The same UUID in other letters: the second save must replace the first instead of adding a
    // third recording. The list then holds the renamed one, ahead of the older one.
    saved.id = QLatin1String(lowerId);
    coreSends(DriverEvent::saved(saved));

    // The replacement raises the revision just as the first save did.
    EXPECT_EQ(revision() - before, 2u);
    EXPECT_EQ(HostedRecordingDriverAccess::recordings(*driver), (QList<RecordingItem>{saved, first}));
    EXPECT_EQ(outboxOnDisk(), Outbox{});
    EXPECT_TRUE(runUntil([&] { return driver->terminationWork()->isIdle(); }));
}

TEST_F(HostedDriverEventsTest, ARecordingWithAPendingDeletionIsHiddenAndNothingOfItIsKept)
{
    const RecordingItem doomed = savedRecording(QLatin1String(lowerId));
    const RecordingItem kept = savedRecording(QLatin1String(otherId));
    storeLibrary({doomed, kept});
    // The deletion is queued in upper case while the recording carries the lower case id, so it is
    // found only if both are compared as one UUID.
    writeOutbox(deleting(QLatin1String(upperId), doomed.audioURL));
    driver = makeDriver();
    driver->updatePreferences(preferencesWith(TranscriptionMode::hosted, true));
    // The start gives consent for audio upload. Without it the empty audio queue below would prove
    // nothing.
    ASSERT_EQ(endingOf(driver->start(preferencesWith(TranscriptionMode::hosted, true))), QString());
    // Drops what the start itself sent, so that the check for no events sees only the save.
    events.clear();

    const quint64 before = revision();
    coreSends(DriverEvent::saved(doomed));
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(revision(), before);
    EXPECT_TRUE(audioQueueOf(*driver).isEmpty());
    // The hidden save has not used up the consent, as a save that is kept would.
    EXPECT_TRUE(HostedRecordingDriverAccess::captureAudioConsent(*driver));

    const OperationScope scope = refreshScope();
    coreSends(DriverEvent::library({doomed, kept}, scope));
    const auto libraries = sent<DriverEvent::Library>();
    ASSERT_EQ(libraries.size(), 1u);
    EXPECT_EQ(libraries[0].first.recordings, QList<RecordingItem>{kept});
    EXPECT_EQ(libraries[0].second, scope);
}

TEST_F(HostedDriverEventsTest, ASavedRecordingGoesToTheAudioQueueOnlyWhenItsCaptureHadConsent)
{
    const ProductPreferences consenting = preferencesWith(TranscriptionMode::hosted, true);
    driver->updatePreferences(consenting);
    ASSERT_EQ(endingOf(driver->start(consenting)), QString());
    EXPECT_TRUE(driver->audio().isCaptureBusy());
    const RecordingItem first = savedRecording(QLatin1String(upperId));
    coreSends(DriverEvent::saved(first));
    // One start gives consent for one recording, and the first save spends it.
    EXPECT_FALSE(HostedRecordingDriverAccess::captureAudioConsent(*driver));
    // The next recording was captured without a new start: it stays on this computer.
    coreSends(DriverEvent::saved(savedRecording(QLatin1String(otherId))));
    EXPECT_EQ(audioQueueOf(*driver), (QList<HostedAudioJob>{{QLatin1String(upperId), *first.audioURL}}));

    // Each snapshot sets the gate; once the capture has ended the queued audio is uploaded.
    SessionSnapshot ready;
    ready.phase = RecordingPhase::ready;
    coreSends(DriverEvent::snapshot(ready));
    EXPECT_FALSE(driver->audio().isCaptureBusy());
    EXPECT_TRUE(runUntil([&] { return hosted.server().count("PUT", audioPath(QLatin1String(upperId))) == 1; }));
    EXPECT_TRUE(runUntil([&] { return driver->audio().terminationWork()->isIdle(); }));
}

TEST_F(HostedDriverEventsTest, ARetiredDriverIgnoresCore)
{
    driver->cancelBackgroundWork();
    coreSends(DriverEvent::pasteHistory({receipt(QLatin1String(otherId))}));
    coreSends(DriverEvent::library({savedRecording(QLatin1String(otherId))}));
    coreSends(DriverEvent::failure(QStringLiteral("Something went wrong.")));
    EXPECT_TRUE(events.empty());
    // A driver that has taken no changed list is still at 0.
    EXPECT_EQ(revision(), 0u);
}

} // namespace hosted_driver_events_test
