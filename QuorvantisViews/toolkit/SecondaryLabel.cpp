// SPDX-License-Identifier: GPL-3.0-or-later
#include "SecondaryLabel.h"

SecondaryLabel::SecondaryLabel(const QString &text, QWidget *parent)
    : TintedLabel(SemanticColor::secondary, parent)
{
    setText(text);
}
