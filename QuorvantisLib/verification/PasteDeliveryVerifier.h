// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FocusedTextRead.h"
#include "PasteDeliveryEvidence.h"

// Compares the focused text read before a paste with the text read after it. Line ends count as
// equal whatever their form, and so do canonically equivalent characters (é stored composed or as e
// plus an accent).
class PasteDeliveryVerifier {
public:
    PasteDeliveryVerifier() = delete;

    static PasteDeliveryEvidence classify(
        const QString &pastedText, const FocusedTextRead &baseline, const FocusedTextRead &readBack);

    // How often the pasted text appears in a field's value, counted as classify() counts it.
    static qsizetype occurrences(const QString &pastedText, const QString &value);

private:
    static bool selectionConfirms(
        const FocusedTextSnapshot &before, const FocusedTextSnapshot &after, const QString &pastedText);
};
