// SPDX-License-Identifier: GPL-3.0-or-later
#include "RealtimeCommitSettlementTracker.h"

#include <algorithm>

std::optional<RealtimeCommitSettlementTracker::Commit> RealtimeCommitSettlementTracker::acknowledge(const QString &itemID)
{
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
    if (terminalStatusByItemID.value(itemID, RealtimeCommitTerminalStatus::completed) != RealtimeCommitTerminalStatus::failed)
        terminalStatusByItemID.insert(itemID, RealtimeCommitTerminalStatus::completed);
}
