// SPDX-License-Identifier: GPL-3.0-or-later
#include "ToolbarGlassButtonStyle.h"

#include "HoverSurface.h"

#include <QPainterPath>

// Puts a button on a new HoverSurface, and tests positions against a rounded rectangle; the two
// share only constants and no state.
HoverSurface &ToolbarGlassButtonStyle::apply(QAbstractButton &button, const ViewContext &context)
{
    return *new HoverSurface(button, context);
}

bool ToolbarGlassButtonStyle::hitButton(const QRectF &frame, const QPointF &position)
{
    QPainterPath shape;
    shape.addRoundedRect(frame, hitRadius, hitRadius);
    return shape.contains(position);
}
