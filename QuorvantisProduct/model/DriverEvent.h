// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "OperationScope.h"
#include "PasteReceipt.h"
#include "RecordingItem.h"
#include "SessionSnapshot.h"

#include <QList>
#include <QString>

#include <variant>

// What a session driver tells the session, handed synchronously to its `onEvent` callback on the
// main thread. Each event carries the scope of the call that caused it (empty for work the driver
// does on its own), so the session can drop events of operations that were superseded.
struct DriverEvent {
    // The recorder's current state.
    struct Snapshot {
        SessionSnapshot snapshot;
    };
    // The whole Library as the driver now holds it.
    struct Library {
        QList<RecordingItem> recordings;
    };
    // The whole paste history.
    struct PasteHistory {
        QList<PasteReceipt> receipts;
    };
    // One recording that has just been saved.
    struct Saved {
        RecordingItem recording;
    };
    // A complete sentence for the user about a problem that ends no call.
    struct Failure {
        QString message;
    };
    // The problem an earlier Failure with this sentence told of is over: the sentence goes if it
    // still shows.
    struct Resolved {
        QString message;
    };

    std::variant<Snapshot, Library, PasteHistory, Saved, Failure, Resolved> payload;
    OperationScope scope;

    static DriverEvent snapshot(SessionSnapshot snapshot, OperationScope scope = {});
    static DriverEvent library(QList<RecordingItem> recordings, OperationScope scope = {});
    static DriverEvent pasteHistory(QList<PasteReceipt> receipts, OperationScope scope = {});
    static DriverEvent saved(RecordingItem recording, OperationScope scope = {});
    static DriverEvent failure(QString message, OperationScope scope = {});
    static DriverEvent resolved(QString message, OperationScope scope = {});

    // A Library, paste-history or failure event: what the refresh and mutation rules judge.
    // Snapshots and saved recordings pass them whatever their scope.
    bool reportsLibraryWork() const;
};
