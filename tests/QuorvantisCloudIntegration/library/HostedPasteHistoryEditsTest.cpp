// SPDX-License-Identifier: GPL-3.0-or-later
// Paste history edits in hosted mode against the service double: the outbox flushed, the service's
// copy deleted, then the outbox and the local history.
#include "HostedOutboxDrainFixture.h"

namespace hosted_paste_history_edits_test {

using Access = HostedRecordingDriverAccess;

// Drives the two paste history edits, deleting one receipt and clearing them all, through a
// driver, its saved outbox and the service double. An edit first submits what the outbox holds,
// then sends its DELETE, and only after the answer removes the receipts from the outbox and the
// local Library. To reach the time between request and answer, a test stalls the DELETE on a gate,
// changes the driver's outbox meanwhile and then opens the gate. A failed submission must leave
// all three places as they were.
class HostedPasteHistoryEditsTest : public HostedOutboxDrainFixture {
protected:
    // A driver over a Library whose paste history is `stored`, which the service has too.
    std::shared_ptr<HostedRecordingDriver> driverOverHistory(const QList<PasteReceipt> &stored)
    {
        // The archive has to be in the folder before makeCore(), so that the core starts with this
        // history.
        LibraryArchive{{}, stored}.write(folder);
        core = makeCore();
        for (const PasteReceipt &local : stored) {
            HostedPasteHistory::Receipt copy;
            copy.id = local.id;
            hosted.pasteHistory.store(copy);
        }
        return makeDrainingDriver();
    }

    // Holds the service's answer to the next DELETE of `path` until the returned gate opens.
    std::shared_ptr<HttpGate> holdDelete(const QByteArray &path)
    {
        // The gate is shared between the test, which opens it, and the fault waiting on it, so it
        // lives as long as either needs it.
        auto gate = std::make_shared<HttpGate>();
        hosted.server().fault("DELETE", path, HttpFaults::stall(gate));
        return gate;
    }

    // Counts DELETE requests on any path, so a deletion sent to an unexpected address is counted
    // too.
    qsizetype allDeletes()
    {
        qsizetype count = 0;
        for (const HttpStandIn::Request &request : hosted.server().requests())
            count += request.method == "DELETE" ? 1 : 0;
        return count;
    }
};

TEST_F(HostedPasteHistoryEditsTest, AReceiptIsDeletedOnTheServiceAsGivenThenFromTheOutboxAndHereAsStored)
{
    const PasteReceipt local = receipt(QLatin1String(lowerId));
    const PasteReceipt other = receipt(QLatin1String(otherId));
    const auto driver = driverOverHistory({local, other});
    const QByteArray upperPath = kPastePath + '/' + QByteArray(upperId);
    // The fault has to be in place before the edit starts, or the DELETE could be answered before
    // the outbox is changed below.
    const auto gate = holdDelete(upperPath);

    const SharedTask<void> deletion(driver->deletePasteReceipt(QLatin1String(upperId)));
    // Once a request is stalled, the flush before it is over, so what is queued next cannot have
    // been submitted by this edit and has to be removed by it.
    ASSERT_TRUE(runUntil([&] { return hosted.server().stalled() == 1; }));
    // Queued while the DELETE was on the wire, in the letter case the Library keeps.
    Access::outbox(*driver) = queuing({local, other}, {{QLatin1String(lowerId), admitted(local, std::nullopt, std::nullopt)}});
    gate->open();

    EXPECT_EQ(endingOf(deletion), QString());
    // The request keeps the upper-case id it was given, yet the lower-case copies on the service,
    // in the outbox and in the Library all go: ids match whatever their letter case.
    EXPECT_EQ(hosted.server().count("DELETE", upperPath), 1);
    EXPECT_FALSE(hosted.pasteHistory.stored(QLatin1String(lowerId)));
    EXPECT_TRUE(hosted.pasteHistory.stored(QLatin1String(otherId)));
    const Outbox left = outboxOnDisk();
    EXPECT_EQ(ids(left.receipts), QStringList{other.id});
    EXPECT_TRUE(left.receiptAdmissions.isEmpty());
    EXPECT_EQ(ids(core->receipts()), QStringList{other.id});
}

TEST_F(HostedPasteHistoryEditsTest, ClearingDeletesTheWholeHistoryAndKeepsQueuedTitlesAndDeletions)
{
    const PasteReceipt local = receipt(QLatin1String(lowerId));
    const auto driver = driverOverHistory({local});
    const auto gate = holdDelete(kPastePath);

    const SharedTask<void> clearing(driver->clearPasteHistory());
    ASSERT_TRUE(runUntil([&] { return hosted.server().stalled() == 1; }));
    Outbox pending = queuing({receipt(QLatin1String(otherId))}, {{QLatin1String(otherId), admitted(local, std::nullopt, std::nullopt)}});
    // Titles and deletions belong to recordings. The deletion shares its id with the queued
    // receipt, so clearing by id alone would lose it.
    pending.titles.insert(QLatin1String(lowerId), QStringLiteral("Chosen here"));
    pending.deletions.insert(QLatin1String(otherId), DeletionIntent{});
    Access::outbox(*driver) = pending;
    gate->open();

    EXPECT_EQ(endingOf(clearing), QString());
    EXPECT_EQ(hosted.server().count("DELETE", kPastePath), 1);
    EXPECT_FALSE(hosted.pasteHistory.stored(QLatin1String(lowerId)));
    // The expected outbox is the queued one with only its receipts and their admissions emptied;
    // comparing it whole shows that nothing else was touched.
    pending.receipts.clear();
    pending.receiptAdmissions.clear();
    EXPECT_EQ(outboxOnDisk(), pending);
    EXPECT_TRUE(core->receipts().isEmpty());
}

TEST_F(HostedPasteHistoryEditsTest, AReceiptThatCannotBeSubmittedStopsEitherEditBeforeAnythingIsDeleted)
{
    const PasteReceipt local = receipt(QLatin1String(lowerId));
    const PasteReceipt queued = receipt(QLatin1String(otherId));
    using Edit = std::function<QCoro::Task<void>(HostedRecordingDriver &)>;
    const std::vector<std::pair<const char *, Edit>> edits{
        {"deleting one receipt", [](HostedRecordingDriver &driver) { return driver.deletePasteReceipt(QLatin1String(lowerId)); }},
        {"clearing the history", [](HostedRecordingDriver &driver) { return driver.clearPasteHistory(); }},
    };
    for (const auto &[name, edit] : edits) {
        SCOPED_TRACE(name);
        // Written before the driver is made, so the driver starts with a receipt it still has to
        // submit.
        writeOutbox(queuing({queued}));
        const auto driver = driverOverHistory({local});
        // The queued receipt's POST gets a 503, so the edit ends in the flush, with the service's
        // message as its error.
        hosted.server().fault("POST", kPastePath, HttpFaults::errorStatus(503, "UNAVAILABLE", HttpFault::ErrorShape::flat));

        EXPECT_EQ(endingOf(edit(*driver)), QStringLiteral("The hosted service is temporarily unavailable. Try again shortly."));

        // The double is shared by both rounds and its log is not reset, so zero in the second
        // round covers the first as well.
        EXPECT_EQ(allDeletes(), 0);
        EXPECT_EQ(ids(outboxOnDisk().receipts), QStringList{queued.id});
        EXPECT_EQ(ids(core->receipts()), QStringList{local.id});
        EXPECT_TRUE(hosted.pasteHistory.stored(QLatin1String(lowerId)));
        // Ends this driver's pending work before the next round builds another over the same
        // folder and service.
        driver->cancelBackgroundWork();
    }
}

}
