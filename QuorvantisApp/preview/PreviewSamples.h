// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisProduct/model/PasteReceipt.h>
#include <QuorvantisProduct/model/RecordingItem.h>

#include <QDateTime>
#include <QList>

// The sample Library and paste history of the preview: five saved recordings without audio and
// five receipts covering every delivery state, dated back from `now`. Segment and receipt
// identifiers are fresh at every call.
namespace PreviewSamples {
QList<RecordingItem> recordings(const QDateTime &now);
QList<PasteReceipt> receipts(const QDateTime &now);
}
