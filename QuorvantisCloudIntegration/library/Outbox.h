// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "DeletionIntent.h"
#include "ReceiptAdmission.h"

#include <QuorvantisProduct/model/PasteReceipt.h>

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

// The hosted Library's changes the service has not yet confirmed: paste receipts waiting to be
// accepted, the first submission of each, titles set here and deletions not yet complete. The
// maps are keyed by HostedIdentifier::key.
struct Outbox {
    static constexpr qsizetype maximumDeletions = 1000;

    QList<PasteReceipt> receipts;                      // in queue order
    QMap<QString, ReceiptAdmission> receiptAdmissions; // by receipt
    QMap<QString, QString> titles;                     // by recording
    QMap<QString, DeletionIntent> deletions;           // by recording
    // The paste receipts the service refused for good, by key: they are kept in this computer's
    // paste history alone, and never sent again.
    QSet<QString> refusedReceipts;

    // One compact JSON object with the four queues, empty ones included, and "refusedReceipts"
    // (the keys in ascending order) when there are any. Throws JsonError for a receipt date that is
    // not finite.
    QByteArray encoded() const;

    // Reads a document: a missing or null member is an empty queue, unknown members are ignored,
    // the maps and the refused receipts are re-keyed (HostedIdentifier::keyed, whose conflict is
    // thrown), and more than maximumDeletions after that throw ProductError "The pending deletion
    // queue exceeds this app's limit.". Throws JsonError for anything that does not decode.
    static Outbox decoded(const QByteArray &document);

    bool operator==(const Outbox &) const = default;
};
