// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisProduct/model/PasteReceipt.h>

#include <QList>
#include <QString>

// The paste receipts prepared for searching: each text, destination and context case-folded once,
// at the first search after the receipts changed, so that a keystroke only scans and opening the
// paste history folds nothing.
class PasteHistorySearchIndex {
public:
    PasteHistorySearchIndex() = default;
    explicit PasteHistorySearchIndex(const QList<PasteReceipt> &receipts);

    // The receipts, in their order, whose text, destination or context contains `search` as typed
    // (not trimmed), ignoring case by Unicode case folding. The bundle identifier, the dates and the
    // delivery are not searched. An empty search keeps them all.
    QList<PasteReceipt> filtered(const QString &search) const;

private:
    struct Folded {
        QString text;
        QString destination;
        std::optional<QString> context;
    };

    void fold() const;

    QList<PasteReceipt> m_receipts;
    // Filled by the first search.
    mutable QList<Folded> m_folded;
};
