// SPDX-License-Identifier: GPL-3.0-or-later
#include "PasteRetention.h"

#include <algorithm>

QList<PasteReceipt> retainedPasteReceipts(QList<PasteReceipt> receipts, const ProductPreferences &preferences,
                                          ReferenceDate now)
{
    constexpr double secondsPerDay = 86400;
    // In floating point the product cannot wrap: a huge number of days only moves the cutoff
    // before every stored date.
    const double days = double(std::max<qint64>(preferences.pasteRetentionDays, 1));
    const double cutoff = now.secondsSinceReferenceDate - days * secondsPerDay;
    receipts.removeIf([cutoff](const PasteReceipt &receipt) { return receipt.createdAt.secondsSinceReferenceDate < cutoff; });
    if (!preferences.retainPasteText) {
        for (PasteReceipt &receipt : receipts)
            receipt.text.clear();
    }
    return receipts;
}
