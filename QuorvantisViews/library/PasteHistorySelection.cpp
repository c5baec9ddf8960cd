// SPDX-License-Identifier: GPL-3.0-or-later
#include "PasteHistorySelection.h"

#include <QuorvantisProduct/session/ProductSession.h>

// Resolves a stored id and generation to a receipt: this overload reads the session's three
// values, and the one below applies the rule to them without needing a session.
std::optional<PasteReceipt> PasteHistorySelection::receipt(const ProductSession &session) const
{
    return receipt(session.isAccountTransitioning(), session.libraryActionGeneration(), session.pasteReceipts());
}

std::optional<PasteReceipt> PasteHistorySelection::receipt(bool isAccountTransitioning, quint64 currentGeneration,
                                                           const QList<PasteReceipt> &receipts) const
{
    // Tested before the scan, so an id that also occurs in a later generation's list is not
    // matched.
    if (isAccountTransitioning || currentGeneration != generation)
        return std::nullopt;
    for (const PasteReceipt &receipt : receipts) {
        if (receipt.id == receiptID)
            return receipt;
    }
    return std::nullopt;
}

QString PasteHistorySelection::identity() const
{
    return QString::number(generation) + u':' + receiptID;
}
