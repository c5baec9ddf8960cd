// SPDX-License-Identifier: GPL-3.0-or-later
#include "DriverEvent.h"

// Builds driver events by moving a payload and its scope into one value. Each factory names its
// payload struct, which matters for Failure and Resolved: both hold just a message, so the
// variant's alternative alone tells them apart.
DriverEvent DriverEvent::snapshot(SessionSnapshot snapshot, OperationScope scope)
{
    return DriverEvent { Snapshot { std::move(snapshot) }, std::move(scope) };
}

DriverEvent DriverEvent::library(QList<RecordingItem> recordings, OperationScope scope)
{
    return DriverEvent { Library { std::move(recordings) }, std::move(scope) };
}

DriverEvent DriverEvent::pasteHistory(QList<PasteReceipt> receipts, OperationScope scope)
{
    return DriverEvent { PasteHistory { std::move(receipts) }, std::move(scope) };
}

DriverEvent DriverEvent::saved(RecordingItem recording, OperationScope scope)
{
    return DriverEvent { Saved { std::move(recording) }, std::move(scope) };
}

DriverEvent DriverEvent::failure(QString message, OperationScope scope)
{
    return DriverEvent { Failure { std::move(message) }, std::move(scope) };
}

DriverEvent DriverEvent::resolved(QString message, OperationScope scope)
{
    return DriverEvent { Resolved { std::move(message) }, std::move(scope) };
}

// Resolved gives false although Failure gives true. A payload type added to the variant also gives
// false until it is listed here.
bool DriverEvent::reportsLibraryWork() const
{
    return std::holds_alternative<Library>(payload) || std::holds_alternative<PasteHistory>(payload)
        || std::holds_alternative<Failure>(payload);
}
