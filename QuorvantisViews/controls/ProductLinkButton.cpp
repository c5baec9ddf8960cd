// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProductLinkButton.h"

#include <QuorvantisViews/toolkit/ProductFocusRing.h>

#include <QEvent>
#include <QPainter>

namespace {
// Paints a title as a link and sizes the button to that title plus its padding. The title is kept
// twice: the member copy is measured and drawn, while the button's own text holds an escaped form.
// Hover events only ask for a repaint, and painting then reads the pointer state afresh.
constexpr qreal kRingRadius = 4;
}

ProductLinkButton::ProductLinkButton(const QString &title, QWidget *parent)
    : QAbstractButton(parent)
    , m_title(title)
{
    // QAbstractButton would make a shortcut of a single "&", so "A & B" is stored as "A && B".
    setText(QString(title).replace(u'&', QStringLiteral("&&")));
    setAccessibleName(title);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ProductLinkButton::sizeHint() const
{
    return QSize(fontMetrics().horizontalAdvance(m_title), fontMetrics().height()) + QSize(2 * padding, 2 * padding);
}

void ProductLinkButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = this->font();
    font.setUnderline(underMouse());
    painter.setFont(font);
    painter.setPen(palette().color(QPalette::Link));
    painter.drawText(rect(), Qt::AlignCenter, m_title);
    productFocusRing(painter, *this, rect(), FocusRingShape::roundedRectangle(kRingRadius), 0);
}

bool ProductLinkButton::event(QEvent *event)
{
    if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave)
        update();
    return QAbstractButton::event(event);
}
