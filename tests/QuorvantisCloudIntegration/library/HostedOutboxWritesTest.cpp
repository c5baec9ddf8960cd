// SPDX-License-Identifier: GPL-3.0-or-later
// The outbox's writes behind the main thread: in order, awaited, and undone when they fail.
#include <QuorvantisCloudIntegration/library/HostedOutboxWrites.h>

#include <QuorvantisFoundation/BackgroundWrites.h>
#include <QuorvantisFoundation/SharedTask.h>

#include <tests/support/EventLoop.h>
#include <tests/support/FakeScheduler.h>
#include <tests/support/HeldBackgroundWrites.h>
#include <tests/support/TemporaryHome.h>

#include <QDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <atomic>

namespace hosted_outbox_writes_test {

using OnFailure = HostedOutboxWrites::OnFailure;

// Each test changes the in-memory outbox through outboxWrites, then compares it with what the
// document reads back from disk. The suffix hook serves both as write counter and as failure
// switch, so a test can make the next write fail by setting one flag.
class HostedOutboxWritesTest : public ::testing::Test {
protected:
    HostedOutboxWritesTest()
    {
        QDir().mkpath(folder);
        // A taken temporary name fails a write before its rename, as a full disk would.
        document.writer().uniqueSuffix = [this] {
            // Counted when a temporary name is asked for, so a write that then fails counts as
            // well, while one skipped in favour of a later write does not.
            ++writes;
            return failing ? QStringLiteral("TAKEN") : QUuid::createUuid().toString(QUuid::WithoutBraces);
        };
        // The taken name is a directory with something in it, so it can be neither opened as a
        // file nor removed as an empty directory.
        QDir().mkpath(folder + QStringLiteral("/.hosted-outbox-TAKEN/occupied"));
    }
    // The writes use this fixture's counters.
    ~HostedOutboxWritesTest() override { waitForBackgroundWrites(); }

    static HostedOutboxWrites::Change titled(const QString &key)
    {
        // The key is captured by value because the change outlives this call's argument. Key a
        // gets the title "Title a".
        return [key](Outbox &changed) { changed.titles.insert(key, QStringLiteral("Title ") + key); };
    }
    static HostedOutboxWrites::Change receipted(const QString &id)
    {
        return [id](Outbox &changed) {
            PasteReceipt receipt;
            receipt.id = id;
            receipt.text = QStringLiteral("pasted");
            changed.receipts.append(receipt);
        };
    }

    Outbox written() const
    {
        // This waits for the disk only; it does not let this thread learn how the writes ended.
        // Tests with held writes release them before calling it.
        waitForBackgroundWrites();
        return document.read();
    }

    // How a commit ended: empty, or its error's sentence.
    static QString ending(const SharedTask<void> &commit)
    {
        // A commit that never ends gives a word of its own, so it cannot be mistaken for success,
        // which is the empty string.
        if (!runUntil([&] { return commit.isFinished(); }))
            return QStringLiteral("unfinished");
        try {
            waitFor(commit.future());
            return {};
        } catch (const UserFacingError &error) {
            // Other exception types are not caught and fail the test.
            return error.description();
        }
    }

    // The order of these members matters: folder needs home, document needs folder, and
    // outboxWrites works on outbox and document, so it is built last and destroyed first.
    TemporaryHome home;
    QString folder = home.filePath(QStringLiteral("library"));
    HostedOutboxDocument document{folder};
    // Atomic, like the counter below, because the suffix hook can run on the background writer
    // while the test thread sets or reads them.
    std::atomic<bool> failing = false;
    std::atomic<int> writes = 0;
    Outbox outbox;
    HostedOutboxWrites outboxWrites{outbox, document};
};

TEST_F(HostedOutboxWritesTest, ChangesApplyAtOnceAndTheirCommitsEndOnceTheFileHoldsThemInOrder)
{
    HeldBackgroundWrites held;
    const SharedTask<void> first(outboxWrites.commit(titled(QStringLiteral("a"))));
    const SharedTask<void> second(outboxWrites.commit(titled(QStringLiteral("b"))));
    const QFuture<void> third = outboxWrites.hand(receipted(QStringLiteral("r")), OnFailure::keep);
    EXPECT_EQ(outbox.titles.keys(), QStringList({QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(outbox.receipts.size(), 1);
    // The disk does not answer: nothing is committed, and this thread goes on.
    deliverPostedEvents();
    EXPECT_FALSE(first.isFinished());
    EXPECT_FALSE(second.isFinished());
    EXPECT_FALSE(third.isFinished());
    // Writes still on their way do not count as unwritten; the flag is for changes kept in memory
    // after their write failed.
    EXPECT_FALSE(outboxWrites.hasUnwrittenChanges());

    held.release();
    EXPECT_EQ(ending(first), QString());
    EXPECT_EQ(ending(second), QString());
    EXPECT_EQ(written(), outbox);
    // The last write carried the two before it, which waited for their turn.
    EXPECT_EQ(writes, 1);
    EXPECT_FALSE(outboxWrites.hasUnwrittenChanges());

    // One after another, each write has its own turn.
    EXPECT_EQ(ending(SharedTask<void>(outboxWrites.commit(titled(QStringLiteral("c"))))), QString());
    EXPECT_EQ(written().titles.size(), 3);
    // The three held changes took one write and c took one more, because nothing was queued behind
    // it.
    EXPECT_EQ(writes, 2);
}

TEST_F(HostedOutboxWritesTest, AFailedWriteUndoesTheChangesItCarriedButKeepsNewReceiptsInMemory)
{
    ASSERT_EQ(ending(SharedTask<void>(outboxWrites.commit(titled(QStringLiteral("before"))))), QString());
    // A copy, to compare both the file and the memory with after the failure.
    const Outbox before = outbox;

    failing = true;
    HeldBackgroundWrites held;
    const SharedTask<void> deletion(outboxWrites.commit([](Outbox &changed) {
        changed.deletions.insert(QStringLiteral("doomed"), DeletionIntent{});
    }));
    // hand() takes the failure rule and returns a plain future; committed() turns that into a task
    // that can be awaited like a commit.
    const SharedTask<void> receipt(outboxWrites.committed(outboxWrites.hand(receipted(QStringLiteral("r")), OnFailure::keep)));
    held.release();
    EXPECT_TRUE(ending(deletion).startsWith(QStringLiteral("Could not create")));
    // Both changes hang on the same failed write, so the kept receipt's caller gets the error too,
    // even though its change stays in memory.
    EXPECT_EQ(ending(receipt), ending(deletion));
    EXPECT_EQ(written(), before);
    // The deletion is gone from memory too; the receipt stays, to be written later.
    EXPECT_TRUE(outbox.deletions.isEmpty());
    EXPECT_EQ(outbox.titles, before.titles);
    ASSERT_EQ(outbox.receipts.size(), 1);
    EXPECT_TRUE(outboxWrites.hasUnwrittenChanges());
    EXPECT_THROW(outboxWrites.throwIfUnwritten(), UserFacingError);

    failing = false;
    // A commit writes the whole outbox, so this one also brings the kept receipt to disk and
    // clears the unwritten state.
    EXPECT_EQ(ending(SharedTask<void>(outboxWrites.commit(titled(QStringLiteral("after"))))), QString());
    EXPECT_EQ(written(), outbox);
    EXPECT_EQ(outbox.receipts.size(), 1);
    // These are "before" and "after"; the failed round added no title.
    EXPECT_EQ(outbox.titles.size(), 2);
    EXPECT_FALSE(outboxWrites.hasUnwrittenChanges());
    EXPECT_NO_THROW(outboxWrites.throwIfUnwritten());
}

TEST_F(HostedOutboxWritesTest, AWriteHandedOverBeforeAFailureWasKnownHereIsNotWritten)
{
    failing = true;
    const QFuture<void> failed = outboxWrites.hand(titled(QStringLiteral("failed")), OnFailure::undo);
    waitForBackgroundWrites();
    // The future is finished, but no events have been delivered, so the undo has not yet run on
    // this thread.
    ASSERT_TRUE(failed.isFinished());

    // Not yet known here: this outbox still holds the failed change, and must not reach the file.
    failing = false;
    const SharedTask<void> carried(outboxWrites.commit(titled(QStringLiteral("carried"))));
    EXPECT_EQ(written(), Outbox());
    // The second change was built on the failed one, so it ends with that earlier error although
    // the disk would now accept it. Writing it would have put a change in the file whose caller is
    // told it failed.
    EXPECT_TRUE(ending(carried).startsWith(QStringLiteral("Could not create")));
    EXPECT_EQ(outbox, Outbox());

    // Once the failure is known and both changes are undone, writing works again and the file
    // holds "next" alone.
    EXPECT_EQ(ending(SharedTask<void>(outboxWrites.commit(titled(QStringLiteral("next"))))), QString());
    EXPECT_EQ(written().titles.keys(), QStringList{QStringLiteral("next")});
    EXPECT_EQ(outbox, written());
}

TEST_F(HostedOutboxWritesTest, WaitingForTheWritesEndsAtItsLimitWhileTheDiskDoesNotAnswer)
{
    // Time moves only when the test advances it, so the two-second limit is reached without a real
    // wait.
    FakeScheduler scheduler;
    HeldBackgroundWrites held;
    outboxWrites.hand(titled(QStringLiteral("held")), OnFailure::undo);
    const SharedTask<bool> waiting(outboxWrites.waitForWrites(std::chrono::seconds(2), scheduler));
    deliverPostedEvents();
    EXPECT_FALSE(waiting.isFinished());
    scheduler.advance(std::chrono::seconds(2));
    ASSERT_TRUE(runUntil([&] { return waiting.isFinished(); }));
    // False means the limit came first; the held write itself is not given up.
    EXPECT_FALSE(waitFor(waiting.future()));

    held.release();
    // The clock is not advanced here, so true can only come from the writes having ended.
    EXPECT_TRUE(waitForTask(outboxWrites.waitForWrites(std::chrono::seconds(2), scheduler)));
    EXPECT_EQ(written(), outbox);
}

} // namespace hosted_outbox_writes_test
