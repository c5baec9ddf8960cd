// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisControlIntegration/protocol/ControlValue.h>

struct PasteReceipt;
struct RecordingItem;
struct TranscriptionRetryStatus;

// The objects the recording and paste-history listings and the retry status are answered with.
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

// The retry status; an attempt that cannot be written is null.
ControlValue retryStatus(const TranscriptionRetryStatus &status);

}
