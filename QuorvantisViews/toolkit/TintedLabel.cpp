// SPDX-License-Identifier: GPL-3.0-or-later
#include "TintedLabel.h"

#include <QEvent>

// Writes the semantic colour into the label's own palette, at construction, on a new colour and
// after each palette change from outside.
TintedLabel::TintedLabel(SemanticColor color, QWidget *parent)
    : QLabel(parent)
    , m_color(color)
{
    // What it shows is often data: markup in it stays text.
    setTextFormat(Qt::PlainText);
    takeColor();
}

void TintedLabel::setColor(SemanticColor color)
{
    if (std::exchange(m_color, color) != color)
        takeColor();
}

void TintedLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && !m_takingColor)
        takeColor();
}

void TintedLabel::takeColor()
{
    // setPalette sends PaletteChange into changeEvent before it returns; the flag keeps that event
    // from starting a nested takeColor.
    m_takingColor = true;
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, semanticColor(m_color, *this));
    setPalette(palette);
    m_takingColor = false;
}
