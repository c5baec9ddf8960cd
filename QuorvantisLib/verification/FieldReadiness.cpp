// SPDX-License-Identifier: GPL-3.0-or-later
#include "FieldReadiness.h"

// Judges a field by comparing two reads. The confirming read is tested first: without a snapshot
// there, the answer is unverified whatever the current read holds.
FieldReadiness fieldReadiness(const std::optional<FocusedTextRead> &confirmingRead, const FocusedTextRead &current)
{
    const FocusedTextSnapshot *confirmed
        = confirmingRead ? std::get_if<FocusedTextSnapshot>(&*confirmingRead) : nullptr;
    if (!confirmed)
        return FieldReadiness::unverified;
    if (const auto *failure = std::get_if<FocusedTextReadFailure>(&current))
        return *failure == FocusedTextReadFailure::elementChanged ? FieldReadiness::changed
                                                                  : FieldReadiness::unverified;
    const FocusedTextSnapshot &now = std::get<FocusedTextSnapshot>(current);
    // The selection is optional, so one present in only one of the two reads also counts as a
    // change.
    if (now.value != confirmed->value || now.selectedText != confirmed->selectedText)
        return FieldReadiness::changed;
    return FieldReadiness::ready;
}
