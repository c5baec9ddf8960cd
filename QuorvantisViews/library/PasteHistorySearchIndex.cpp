// SPDX-License-Identifier: GPL-3.0-or-later
#include "PasteHistorySearchIndex.h"

// Answers substring searches over its own list of receipts. The constructor only stores the list;
// filtered calls fold before scanning, and m_folded then matches m_receipts index for index.
// Because a const search fills that cache, searches on one object must not overlap across threads.
PasteHistorySearchIndex::PasteHistorySearchIndex(const QList<PasteReceipt> &receipts)
    : m_receipts(receipts)
{
}

void PasteHistorySearchIndex::fold() const
{
    // Equal sizes mean the folding is done; an empty list passes at once.
    if (m_folded.size() == m_receipts.size())
        return;
    m_folded.reserve(m_receipts.size());
    for (const PasteReceipt &receipt : m_receipts) {
        m_folded.append(Folded {
            .text = receipt.text.toCaseFolded(),
            .destination = receipt.destination.toCaseFolded(),
            .context = receipt.context ? std::optional<QString>(receipt.context->toCaseFolded()) : std::nullopt,
        });
    }
}

QList<PasteReceipt> PasteHistorySearchIndex::filtered(const QString &search) const
{
    if (search.isEmpty())
        return m_receipts;
    fold();
    const QString needle = search.toCaseFolded();
    QList<PasteReceipt> kept;
    for (qsizetype i = 0; i < m_receipts.size(); ++i) {
        const Folded &folded = m_folded[i];
        if (folded.text.contains(needle) || folded.destination.contains(needle)
            || (folded.context && folded.context->contains(needle)))
            kept.append(m_receipts[i]);
    }
    return kept;
}
