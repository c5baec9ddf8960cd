// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/Scheduler.h>
#include <QuorvantisViews/toolkit/ViewContext.h>

#include <QObject>

class QAbstractButton;
class QPainter;

// What ToolbarGlassButtonStyle makes for one button, as the button's child watching its events.
// It paints the button in place of the button's own painting, from the inside out: the surface
// (radius 6, the primary colour at 0.09 while pressed, else at up to 0.045 as far as the hover
// has faded in), the button's label (its icon and text, in its font and text colour, centred) and
// the focus ring along the surface's outline. It keeps `hovered` while the pointer is inside the
// style's hit shape and fades the surface in or out over the style's hover fade on the context's
// scheduler, at once with the desktop's Reduce Motion; a press is never animated. Presses, moves
// and releases in the frame's corners outside the hit shape do not count for the button.
class HoverSurface final : public QObject {
    Q_OBJECT

public:
    HoverSurface(QAbstractButton &button, const ViewContext &context);

    bool hovered() const { return m_hovered; }
    bool reduceMotion() const;
    // The primary colour's opacity on the surface now; 0: no surface.
    qreal surfaceOpacity() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setHovered(bool hovered);
    void stepFade();
    void paint();
    void paintLabel(QPainter &painter) const;
    bool filterMouse(QEvent &event);

    QAbstractButton &m_button;
    ViewContext m_context;
    bool m_hovered = false;
    // How far the hover surface is shown, 0 to 1, and the fade towards `m_hovered`.
    qreal m_hoverShown = 0;
    qreal m_fadeFrom = 0;
    std::chrono::nanoseconds m_fadeStart {};
    ScheduledTimer m_fade;
};
