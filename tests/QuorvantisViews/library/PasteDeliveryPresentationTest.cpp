// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisViews/library/PasteDeliveryPresentation.h>

#include <gtest/gtest.h>

namespace {
using Tone = PasteDeliveryPresentation::Tone;

struct DeliveryWordsCase {
    PasteDelivery delivery;
    const char16_t *title;
    const char16_t *symbol;
    const char16_t *detail;
    const char16_t *destinationPrefix;
    Tone tone;
};

TEST(PasteDeliveryPresentationTest, EachDeliveryHasItsWordsSymbolAndTone)
{
    // The expected words are spelled out here instead of being taken from the class, so a changed
    // wording fails until this table is changed with it.
    const DeliveryWordsCase cases[] {
        { PasteDelivery::attempted, u"Paste requested", u"info.circle",
          u"The paste command was sent, but Quorvantis could not verify the destination text. Check the destination "
          u"before pasting again.",
          u"Paste requested for", Tone::neutral },
        { PasteDelivery::confirmed, u"Pasted", u"checkmark.circle",
          u"Confirmed \u2014 delivery was verified in the destination app.", u"Pasted into", Tone::success },
        { PasteDelivery::failed, u"Failed", u"xmark.circle",
          u"Failed \u2014 the transcript was not pasted. Open details to review settings.", u"Paste failed in",
          Tone::failure },
    };
    for (const DeliveryWordsCase &expected : cases) {
        const PasteDeliveryPresentation presentation(expected.delivery);
        // The trace names the state in a failure message, since the checks in the loop share their
        // line numbers between states.
        SCOPED_TRACE(toString(expected.delivery).toStdString());
        EXPECT_EQ(presentation.title, QString::fromUtf16(expected.title));
        // One table of titles: the delivery state's own.
        EXPECT_EQ(presentation.title, title(expected.delivery));
        EXPECT_EQ(presentation.symbol, QString::fromUtf16(expected.symbol));
        EXPECT_EQ(presentation.detail, QString::fromUtf16(expected.detail));
        EXPECT_EQ(presentation.destinationPrefix, QString::fromUtf16(expected.destinationPrefix));
        EXPECT_EQ(presentation.tone, expected.tone);
    }
}

TEST(PasteDeliveryPresentationTest, PresentationsOfOneStateAreEqualAndOfAnotherDiffer)
{
    // Two separately built objects are compared, so equality has to come from their contents and
    // not from identity.
    EXPECT_EQ(PasteDeliveryPresentation(PasteDelivery::confirmed), PasteDeliveryPresentation(PasteDelivery::confirmed));
    EXPECT_NE(PasteDeliveryPresentation(PasteDelivery::confirmed), PasteDeliveryPresentation(PasteDelivery::failed));
}
}
