// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisProduct/model/PasteReceipt.h>

#include <QString>

// How every view describes the delivery of a paste: its short name, symbol, explanation, the
// words before the destination's name in a one-line summary ("Pasted into" + " " + "Notes"), and
// the colour class the views map to a colour.
struct PasteDeliveryPresentation {
    enum class Tone { neutral, success, failure };

    QString title;
    QString symbol;
    // One or two sentences; the help and accessibility text.
    QString detail;
    QString destinationPrefix;
    Tone tone = Tone::neutral;

    explicit PasteDeliveryPresentation(PasteDelivery delivery);

    bool operator==(const PasteDeliveryPresentation &) const = default;
};
