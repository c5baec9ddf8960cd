// SPDX-License-Identifier: GPL-3.0-or-later
// The outbox's save and background sync, and the one flush every caller shares.
#include "HostedOutboxDrainFixture.h"

namespace hosted_outbox_sync_test {

using Access = HostedRecordingDriverAccess;

// Two sentences for two different failures: this one when the outbox file could not be written,
// the next when the write landed but the service did not take what it held. The tests compare
// whole strings, so the driver's wording must match exactly.
const QString kNotQueued = QStringLiteral("The recording is saved on this computer, but hosted sync could not be queued.");
const QString kWaiting = QStringLiteral("Saved on this computer. Hosted changes are waiting to sync; reopen the library to retry.");

// The tests here queue receipt r-1 on disk, hold or fail its POST at the fake server, and send
// saves or flushes to a draining driver. Because the POST stands still at a gate, a test can act
// in the middle of a drain and then let it finish.
class HostedOutboxSyncTest : public HostedOutboxDrainFixture {
protected:
    // Repeated reports stay in the list, so comparing it with a one-element list also proves that
    // the message was sent once.
    QStringList failures() const
    {
        QStringList messages;
        for (const auto &[failure, scope] : sent<DriverEvent::Failure>())
            messages << failure.message;
        return messages;
    }

    // POSTs of receipts wait at the returned gate, then get `status` unless it is 0.
    std::shared_ptr<HttpGate> holdPosts(int status = 0)
    {
        const auto gate = std::make_shared<HttpGate>();
        // Status 0 leaves a default fault that carries only the gate, so once it opens the POST is
        // answered normally. With 503 the same POST fails after the wait.
        HttpFault fault = status ? HttpFaults::errorStatus(status, "UNAVAILABLE", HttpFault::ErrorShape::flat) : HttpFault{};
        fault.gate = gate;
        // Sticky keeps the fault in place for later POSTs too, until clearFaults() removes it.
        hosted.server().fault("POST", kPastePath, fault, {.sticky = true});
        return gate;
    }
};

TEST_F(HostedOutboxSyncTest, AFailedWriteIsReportedAndStartsNoSync)
{
    const auto driver = makeDrainingDriver();
    // A fixed suffix makes the temporary file's name predictable, so the next line can occupy it
    // and the outbox write fails.
    driver->outboxDocument().writer().uniqueSuffix = [] { return QStringLiteral("TAKEN"); };
    writeBytes(folder + QStringLiteral("/.hosted-outbox-TAKEN"), "occupied");
    coreSends(DriverEvent::saved(savedRecording(QLatin1String(lowerId))));

    ASSERT_TRUE(runUntil([&] { return !failures().isEmpty(); }));
    EXPECT_EQ(failures(), QStringList{kNotQueued});
    // The save never reached the outbox, so there is nothing new to send and only the failure is
    // reported.
    EXPECT_FALSE(Access::syncRunning(*driver));
}

TEST_F(HostedOutboxSyncTest, OneSyncCarriesEverySaveWhileItRunsAndReportsItsFailureOnce)
{
    writeOutbox(queuing({receipt(QStringLiteral("r-1"))}));
    const auto gate = holdPosts(503);
    const auto driver = makeDrainingDriver();
    // Before and after the sync task has begun.
    coreSends(DriverEvent::saved(savedRecording(QLatin1String(lowerId))));
    coreSends(DriverEvent::saved(savedRecording(QLatin1String(upperId))));
    // One stalled request proves the drain is inside its POST, so the third save arrives while the
    // sync is under way.
    ASSERT_TRUE(runUntil([&] { return hosted.server().stalled() == 1; }));
    coreSends(DriverEvent::saved(savedRecording(QLatin1String(otherId))));
    // The save reaches the running sync once its outbox write has landed.
    waitForBackgroundWrites();
    // Waiting for the disk is not enough: the write's outcome reaches this thread as a posted
    // event, which has to be delivered before the checks mean anything.
    deliverPostedEvents();
    EXPECT_TRUE(Access::syncRunning(*driver));
    EXPECT_FALSE(driver->isReadyForApplicationTermination());

    gate->open();
    ASSERT_TRUE(runUntil([&] { return !Access::syncRunning(*driver); }));
    // Three saves and a 503 give one message, because all of them joined the same sync.
    EXPECT_EQ(failures(), QStringList{kWaiting});
    EXPECT_FALSE(Access::flushRunning(*driver));
    EXPECT_TRUE(driver->terminationWork()->isIdle());
    // The saves that joined did not send the receipt again, and the 503 was not retried within
    // this sync.
    EXPECT_EQ(hosted.server().count("POST", kPastePath), 1);
}

TEST_F(HostedOutboxSyncTest, TheWaitingSentenceIsTakenBackOnceTheServiceAcceptsWhatWaited)
{
    writeOutbox(queuing({receipt(QStringLiteral("r-1"))}));
    const auto gate = holdPosts(503);
    const auto driver = makeDrainingDriver();
    coreSends(DriverEvent::saved(savedRecording(QLatin1String(lowerId))));
    gate->open();
    // The failure may be seen before the sync has wound down, so both are awaited. Otherwise the
    // next save could join the old sync instead of starting a new one.
    ASSERT_TRUE(runUntil([&] { return !failures().isEmpty() && !Access::syncRunning(*driver); }));
    ASSERT_EQ(failures(), QStringList{kWaiting});
    EXPECT_TRUE(sent<DriverEvent::Resolved>().empty());

    hosted.server().clearFaults();
    coreSends(DriverEvent::saved(savedRecording(QLatin1String(upperId))));
    // Waiting for the start comes first. Right after the save no sync may be running yet, and the
    // wait for its end would succeed at once without having tested anything.
    ASSERT_TRUE(runUntil([&] { return Access::syncRunning(*driver); }));
    ASSERT_TRUE(runUntil([&] { return !Access::syncRunning(*driver) && !Access::flushRunning(*driver); }));
    EXPECT_TRUE(outboxOnDisk().receipts.isEmpty());
    const auto resolved = sent<DriverEvent::Resolved>();
    ASSERT_EQ(resolved.size(), 1u);
    // The resolution carries the same sentence as the failure, which ties it to the report it
    // takes back.
    EXPECT_EQ(resolved.front().first.message, kWaiting);

    // Said once: the next sync that goes through has nothing to take back.
    coreSends(DriverEvent::saved(savedRecording(QLatin1String(otherId))));
    ASSERT_TRUE(runUntil([&] { return Access::syncRunning(*driver); }));
    ASSERT_TRUE(runUntil([&] { return !Access::syncRunning(*driver) && !Access::flushRunning(*driver); }));
    EXPECT_EQ(sent<DriverEvent::Resolved>().size(), 1u);
}

TEST_F(HostedOutboxSyncTest, ARetiredDriversSyncEndsWithoutAReport)
{
    writeOutbox(queuing({receipt(QStringLiteral("r-1"))}));
    // No status is given, so the service would accept the POST. Only the cancellation can keep the
    // receipt in the outbox.
    const auto gate = holdPosts();
    const auto driver = makeDrainingDriver();
    coreSends(DriverEvent::saved(savedRecording(QLatin1String(lowerId))));
    ASSERT_TRUE(runUntil([&] { return hosted.server().stalled() == 1; }));

    driver->cancelBackgroundWork();
    gate->open();
    // The sync and the flush beneath it are tracked separately, and both must have ended before
    // the outbox is read.
    ASSERT_TRUE(runUntil([&] { return !Access::syncRunning(*driver) && !Access::flushRunning(*driver); }));
    EXPECT_TRUE(failures().isEmpty());
    // The receipt waits with its admission for the next drain.
    EXPECT_EQ(ids(outboxOnDisk().receipts), QStringList{"r-1"});
    EXPECT_EQ(outboxOnDisk().receiptAdmissions.size(), 1);
    EXPECT_TRUE(driver->terminationWork()->isIdle());
}

TEST_F(HostedOutboxSyncTest, FlushCallersShareOneDrainAndACancelledCallerOnlyStopsWaiting)
{
    writeOutbox(queuing({receipt(QStringLiteral("r-1"))}));
    const auto gate = holdPosts();
    const auto driver = makeDrainingDriver();
    CancellationSource impatient;
    // Only the first caller has a token that can be cancelled; the other two show what its
    // cancellation leaves untouched.
    const SharedTask<void> first(Access::flush(*driver, impatient.token()));
    const SharedTask<void> second(Access::flush(*driver));
    const SharedTask<void> third(Access::flush(*driver));
    ASSERT_TRUE(runUntil([&] { return hosted.server().stalled() == 1; }));
    EXPECT_FALSE(driver->isReadyForApplicationTermination());

    impatient.cancel();
    EXPECT_EQ(endingOf(first), QStringLiteral("cancelled"));
    // Cancelling one caller ends its own wait, not the drain, since the other two still depend on
    // it.
    EXPECT_TRUE(Access::flushRunning(*driver));
    gate->open();
    EXPECT_EQ(endingOf(second), QString());
    EXPECT_EQ(endingOf(third), QString());
    // Three callers, one POST: the second and third joined the drain that the first had started.
    EXPECT_EQ(hosted.server().count("POST", kPastePath), 1);
    EXPECT_EQ(outboxOnDisk(), Outbox());
    EXPECT_FALSE(Access::flushRunning(*driver));
    EXPECT_TRUE(driver->terminationWork()->isIdle());

    // The next flush is a drain of its own.
    EXPECT_EQ(flushed(*driver), QString());
}

TEST_F(HostedOutboxSyncTest, RetiringTheDriverEndsTheFlushWithACancellation)
{
    writeOutbox(queuing({receipt(QStringLiteral("r-1"))}));
    const auto gate = holdPosts();
    const auto driver = makeDrainingDriver();
    const SharedTask<void> flushing(Access::flush(*driver));
    ASSERT_TRUE(runUntil([&] { return hosted.server().stalled() == 1; }));

    driver->cancelBackgroundWork();
    // The gate is still closed here, so the caller hears of the cancellation without waiting for
    // the server's answer.
    EXPECT_EQ(endingOf(flushing), QStringLiteral("cancelled"));
    gate->open();
    EXPECT_FALSE(Access::flushRunning(*driver));
    // The held request may unwind after the flush has ended, so idleness is polled for instead of
    // checked once.
    EXPECT_TRUE(runUntil([&] { return driver->terminationWork()->isIdle(); }));
}

}
