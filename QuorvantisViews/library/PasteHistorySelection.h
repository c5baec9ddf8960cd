// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisProduct/model/PasteReceipt.h>

#include <QList>
#include <QString>

#include <optional>

class ProductSession;

// One paste receipt chosen in a view, tied to the Library generation current when it was chosen.
// A view keeps this in place of the receipt and resolves it before every action: once the
// generation has moved on the choice names nothing, for good, and during an account change it
// names nothing either.
struct PasteHistorySelection {
    QString receiptID;
    quint64 generation = 0;

    // The chosen receipt as the session now lists it: the first with the id. Main thread only.
    std::optional<PasteReceipt> receipt(const ProductSession &session) const;
    // The same rule over the session's values: none during an account change or once the
    // generation is not `currentGeneration`, else the first of `receipts` with the id.
    std::optional<PasteReceipt> receipt(bool isAccountTransitioning, quint64 currentGeneration,
                                        const QList<PasteReceipt> &receipts) const;

    // "7:r1": the same receipt chosen under two generations is two identities.
    QString identity() const;

    bool operator==(const PasteHistorySelection &) const = default;
};
