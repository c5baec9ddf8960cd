// SPDX-License-Identifier: GPL-3.0-or-later
#include "ShortcutRecorderPlaceholder.h"

#include <QPainter>

// Stands in for the recorder with a text and an outline: the contents margins add the padding to
// the label's size, and the fixed policy keeps it there.
ShortcutRecorderPlaceholder::ShortcutRecorderPlaceholder(QWidget *parent)
    : TintedLabel(SemanticColor::secondary, parent)
{
    setText(tr("Choose a shortcut…"));
    setContentsMargins(horizontalPadding, verticalPadding, horizontalPadding, verticalPadding);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ShortcutRecorderPlaceholder::paintEvent(QPaintEvent *event)
{
    TintedLabel::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor outline = palette().color(QPalette::Active, QPalette::WindowText);
    outline.setAlphaF(float(outlineOpacity));
    painter.setPen(QPen(outline, 1));
    painter.setBrush(Qt::NoBrush);
    // A 1 px pen is centred on its path, so the half-pixel inset keeps it inside: at width 100 the
    // path runs from 0.5 to 99.5 and the stroke from 0 to 100.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
}
