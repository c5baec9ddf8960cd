// SPDX-License-Identifier: GPL-3.0-or-later
#include "SecondaryLabel.h"

#include "ProductPalette.h"

#include <QEvent>

SecondaryLabel::SecondaryLabel(const QString &text, QWidget *parent)
    : QLabel(text, parent)
{
    takeSecondaryColor();
}

void SecondaryLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && !m_takingColor)
        takeSecondaryColor();
}

void SecondaryLabel::takeSecondaryColor()
{
    m_takingColor = true;
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, semanticColor(SemanticColor::secondary, *this));
    setPalette(palette);
    m_takingColor = false;
}
