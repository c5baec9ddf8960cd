// SPDX-License-Identifier: GPL-3.0-or-later
#include "SecondaryLabel.h"

#include "ProductFonts.h"
#include "ProductMetrics.h"

// Sets only the text and font; the base class takes the colour and keeps it current.
SecondaryLabel::SecondaryLabel(const QString &text, QWidget *parent)
    : TintedLabel(SemanticColor::secondary, parent)
{
    setText(text);
}

SecondaryLabel *SecondaryLabel::small(const QString &text)
{
    // No parent yet: the caller has to give it one or delete it.
    auto *label = new SecondaryLabel(text);
    label->setFont(productFont(ProductMetrics::metadata));
    return label;
}
