// SPDX-License-Identifier: GPL-3.0-or-later
#include "ElidedSelectableLabel.h"

#include <QEvent>

ElidedSelectableLabel::ElidedSelectableLabel(QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ElidedSelectableLabel::setFullText(const QString &text, const QString &tooltip)
{
    m_fullText = text;
    setToolTip(tooltip.isEmpty() ? text : tooltip);
    setAccessibleName(text);
    elide();
    updateGeometry();
}

QSize ElidedSelectableLabel::sizeHint() const
{
    const QMargins margins = contentsMargins();
    return QSize(fontMetrics().horizontalAdvance(m_fullText) + margins.left() + margins.right(),
                 fontMetrics().height() + margins.top() + margins.bottom());
}

QSize ElidedSelectableLabel::minimumSizeHint() const
{
    return QSize(0, sizeHint().height());
}

void ElidedSelectableLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    elide();
}

void ElidedSelectableLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        elide();
        updateGeometry();
    }
}

void ElidedSelectableLabel::elide()
{
    const QString shown = fontMetrics().elidedText(m_fullText, Qt::ElideRight, contentsRect().width());
    if (shown != text())
        setText(shown);
}
