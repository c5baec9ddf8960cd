// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisLib/delivery/RecentPaste.h>
#include <QuorvantisProduct/model/PasteReceipt.h>

#include <QUuid>

#include <optional>

// Where a paste was made, for its receipt; none for a paste that predates the current capture.
struct PasteOrigin {
    std::optional<QString> station;   // validated when the receipt is made
    std::optional<QUuid> deviceID;
};

// The paste-history record of one paste the engine made; without `retainText` its text is empty.
PasteReceipt enginePasteReceipt(const RecentPaste &paste, bool retainText, const PasteOrigin &origin);
