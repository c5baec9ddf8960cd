// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/ReferenceDate.h>
#include <QuorvantisProduct/model/PasteReceipt.h>
#include <QuorvantisProduct/model/ProductPreferences.h>

#include <QList>

// The paste history the preferences allow at `now`: the receipts of the last
// pasteRetentionDays days (at least one), in order, a receipt exactly at the cutoff included;
// without retainPasteText their texts are emptied, the receipts themselves stay. A number of days
// reaching before any representable time keeps everything.
QList<PasteReceipt> retainedPasteReceipts(QList<PasteReceipt> receipts, const ProductPreferences &preferences,
                                          ReferenceDate now);
