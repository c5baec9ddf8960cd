// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProductFocusRing.h"

#include "ProductPalette.h"

#include <QPainter>
#include <QPalette>
#include <QWidget>

#include <algorithm>

namespace {
constexpr qreal kFocusRingWidth = 2;
}

QPainterPath FocusRingShape::path(const QRectF &bounds, qreal inset) const
{
    QPainterPath outline;
    if (m_isCircle) {
        // The inset is taken off both sides: bounds of 30 by 20 with an inset of 1 give a circle
        // 18 across, centred in the bounds.
        const qreal diameter = std::min(bounds.width(), bounds.height()) - 2 * inset;
        QRectF circle(0, 0, diameter, diameter);
        circle.moveCenter(bounds.center());
        outline.addEllipse(circle);
    } else {
        // The corner shrinks with the inset so that the inner curve stays parallel to the outer
        // one: radius 3 with inset 1 gives 2. An inset beyond the radius gives square corners.
        const qreal radius = std::max<qreal>(0, m_cornerRadius - inset);
        outline.addRoundedRect(bounds.adjusted(inset, inset, -inset, -inset), radius, radius);
    }
    return outline;
}

QColor focusRingColor(const QPalette &palette)
{
    return semanticColor(SemanticColor::focusRing, colorSchemeOf(palette));
}

void paintFocusRing(QPainter &painter, const QColor &color, const QRectF &bounds, const FocusRingShape &shape,
                    qreal outset)
{
    // The shape's corner radius applies to this grown rectangle, not to `bounds`, so a caller with
    // an outset gives the radius of the ring's own outer edge. Bounds 100 by 20 with outset 2 give
    // a ring 104 by 24.
    const QRectF ring = bounds.adjusted(-outset, -outset, outset, outset);
    // The caller's pen, brush and render hints come back at restore(), so the ring can be drawn in
    // the middle of other painting.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(color, kFocusRingWidth));
    // The stroke's middle lies half its width inside the outline, so the ring ends at the outline.
    painter.drawPath(shape.path(ring, kFocusRingWidth / 2));
    painter.restore();
}

void productFocusRing(QPainter &painter, const QWidget &control, const QRectF &bounds, const FocusRingShape &shape,
                      qreal outset)
{
    if (control.hasFocus())
        paintFocusRing(painter, focusRingColor(control.palette()), bounds, shape, outset);
}
