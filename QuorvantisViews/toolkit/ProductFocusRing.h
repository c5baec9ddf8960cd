// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QPainterPath>
#include <QRectF>

class QPainter;
class QPalette;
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

// The ring's colour in the appearance of `palette` (SemanticColor::focusRing), which stands out
// 3:1 from the window, the text background and a control's face.
QColor focusRingColor(const QPalette &palette);

// Paints the ring: `shape` in `bounds` grown by `outset` on every side (a positive outset lies
// outside the bounds, a negative one inside) as a 2 px stroke in `color` along the shape's inside
// edge, antialiased. With whole-pixel bounds and outset the stroke covers whole pixels, so that
// none of it is washed out by antialiasing. `bounds` is in the painter's coordinates; with a
// positive outset the painter must reach beyond them.
void paintFocusRing(QPainter &painter, const QColor &color, const QRectF &bounds, const FocusRingShape &shape,
                    qreal outset);

// The keyboard focus ring every view draws around its focusable controls: while `control` has
// keyboard focus, the ring (paintFocusRing) in its focusRingColor; otherwise nothing. It is
// painted by the control or by the view around it, never a child widget, so it takes no clicks and
// is not in the accessibility tree. The application's style draws the same ring on the controls
// it paints (ProductStyle).
void productFocusRing(QPainter &painter, const QWidget &control, const QRectF &bounds, const FocusRingShape &shape,
                      qreal outset);
