// SPDX-License-Identifier: GPL-3.0-or-later
#include "SecondaryLabel.h"

#include "ProductFonts.h"
#include "ProductMetrics.h"
#include "ProductPalette.h"

#include <QEvent>

SecondaryLabel::SecondaryLabel(const QString &text, QWidget *parent)
    : QLabel(text, parent)
{
    takeColor();
}

SecondaryLabel *SecondaryLabel::small(const QString &text)
{
    auto *label = new SecondaryLabel(text);
    label->setFont(productFont(ProductMetrics::metadata));
    return label;
}

void SecondaryLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && !m_takingColor)
        takeColor();
}

void SecondaryLabel::setColor(SemanticColor color)
{
    if (std::exchange(m_color, color) != color)
        takeColor();
}

void SecondaryLabel::takeColor()
{
    m_takingColor = true;
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, semanticColor(m_color, *this));
    setPalette(palette);
    m_takingColor = false;
}
