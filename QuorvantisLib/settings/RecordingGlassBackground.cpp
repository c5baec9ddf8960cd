// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordingGlassBackground.h"

#include <QuorvantisPlatform/desktop/DesktopSettings.h>
#include <QuorvantisPlatform/linux/X11WindowState.h>

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

// Paints a rounded backdrop, either translucent with a sheen or opaque, and then strokes a thin
// light border over it. The choice is made afresh in each paint from the desktop's transparency
// setting and the compositing probe, so no cached state can go stale between paints. A change of
// radius or of desktop settings merely schedules a repaint.
constexpr double kBorderWidth = 0.5;

// The translucent layer that stands for a visual-effect material on X11, which has no portable
// blur: the window colour at 90 % opacity.
struct NativeRecordingGlass {
    static void paint(QPainter &painter, const QRectF &area, const QPalette &palette)
    {
        QColor fill = palette.color(QPalette::Window);
        fill.setAlphaF(0.9f);
        painter.fillRect(area, fill);
    }
};

QColor whiteAt(double opacity)
{
    QColor white(Qt::white);
    white.setAlphaF(float(opacity));
    return white;
}

}

// An empty probe is replaced by the X11 check, so m_compositing can be called without a test.
RecordingGlassBackground::RecordingGlassBackground(double radius, const DesktopSettings &settings, QWidget *parent,
                                                   CompositingProbe compositing)
    : QWidget(parent)
    , m_radius(radius)
    , m_settings(settings)
    , m_compositing(compositing ? std::move(compositing) : CompositingProbe(x11WindowState::compositingManagerRuns))
{
    setAttribute(Qt::WA_TranslucentBackground);
    connect(&settings, &DesktopSettings::changed, this, qOverload<>(&QWidget::update));
}

void RecordingGlassBackground::setRadius(double radius)
{
    m_radius = radius;
    update();
}

bool RecordingGlassBackground::showsGlass() const
{
    // The setting comes first: when transparency is reduced, the probe is not called.
    return !m_settings.reduceTransparency() && m_compositing();
}

void RecordingGlassBackground::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = QRectF(rect());
    QPainterPath shape;
    shape.addRoundedRect(area, m_radius, m_radius);

    // The saved state confines the rounded clip to the fill; the border below is drawn after it is
    // lifted.
    painter.save();
    painter.setClipPath(shape);
    if (showsGlass()) {
        NativeRecordingGlass::paint(painter, area, palette());
        // The sheen runs from the top left corner to the bottom right, fading from 18 % white to
        // nothing midway and rising to 6 %.
        QLinearGradient sheen(area.topLeft(), area.bottomRight());
        sheen.setColorAt(0.0, whiteAt(0.18));
        sheen.setColorAt(0.5, Qt::transparent);
        sheen.setColorAt(1.0, whiteAt(0.06));
        painter.fillRect(area, sheen);
    } else {
        painter.fillRect(area, palette().color(QPalette::Window));
    }
    painter.restore();

    // The border lies inside the edge.
    const double inset = kBorderWidth / 2;
    // A stroke is centred on its path, so the path moves in by half the width, 0.25. For a width
    // of 100 it runs from 0.25 to 99.75, and the stroke covers 0 to 0.5 at the left. The radius
    // shrinks equally to keep the corners concentric.
    QPainterPath edge;
    edge.addRoundedRect(area.adjusted(inset, inset, -inset, -inset), m_radius - inset, m_radius - inset);
    QPen pen(whiteAt(0.45), kBorderWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(edge);
}
