// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProminentButton.h"

#include <QuorvantisViews/toolkit/ProductFocusRing.h>
#include <QuorvantisViews/toolkit/ProductPalette.h>

#include <QPainter>

namespace {
// Replaces the push button's own painting with a filled rounded shape, a title and a focus ring,
// picking the fill from the enabled, pressed and hover states at each paint.
constexpr qreal kFocusInset = 2;
constexpr qreal kDisabledOpacity = 0.45;
}

ProminentButton::ProminentButton(const QString &title, QWidget *parent)
    : QPushButton(title, parent)
{
    // Makes Qt repaint the button when the pointer enters or leaves, which the hover fill relies
    // on.
    setAttribute(Qt::WA_Hover);
}

void ProminentButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Set before anything is drawn, so the fill and the title fade together.
    if (!isEnabled())
        painter.setOpacity(kDisabledOpacity);
    QColor fill = semanticColor(SemanticColor::accent, *this);
    // Tested before hover, because the pointer is usually still over a pressed button.
    if (isDown())
        fill = fill.darker(115);
    else if (underMouse())
        fill = fill.lighter(108);
    const FocusRingShape shape = FocusRingShape::roundedRectangle(cornerRadius);
    painter.fillPath(shape.path(rect()), fill);
    painter.setPen(Qt::white);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextShowMnemonic, text());
    // The product's ring, in white: the accent would vanish on the accent fill.
    if (hasFocus())
        paintFocusRing(painter, Qt::white, rect(), shape, -kFocusInset);
}
