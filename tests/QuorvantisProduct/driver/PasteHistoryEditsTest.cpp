// SPDX-License-Identifier: GPL-3.0-or-later
#include "DriverTestFixture.h"

namespace {

// Tests deleting one receipt and clearing the whole paste history, comparing receipts in memory,
// the archive on disk and the pasteHistory events. An edit changes the list in memory first, then
// waits for its write, and sends its event and answers the caller after that. Tests that hold
// writes look between these steps, and tests that block writes check that the old history comes
// back. Blocking has to follow makeDriver, which reads the stored file.
QStringList receiptIDs(const QList<PasteReceipt> &receipts)
{
    QStringList ids;
    for (const PasteReceipt &receipt : receipts)
        ids << receipt.id;
    return ids;
}

// The ID is enough here, since the tests count the engine's pastes and do not look into them.
RecentPaste onePaste()
{
    RecentPaste paste;
    paste.id = QUuid::createUuid();
    return paste;
}

// Throws std::bad_variant_access on another kind of event, so the callers check the kinds first.
// The reference points into `event` and is good for as long as that event exists.
const QList<PasteReceipt> &sentHistory(const DriverEvent &event)
{
    return std::get<DriverEvent::PasteHistory>(event.payload).receipts;
}

// Deleting goes by ID and takes every match: of a, b, c, b it leaves a, c. An unknown ID still
// writes the file and sends the full history, unlike deleting an unknown recording, which does
// neither.
TEST_F(PublicEngineDriverTest, DeletingAReceiptWritesAndSendsTheRemainingHistory)
{
    struct Case {
        QString deleted;
        QStringList remaining;
    };
    const std::vector<Case> cases{
        {QStringLiteral("b"), {QStringLiteral("a"), QStringLiteral("c")}},
        {QStringLiteral("missing"), {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("b")}},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.deleted.toStdString());
        events.clear();
        store({entry(QStringLiteral("A"), RecordingTranscriptionState::complete)},
              {receiptAged(1, QStringLiteral("a")), receiptAged(2, QStringLiteral("b")), receiptAged(3, QStringLiteral("c")),
               receiptAged(4, QStringLiteral("b"))});
        const auto driver = makeDriver();
        // Taken after the driver has read the file, so a different stamp means that the edit
        // wrote, even in the row where the receipts stay the same.
        const auto before = stamp();
        const OperationScope scope{.mutation = OperationScope::Context{QUuid::createUuid(), 2}};

        EXPECT_EQ(outcome(driver->deletePasteReceipt(test.deleted, scope)), std::nullopt);

        EXPECT_NE(stamp(), before);
        EXPECT_EQ(receiptIDs(driver->receipts()), test.remaining);
        EXPECT_EQ(LibraryArchive::read(folder())->receipts, driver->receipts());
        // The file holds both lists, so writing the history must carry the recordings along
        // unchanged.
        EXPECT_EQ(LibraryArchive::read(folder())->recordings, driver->recordings());
        ASSERT_EQ(eventKinds(), QStringList{QStringLiteral("pasteHistory")});
        EXPECT_EQ(sentHistory(events.front()), driver->receipts());
        EXPECT_EQ(events.front().scope, scope);
    }
}

TEST_F(PublicEngineDriverTest, ClearingThePasteHistoryWritesAndSendsAnEmptyListAndEmptiesTheEngine)
{
    // The empty history is a row of its own: clearing it still writes and sends one event.
    for (const QList<PasteReceipt> &stored : {QList<PasteReceipt>{}, QList<PasteReceipt>{receiptAged(1), receiptAged(2)}}) {
        SCOPED_TRACE(stored.size());
        events.clear();
        store({}, stored);
        const auto driver = makeDriver();
        // The engine keeps recent pastes of its own beside the driver's receipts, and a clear has
        // to empty both.
        FakeRecordingEngine &engine = installFakeEngine(*driver, [](FakeRecordingEngine &fake) {
            fake.pastes = {onePaste()};
        });

        EXPECT_EQ(outcome(driver->clearPasteHistory()), std::nullopt);

        EXPECT_TRUE(driver->receipts().isEmpty());
        // The assertion guards the dereference in the next check, as read() gives an optional.
        ASSERT_TRUE(LibraryArchive::read(folder()));
        EXPECT_TRUE(LibraryArchive::read(folder())->receipts.isEmpty());
        EXPECT_TRUE(engine.pastes.isEmpty());
        ASSERT_EQ(eventKinds(), QStringList{QStringLiteral("pasteHistory")});
        EXPECT_TRUE(sentHistory(events.front()).isEmpty());
    }
}

TEST_F(PublicEngineDriverTest, APasteHistoryEditChangesTheHistoryAtOnceAndAnswersOnceWritten)
{
    struct Case {
        const char *name;
        // Wraps the edit so that both rows run through the same steps of hold, look and release.
        std::function<QCoro::Task<void>(PublicEngineDriver &)> edit;
        QStringList remaining;   // besides the held paste's receipt, listed first
    };
    const std::vector<Case> cases{
        {"delete one", [](PublicEngineDriver &driver) { return driver.deletePasteReceipt(QStringLiteral("b")); },
         {QStringLiteral("a")}},
        {"clear", [](PublicEngineDriver &driver) { return driver.clearPasteHistory(); }, {}},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        store({}, {receiptAged(1, QStringLiteral("a")), receiptAged(2, QStringLiteral("b"))});
        const auto driver = makeDriver();
        const std::unique_ptr<LibraryWritesHold> hold = holdLibraryWrites(*driver);
        // The hold comes with a paste whose receipt stands first in the history. Its ID is not
        // known beforehand, so it is read here for the comparison below.
        const QString held = driver->receipts().front().id;

        const SharedTask<void> editing(test.edit(*driver));
        // Gives a premature answer or event the chance to show before the checks.
        deliverPostedEvents();

        EXPECT_FALSE(editing.isFinished());
        const QStringList inMemory = receiptIDs(driver->receipts());
        // Deleting b leaves the held receipt and a. A clear takes the held receipt too, so nothing
        // remains.
        EXPECT_EQ(inMemory, test.remaining.isEmpty() ? QStringList() : QStringList{held} + test.remaining);
        EXPECT_TRUE(events.empty());

        hold->release();
        EXPECT_NO_THROW(waitFor(editing.future()));
        EXPECT_EQ(LibraryArchive::read(folder())->receipts, driver->receipts());
        ASSERT_EQ(eventKinds(), QStringList{QStringLiteral("pasteHistory")});
        EXPECT_EQ(sentHistory(events.front()), driver->receipts());
    }
}

// b stands between a and c, so a receipt put back at either end would be noticed.
TEST_F(PublicEngineDriverTest, AReceiptWhoseDeletionFailsReturnsToItsPlaceAndTheWriteErrorIsTheAnswer)
{
    store({}, {receiptAged(1, QStringLiteral("a")), receiptAged(2, QStringLiteral("b")), receiptAged(3, QStringLiteral("c"))});
    const auto driver = makeDriver();
    const std::unique_ptr<LibraryWritesHold> hold = holdLibraryWrites(*driver);
    const QString held = driver->receipts().front().id;
    const SharedTask<void> deleting(driver->deletePasteReceipt(QStringLiteral("b")));
    // Both the held paste's write and the delete's are waiting by now, so on release both of them
    // fail.
    blockWrites();

    hold->release();
    const std::optional<QString> failure = thrownDescription([&] { waitFor(deleting.future()); });

    ASSERT_TRUE(failure);
    // The caller gets the write's own error, which names the file, and not a general message.
    EXPECT_TRUE(failure->contains(file())) << failure->toStdString();
    // The held paste's receipt leaves again as its own write failed; the deleted one is back
    // between its neighbours.
    EXPECT_TRUE(runUntil([&] { return !receiptIDs(driver->receipts()).contains(held); }));
    EXPECT_EQ(receiptIDs(driver->receipts()), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
}

// With the write failing, a clear must not have reached the engine: its paste is still there and
// it has recorded no call. The receipt stays as well, and no event is sent.
TEST_F(PublicEngineDriverTest, APasteHistoryEditThatCannotBeWrittenChangesNothing)
{
    store({}, {receiptAged(1, QStringLiteral("a"))});
    const auto driver = makeDriver();
    FakeRecordingEngine &engine = installFakeEngine(*driver, [](FakeRecordingEngine &fake) {
        fake.pastes = {onePaste()};
    });
    blockWrites();

    EXPECT_ANY_THROW(waitForTask(driver->deletePasteReceipt(QStringLiteral("a"))));
    EXPECT_ANY_THROW(waitForTask(driver->clearPasteHistory()));

    EXPECT_EQ(receiptIDs(driver->receipts()), QStringList{QStringLiteral("a")});
    EXPECT_EQ(engine.pastes.size(), 1);
    EXPECT_TRUE(engine.calls.isEmpty());
    EXPECT_TRUE(events.empty());
}

} // namespace
