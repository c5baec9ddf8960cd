// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProductActivityIndicator.h"

#include "ProductPalette.h"

#include <QuorvantisPlatform/desktop/DesktopSettings.h>

#include <QPainter>

namespace {
using namespace std::chrono_literals;

constexpr int kSpokes = 12;
// Twelve steps of 80 ms make one full turn in 960 ms.
constexpr auto kTurnStep = 80ms;
}

ProductActivityIndicator::ProductActivityIndicator(qreal diameter, const ViewContext &context, QWidget *parent)
    : QWidget(parent)
    , m_diameter(diameter)
    , m_context(context)
{
    // Clicks go to whatever lies beneath the indicator.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ProductActivityIndicator::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The setting is read at each show. Without the timer m_phase keeps its value and the spokes
    // are still painted, only at rest.
    if (m_context.desktopSettings->reduceMotion())
        return;
    // The callback uses this widget, so the timer is held in m_turn, where hideEvent can cancel
    // it.
    m_turn = m_context.scheduler->scheduleRepeating(kTurnStep, [this] {
        m_phase = (m_phase + 1) % kSpokes;
        update();
    });
}

void ProductActivityIndicator::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_turn.cancel();
}

void ProductActivityIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // With the origin at the centre, rotating the painter turns each spoke about the middle of the
    // circle.
    painter.translate(QRectF(rect()).center());
    const qreal radius = m_diameter / 2;
    QPen pen(semanticColor(SemanticColor::secondary, *this), std::max<qreal>(1, m_diameter / 10), Qt::SolidLine,
             Qt::RoundCap);
    for (int spoke = 0; spoke < kSpokes; ++spoke) {
        // The spoke at the phase is darkest, those behind it fade.
        const int behind = (m_phase - spoke + kSpokes) % kSpokes;
        QColor color = pen.color();
        // The fade multiplies the secondary colour's own alpha: the spoke at the phase keeps all
        // of it, the one 11 steps behind keeps 1 - 0.75 * 11 / 12, about 0.31.
        color.setAlphaF(color.alphaF() * (1.0 - 0.75 * behind / kSpokes));
        QPen spokePen = pen;
        spokePen.setColor(color);
        painter.setPen(spokePen);
        // Each spoke's rotation is undone before the next, as the angles are counted from the top
        // and must not add up.
        painter.save();
        painter.rotate(360.0 * spoke / kSpokes);
        // The outer end stops half a pen width short for the round cap. At a diameter of 20 the
        // pen is 2 wide, the line runs from 5 to 9 px from the centre and the cap reaches 10.
        painter.drawLine(QPointF(0, -radius * 0.5), QPointF(0, -radius + pen.widthF() / 2));
        painter.restore();
    }
}
