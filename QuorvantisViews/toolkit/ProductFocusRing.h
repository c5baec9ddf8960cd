// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPainterPath>
#include <QRectF>

class QPainter;
class QWidget;

// The outline a focus ring follows: a rounded rectangle, or a circle centred in its bounds.
class FocusRingShape {
public:
    static FocusRingShape roundedRectangle(qreal cornerRadius) { return FocusRingShape(cornerRadius, false); }
    static FocusRingShape circle() { return FocusRingShape(0, true); }

    // The outline in `bounds`, moved `inset` inwards all round.
    QPainterPath path(const QRectF &bounds, qreal inset = 0) const;

private:
    FocusRingShape(qreal cornerRadius, bool isCircle)
        : m_cornerRadius(cornerRadius)
        , m_isCircle(isCircle)
    {
    }

    qreal m_cornerRadius;
    bool m_isCircle;
};

// The keyboard focus ring every view draws around its focusable controls. While `control` has
// keyboard focus, paints `shape` in `bounds` grown by `outset` on every side (a positive outset
// lies outside the bounds) as a 2 px stroke in the accent colour along the shape's inside edge,
// antialiased; otherwise nothing. It is painted by the control or by the view around it, never a
// child widget, so it takes no clicks and is not in the accessibility tree. `bounds` is in the
// painter's coordinates; with a positive outset the painter must reach beyond them.
void productFocusRing(QPainter &painter, const QWidget &control, const QRectF &bounds, const FocusRingShape &shape,
                      qreal outset);
