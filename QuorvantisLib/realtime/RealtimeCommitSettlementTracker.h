// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

enum class RealtimeCommitTerminalStatus { completed, failed };

// Where the commits of a session stand: every item up to the final commit completed (settled),
// one of them failed, or something is still outstanding (waiting).
enum class RealtimeCommitSettlementResolution { waiting, settled, failed };

// The case name, as the finish's log line prints it.
QString toString(RealtimeCommitSettlementResolution resolution);

// The commits of a realtime session, the conversation items the service made of them (paired in
// commit order) and each item's outcome.
struct RealtimeCommitSettlementTracker {
    struct Commit {
        qint64 sequence = 0;
        std::optional<QString> itemID;   // none until acknowledged
        bool isFinal = false;

        bool operator==(const Commit &) const = default;
    };

    std::vector<Commit> commits;
    QHash<QString, RealtimeCommitTerminalStatus> terminalStatusByItemID;
    QList<qint64> pendingAcknowledgementSequences;   // oldest first
    qint64 nextSequence = 0;
    std::optional<qint64> finalSequence;

    // Adds a commit awaiting its item and returns its sequence.
    qint64 queueCommit(bool isFinal);
    // Moves the final mark to the latest commit; false when there is none.
    bool markLatestCommitFinal();
    // Pairs `itemID` with the oldest commit not yet acknowledged, or returns the commit it is
    // already paired with; none when no commit waits.
    std::optional<Commit> acknowledge(const QString &itemID);
    // Records a completion, unless the item already failed.
    void complete(const QString &itemID);
    // The item of the final commit, once acknowledged.
    std::optional<QString> finalItemID() const;
    // The outcome of the commits up to and including the final one; commits after it do not
    // count. Waiting without a final commit.
    RealtimeCommitSettlementResolution resolution() const;
};
