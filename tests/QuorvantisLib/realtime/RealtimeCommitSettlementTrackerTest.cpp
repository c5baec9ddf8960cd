// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisLib/realtime/RealtimeCommitSettlementTracker.h>

#include <gtest/gtest.h>

#include <functional>

namespace {

using Commit = RealtimeCommitSettlementTracker::Commit;
using Resolution = RealtimeCommitSettlementResolution;

// Checks the bookkeeping that tells when the audio committed to the service has been fully
// transcribed. Commits are numbered as they are queued, and acknowledgements give them item ids in
// that same order. Outcomes are kept apart from the commits, by item id, so they may arrive before
// the acknowledgement. The resolution joins the two and looks at the commits up to the one marked
// final. The tests call the tracker directly and also write to its public table, as the event
// handler does.
TEST(RealtimeCommitSettlementTrackerTest, ItemsPairWithCommitsInCommitOrderAndOnlyOnce)
{
    RealtimeCommitSettlementTracker tracker;
    // With no commit waiting, the item is refused and not remembered: "a", not "early", is paired
    // with commit 0 below.
    EXPECT_EQ(tracker.acknowledge(QStringLiteral("early")), std::nullopt);
    // The return value is the commit's sequence, counted from 0; the argument says whether it is
    // the final one.
    EXPECT_EQ(tracker.queueCommit(false), 0);
    EXPECT_EQ(tracker.queueCommit(true), 1);
    EXPECT_EQ(tracker.finalSequence, 1);
    // The final sequence is known as soon as the commit is queued, but its item id has to wait for
    // the acknowledgement.
    EXPECT_EQ(tracker.finalItemID(), std::nullopt);

    EXPECT_EQ(tracker.acknowledge(QStringLiteral("a")), (Commit{0, QStringLiteral("a"), false}));
    // A repeated acknowledgement returns its commit and consumes nothing.
    EXPECT_EQ(tracker.acknowledge(QStringLiteral("a")), (Commit{0, QStringLiteral("a"), false}));
    EXPECT_EQ(tracker.acknowledge(QStringLiteral("b")), (Commit{1, QStringLiteral("b"), true}));
    // Both commits have their items by now, so a third id finds nothing to pair with.
    EXPECT_EQ(tracker.acknowledge(QStringLiteral("c")), std::nullopt);
    EXPECT_TRUE(tracker.pendingAcknowledgementSequences.isEmpty());
    EXPECT_EQ(tracker.finalItemID(), QStringLiteral("b"));
}

TEST(RealtimeCommitSettlementTrackerTest, TheFinalMarkMovesToTheLatestCommit)
{
    RealtimeCommitSettlementTracker tracker;
    // With no commit to mark, the call reports false and must leave the final sequence unset.
    EXPECT_FALSE(tracker.markLatestCommitFinal());
    EXPECT_EQ(tracker.finalSequence, std::nullopt);

    // Commit 0 starts as the final one and commit 1 does not, so the mark has to be taken from one
    // and given to the other.
    tracker.queueCommit(true);
    tracker.queueCommit(false);
    tracker.acknowledge(QStringLiteral("a"));
    tracker.acknowledge(QStringLiteral("b"));
    EXPECT_TRUE(tracker.markLatestCommitFinal());
    // Compares the whole list, because the old flag on commit 0 must be cleared; two final commits
    // would contradict finalSequence.
    EXPECT_EQ(tracker.commits, (std::vector<Commit>{{0, QStringLiteral("a"), false}, {1, QStringLiteral("b"), true}}));
    EXPECT_EQ(tracker.finalSequence, 1);
    EXPECT_EQ(tracker.finalItemID(), QStringLiteral("b"));
}

// A failure is never turned into a completion; a failure after a completion replaces it (the event
// handler writes failures straight into the table).
TEST(RealtimeCommitSettlementTrackerTest, AFailureOutlastsACompletionWhicheverCameFirst)
{
    RealtimeCommitSettlementTracker tracker;
    tracker.terminalStatusByItemID.insert(QStringLiteral("failedFirst"), RealtimeCommitTerminalStatus::failed);
    // complete() has to look at the stored status first: a plain insert here would replace the
    // failure.
    tracker.complete(QStringLiteral("failedFirst"));
    tracker.complete(QStringLiteral("completedFirst"));
    tracker.terminalStatusByItemID.insert(QStringLiteral("completedFirst"), RealtimeCommitTerminalStatus::failed);
    tracker.complete(QStringLiteral("completed"));
    // Completing twice must leave the same status as completing once.
    tracker.complete(QStringLiteral("completed"));

    EXPECT_EQ(tracker.terminalStatusByItemID.value(QStringLiteral("failedFirst")), RealtimeCommitTerminalStatus::failed);
    EXPECT_EQ(tracker.terminalStatusByItemID.value(QStringLiteral("completedFirst")), RealtimeCommitTerminalStatus::failed);
    EXPECT_EQ(tracker.terminalStatusByItemID.value(QStringLiteral("completed")), RealtimeCommitTerminalStatus::completed);
}

TEST(RealtimeCommitSettlementTrackerTest, ResolutionCountsTheCommitsUpToTheFinalOne)
{
    const auto completed = RealtimeCommitTerminalStatus::completed;
    const auto failed = RealtimeCommitTerminalStatus::failed;
    // arrange brings a new tracker into the state that the name describes; expected is the
    // resolution read straight afterwards.
    struct Row {
        const char *name;
        std::function<void(RealtimeCommitSettlementTracker &)> arrange;
        Resolution expected;
    };
    const Row rows[] = {
        {"no commit", [](RealtimeCommitSettlementTracker &) {}, Resolution::waiting},
        {"no final commit",
         [&](RealtimeCommitSettlementTracker &t) {
             t.queueCommit(false);
             t.acknowledge(QStringLiteral("a"));
             // The one item is done, but without a final commit more audio may follow, so the
             // answer stays waiting.
             t.terminalStatusByItemID.insert(QStringLiteral("a"), completed);
         },
         Resolution::waiting},
        {"final commit not acknowledged", [](RealtimeCommitSettlementTracker &t) { t.queueCommit(true); }, Resolution::waiting},
        {"final item without an outcome",
         [](RealtimeCommitSettlementTracker &t) {
             t.queueCommit(true);
             t.acknowledge(QStringLiteral("a"));
         },
         Resolution::waiting},
        {"every item completed",
         [&](RealtimeCommitSettlementTracker &t) {
             t.queueCommit(false);
             t.queueCommit(true);
             t.acknowledge(QStringLiteral("a"));
             t.acknowledge(QStringLiteral("b"));
             // The outcomes are stored in the reverse of commit order, which must make no
             // difference.
             t.terminalStatusByItemID.insert(QStringLiteral("b"), completed);
             t.terminalStatusByItemID.insert(QStringLiteral("a"), completed);
         },
         Resolution::settled},
        {"an outcome before its acknowledgement still counts",
         [&](RealtimeCommitSettlementTracker &t) {
             // The outcome is stored under an id that no commit has yet; the later acknowledgement
             // links them, with no second outcome needed.
             t.terminalStatusByItemID.insert(QStringLiteral("a"), completed);
             t.queueCommit(true);
             t.acknowledge(QStringLiteral("a"));
         },
         Resolution::settled},
        {"an earlier item failed",
         [&](RealtimeCommitSettlementTracker &t) {
             t.queueCommit(false);
             t.queueCommit(true);
             t.acknowledge(QStringLiteral("a"));
             t.acknowledge(QStringLiteral("b"));
             // Commit 0 comes before the final commit 1, so its failure decides the result even
             // though the final item completed.
             t.terminalStatusByItemID.insert(QStringLiteral("a"), failed);
             t.terminalStatusByItemID.insert(QStringLiteral("b"), completed);
         },
         Resolution::failed},
        {"a waiting item before a failed one",
         [&](RealtimeCommitSettlementTracker &t) {
             t.queueCommit(false);
             t.queueCommit(true);
             t.acknowledge(QStringLiteral("a"));
             t.acknowledge(QStringLiteral("b"));
             // Commits are judged in order: "a" has no outcome yet and gives waiting before the
             // failure of "b" counts.
             t.terminalStatusByItemID.insert(QStringLiteral("b"), failed);
         },
         Resolution::waiting},
        {"an item after the final one completing",
         [&](RealtimeCommitSettlementTracker &t) {
             t.queueCommit(true);
             t.queueCommit(false);
             t.acknowledge(QStringLiteral("a"));
             t.acknowledge(QStringLiteral("b"));
             // Commit 0 is the final one here. The outcome of "b" lies beyond it and cannot stand
             // in for the missing one of "a".
             t.terminalStatusByItemID.insert(QStringLiteral("b"), completed);
         },
         Resolution::waiting},
        {"an item after the final one failing",
         [&](RealtimeCommitSettlementTracker &t) {
             t.queueCommit(true);
             t.queueCommit(false);
             t.acknowledge(QStringLiteral("a"));
             t.acknowledge(QStringLiteral("b"));
             t.terminalStatusByItemID.insert(QStringLiteral("a"), completed);
             // The counterpart for failures: commit 0 is final and completed, so a failure at
             // commit 1 no longer matters.
             t.terminalStatusByItemID.insert(QStringLiteral("b"), failed);
         },
         Resolution::settled},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A new tracker for each row, so that no commit or outcome carries over.
        RealtimeCommitSettlementTracker tracker;
        row.arrange(tracker);
        EXPECT_EQ(tracker.resolution(), row.expected);
    }
    EXPECT_EQ(toString(Resolution::waiting), QStringLiteral("waiting"));
    EXPECT_EQ(toString(Resolution::settled), QStringLiteral("settled"));
    EXPECT_EQ(toString(Resolution::failed), QStringLiteral("failed"));
}

} // namespace
