// SPDX-License-Identifier: GPL-3.0-or-later
#include "RealtimeCommitSettlementTracker.h"

#include <algorithm>

// Follows each commit of a session from its queueing, through the item acknowledged for it, to
// that item's outcome, and sums them up in one resolution. Sequences rise with each queued commit
// and wait in a pending list that acknowledge empties from the front, so acknowledgements have to
// come in commit order. Outcomes are kept by item and not by commit, so one may be recorded before
// its item is paired.
QString toString(RealtimeCommitSettlementResolution resolution)
{
    switch (resolution) {
    case RealtimeCommitSettlementResolution::waiting:
        return QStringLiteral("waiting");
    case RealtimeCommitSettlementResolution::settled:
        return QStringLiteral("settled");
    case RealtimeCommitSettlementResolution::failed:
        return QStringLiteral("failed");
    }
    return {};
}

qint64 RealtimeCommitSettlementTracker::queueCommit(bool isFinal)
{
    const qint64 sequence = nextSequence++;
    commits.push_back({sequence, std::nullopt, isFinal});
    pendingAcknowledgementSequences.append(sequence);
    if (isFinal)
        finalSequence = sequence;
    return sequence;
}

bool RealtimeCommitSettlementTracker::markLatestCommitFinal()
{
    if (commits.empty())
        return false;
    // Clears the earlier marks so that one commit alone carries it. The resolution itself goes by
    // finalSequence, which therefore has to move along.
    for (Commit &commit : commits)
        commit.isFinal = false;
    commits.back().isFinal = true;
    finalSequence = commits.back().sequence;
    return true;
}

std::optional<RealtimeCommitSettlementTracker::Commit> RealtimeCommitSettlementTracker::acknowledge(const QString &itemID)
{
    // A repeated acknowledgement ends here. If it took a pending sequence, the items after it
    // would be paired with later commits than their own.
    const auto paired = std::find_if(commits.cbegin(), commits.cend(), [&](const Commit &commit) { return commit.itemID == itemID; });
    if (paired != commits.cend())
        return *paired;
    if (pendingAcknowledgementSequences.isEmpty())
        return std::nullopt;
    const qint64 sequence = pendingAcknowledgementSequences.takeFirst();
    const auto commit = std::find_if(commits.begin(), commits.end(), [&](const Commit &commit) { return commit.sequence == sequence; });
    if (commit == commits.end())
        return std::nullopt;
    commit->itemID = itemID;
    return *commit;
}

void RealtimeCommitSettlementTracker::complete(const QString &itemID)
{
    // An item without an outcome reads as completed here, so its first completion passes the test,
    // while a recorded failure stays.
    if (terminalStatusByItemID.value(itemID, RealtimeCommitTerminalStatus::completed) != RealtimeCommitTerminalStatus::failed)
        terminalStatusByItemID.insert(itemID, RealtimeCommitTerminalStatus::completed);
}

std::optional<QString> RealtimeCommitSettlementTracker::finalItemID() const
{
    if (!finalSequence)
        return std::nullopt;
    const auto commit = std::find_if(commits.cbegin(), commits.cend(), [&](const Commit &commit) { return commit.sequence == *finalSequence; });
    // A final commit that is not yet acknowledged also gives none, as its itemID is still empty.
    return commit == commits.cend() ? std::nullopt : commit->itemID;
}

RealtimeCommitSettlementResolution RealtimeCommitSettlementTracker::resolution() const
{
    if (!finalSequence)
        return RealtimeCommitSettlementResolution::waiting;
    const auto last = std::find_if(commits.cbegin(), commits.cend(), [&](const Commit &commit) { return commit.sequence == *finalSequence; });
    if (last == commits.cend())
        return RealtimeCommitSettlementResolution::waiting;
    // The first commit in order that is not completed decides: completed, failed, outstanding
    // gives failed, but completed, outstanding, failed gives waiting until the second has its
    // outcome. The end is one past the final commit, so that one is included.
    for (auto commit = commits.cbegin(); commit != std::next(last); ++commit) {
        if (!commit->itemID)
            return RealtimeCommitSettlementResolution::waiting;
        const auto outcome = terminalStatusByItemID.constFind(*commit->itemID);
        if (outcome == terminalStatusByItemID.cend())
            return RealtimeCommitSettlementResolution::waiting;
        if (*outcome == RealtimeCommitTerminalStatus::failed)
            return RealtimeCommitSettlementResolution::failed;
    }
    return RealtimeCommitSettlementResolution::settled;
}
