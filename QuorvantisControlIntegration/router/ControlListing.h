// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisControlIntegration/protocol/ControlValue.h>

struct PasteReceipt;
struct RecordingItem;

// The objects the recording and paste-history listings are answered with.
namespace controlListing {

// "items", "total", "offset", and "nextOffset": offset + the item count while that is below the
// total, else null.
ControlValue page(ControlValue::Array items, qsizetype total, qsizetype offset);

// The whole record with `includeText`, else its summary: id, title, date, duration, saved flag, and
// the station (when valid), device, transcription state and hosted limit where it has them.
// Throws JsonError when the record cannot be written.
ControlValue recordingItem(const RecordingItem &item, bool includeText);

// The receipt; without `includeText` its context is left out and its text is empty.
ControlValue pasteItem(PasteReceipt receipt, bool includeText);

}
