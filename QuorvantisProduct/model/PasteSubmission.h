// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisLib/delivery/RecordingSubmission.h>

#include <QString>

// What became of the submit key due after a paste. It is the recording engine's own record, case
// for case and in the same stored form ({"key": …, "outcome": …}); the product adds the texts the
// paste history shows.
using PasteSubmission = RecordingSubmission;

// "Enter", or "Ctrl+Enter" for `commandEnter`.
QString title(RecordingSubmitKey key);

// "Enter requested" for a posted key; the other outcomes name what stopped the key, whichever key
// was meant.
QString title(const PasteSubmission &submission);
QString detail(const PasteSubmission &submission);
