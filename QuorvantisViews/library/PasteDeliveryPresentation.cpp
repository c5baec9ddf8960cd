// SPDX-License-Identifier: GPL-3.0-or-later
#include "PasteDeliveryPresentation.h"

namespace {
// Turns the outcome of a paste into the symbol, wording and tone that present it. wordsFor() picks
// one set of UTF-16 literals per outcome, and the constructor copies them into strings. The title
// comes from the free function title() instead.
struct DeliveryWords {
    const char16_t *symbol;
    const char16_t *detail;
    const char16_t *destinationPrefix;
    PasteDeliveryPresentation::Tone tone;
};

// Returning bare pointers works because string literals last as long as the program.
DeliveryWords wordsFor(PasteDelivery delivery)
{
    using Tone = PasteDeliveryPresentation::Tone;
    switch (delivery) {
    case PasteDelivery::attempted:
        return { u"info.circle",
                 u"The paste command was sent, but Quorvantis could not verify the destination text. Check the "
                 u"destination before pasting again.",
                 u"Paste requested for", Tone::neutral };
    case PasteDelivery::confirmed:
        return { u"checkmark.circle", u"Confirmed \u2014 delivery was verified in the destination app.", u"Pasted into",
                 Tone::success };
    case PasteDelivery::failed:
        return { u"xmark.circle", u"Failed \u2014 the transcript was not pasted. Open details to review settings.",
                 u"Paste failed in", Tone::failure };
    }
    Q_UNREACHABLE();
}
}

// The leading :: is needed because inside the class the member title hides the function of that
// name.
PasteDeliveryPresentation::PasteDeliveryPresentation(PasteDelivery delivery)
    : title(::title(delivery))
{
    const DeliveryWords words = wordsFor(delivery);
    symbol = QString::fromUtf16(words.symbol);
    detail = QString::fromUtf16(words.detail);
    destinationPrefix = QString::fromUtf16(words.destinationPrefix);
    tone = words.tone;
}
