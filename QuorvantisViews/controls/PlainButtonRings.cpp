// SPDX-License-Identifier: GPL-3.0-or-later
#include "PlainButtonRings.h"

#include "ProductPlainButton.h"

#include <QEvent>
#include <QPainter>

// Keeps a list of buttons and paints their focus rings on the view that holds them. Adding a
// button also installs this object as its event filter, so a focus change schedules a repaint of
// the view, whose paint event is expected to call paint.
PlainButtonRings::PlainButtonRings(QWidget &view, FocusRingShape shape, int outset)
    : m_view(view)
    , m_shape(shape)
    , m_outset(outset)
{
}

void PlainButtonRings::add(ProductPlainButton *button)
{
    m_buttons.append(button);
    button->installEventFilter(this);
}

void PlainButtonRings::paint(QPainter &painter) const
{
    for (const QPointer<ProductPlainButton> &button : m_buttons) {
        // The guarded pointer turns null when its button is deleted, so buttons need not be
        // removed from the list.
        if (button && button->isVisible())
            productFocusRing(painter, *button, QRectF(placeOf(*button)), m_shape, m_outset);
    }
}

QRect PlainButtonRings::bounds() const
{
    const int reach = m_outset + 1;
    QRect bounds;
    for (const QPointer<ProductPlainButton> &button : m_buttons) {
        if (button && button->isVisible() && button->hasFocus())
            bounds |= placeOf(*button).adjusted(-reach, -reach, reach, reach);
    }
    // Stays a null rectangle when no visible button has the focus.
    return bounds;
}

bool PlainButtonRings::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
        m_view.update();
    return QObject::eventFilter(watched, event);
}

QRect PlainButtonRings::placeOf(const ProductPlainButton &button) const
{
    // mapTo needs the view to be an ancestor of the button, at whatever depth.
    return button.rect().translated(button.mapTo(&m_view, QPoint()));
}
