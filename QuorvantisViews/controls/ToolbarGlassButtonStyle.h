// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointF>
#include <QRectF>

#include <chrono>

class HoverSurface;
class QAbstractButton;
struct ViewContext;

// The look of the toolbar's buttons and of other compact buttons of the pages: the button's own
// label on a rounded surface that shows while the pointer is over the button or it is pressed,
// with the keyboard focus ring. It is no QStyle: apply() hands any QAbstractButton to a
// HoverSurface, which paints it and follows the pointer.
class ToolbarGlassButtonStyle {
public:
    // The surface's corner radius, and that of the area that takes clicks and hover.
    static constexpr qreal surfaceRadius = 6;
    static constexpr qreal hitRadius = 8;
    // The primary colour's opacity on the surface.
    static constexpr qreal hoveredOpacity = 0.045;
    static constexpr qreal pressedOpacity = 0.09;
    // How long the surface fades in or out when the pointer comes or goes, unless Reduce Motion is
    // on. A press shows at once.
    static constexpr std::chrono::milliseconds hoverFade { 120 };

    // Gives `button` the style; the surface it returns lives as the button's child.
    static HoverSurface &apply(QAbstractButton &button, const ViewContext &context);

    // Whether `position` counts for the button whose label fills `frame`: inside the rounded
    // rectangle of radius 8 that fills the frame, not in its corners.
    static bool hitButton(const QRectF &frame, const QPointF &position);
};
