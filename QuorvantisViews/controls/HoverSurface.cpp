// SPDX-License-Identifier: GPL-3.0-or-later
#include "HoverSurface.h"

#include "ToolbarGlassButtonStyle.h"

#include <QuorvantisPlatform/desktop/DesktopSettings.h>
#include <QuorvantisViews/toolkit/ProductFocusRing.h>
#include <QuorvantisViews/toolkit/ProductPalette.h>

#include <QAbstractButton>
#include <QEasingCurve>
#include <QMouseEvent>
#include <QPainter>

namespace {
using namespace std::chrono_literals;

// About one frame of a 60 Hz display.
constexpr auto kFadeStep = 16ms;
constexpr int kLabelSpacing = 4;

// The ease-out timing curve: fast at first, slowing into the end.
const QEasingCurve &easeOut()
{
    // Built on first use and then shared by the surfaces. The last point has to be (1, 1) for the
    // curve to end at full progress.
    static const QEasingCurve curve = [] {
        QEasingCurve bezier(QEasingCurve::BezierSpline);
        bezier.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
        return bezier;
    }();
    return curve;
}
}

// The button is the parent, so the surface is destroyed with it and m_button does not dangle.
// Hover events go through setHovered() and stepFade() to an update(), and the Paint event that
// follows comes back through the filter to paint().
HoverSurface::HoverSurface(QAbstractButton &button, const ViewContext &context)
    : QObject(&button)
    , m_button(button)
    , m_context(context)
{
    // Without this attribute Qt sends the button no hover events, and the surface would never fade
    // in.
    button.setAttribute(Qt::WA_Hover);
    button.installEventFilter(this);
}

bool HoverSurface::reduceMotion() const
{
    return m_context.desktopSettings->reduceMotion();
}

qreal HoverSurface::surfaceOpacity() const
{
    // A press takes precedence over the fade, whatever its progress.
    if (m_button.isDown())
        return ToolbarGlassButtonStyle::pressedOpacity;
    return ToolbarGlassButtonStyle::hoveredOpacity * m_hoverShown;
}

void HoverSurface::setHovered(bool hovered)
{
    // Hover moves arrive in a stream; only a real change may go on, or each move would start the
    // fade afresh.
    if (std::exchange(m_hovered, hovered) == hovered)
        return;
    // A fade already running is cancelled first, or its next step would overwrite the value set
    // here.
    if (reduceMotion()) {
        m_fade.cancel();
        m_hoverShown = hovered ? 1 : 0;
        m_button.update();
        return;
    }
    // Starting from the value now shown avoids a jump when the pointer turns back in the middle of
    // a fade.
    m_fadeFrom = m_hoverShown;
    m_fadeStart = m_context.scheduler->clock().now();
    m_fade = m_context.scheduler->scheduleRepeating(kFadeStep, [this] { stepFade(); });
}

void HoverSurface::stepFade()
{
    const qreal target = m_hovered ? 1 : 0;
    // Progress comes from the clock and not from counting steps, so late timer ticks do not
    // lengthen the fade. For example, a fade-out that starts at 0.4 shows 0.4 + (0 - 0.4) * 0.5 =
    // 0.2 when the curve stands at 0.5.
    const qreal elapsed = qreal((m_context.scheduler->clock().now() - m_fadeStart).count())
        / qreal(std::chrono::nanoseconds(ToolbarGlassButtonStyle::hoverFade).count());
    // From wherever a reversed fade turned, at the curve's pace.
    m_hoverShown = elapsed >= 1 ? target : m_fadeFrom + (target - m_fadeFrom) * easeOut().valueForProgress(elapsed);
    // The exact comparison is met at the end because the target itself is assigned once elapsed
    // reaches 1; this is what stops the repeating timer.
    if (m_hoverShown == target)
        m_fade.cancel();
    m_button.update();
}

bool HoverSurface::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != &m_button)
        return false;
    switch (event->type()) {
    case QEvent::Paint:
        paint();
        // Consumes the event, so the button's own painting does not run over this one.
        return true;
    case QEvent::HoverEnter:
    case QEvent::HoverMove:
        // Moves are tested as well as entry, since the pointer can pass into a corner outside the
        // hit shape without leaving the button's rectangle.
        setHovered(ToolbarGlassButtonStyle::hitButton(m_button.rect(), static_cast<QHoverEvent *>(event)->position()));
        return false;
    case QEvent::HoverLeave:
        setHovered(false);
        return false;
    case QEvent::MouseButtonPress:
    // The second press of a quick pair arrives as a double click, so it needs the same corner
    // test.
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
        return filterMouse(*event);
    default:
        return false;
    }
}

bool HoverSurface::filterMouse(QEvent &event)
{
    auto &mouse = static_cast<QMouseEvent &>(event);
    if (ToolbarGlassButtonStyle::hitButton(m_button.rect(), mouse.position()))
        return false;
    switch (event.type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // Not the button's: the view beneath may take it.
        mouse.ignore();
        return true;
    case QEvent::MouseMove:
        // QAbstractButton counts its whole rectangle: it would press itself again in a corner.
        if (m_button.isDown())
            m_button.setDown(false);
        // With a mouse button held, the move is kept from QAbstractButton. Back inside the hit
        // shape, moves pass again and the button can go down once more.
        return mouse.buttons() != Qt::NoButton;
    default:
        // Released in a corner: the button lets go without a click.
        if (m_button.isDown())
            m_button.setDown(false);
        // The release is passed on so that QAbstractButton ends its own press tracking; as the
        // button is no longer down, it emits no clicked().
        return false;
    }
}

void HoverSurface::paint()
{
    QPainter painter(&m_button);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = m_button.rect();
    const qreal opacity = surfaceOpacity();
    if (opacity > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(atOpacity(semanticColor(SemanticColor::primary, m_button), opacity));
        painter.drawRoundedRect(frame, ToolbarGlassButtonStyle::surfaceRadius, ToolbarGlassButtonStyle::surfaceRadius);
    }
    paintLabel(painter);
    productFocusRing(painter, m_button, frame, FocusRingShape::roundedRectangle(ToolbarGlassButtonStyle::surfaceRadius), 0);
}

void HoverSurface::paintLabel(QPainter &painter) const
{
    const QIcon::Mode mode = m_button.isEnabled() ? QIcon::Normal : QIcon::Disabled;
    const QPixmap icon = m_button.icon().isNull()
        ? QPixmap()
        : m_button.icon().pixmap(m_button.iconSize(), m_button.devicePixelRatioF(), mode);
    const QString text = m_button.text();
    const QFontMetrics metrics(m_button.font());
    const qreal iconWidth = icon.isNull() ? 0 : icon.deviceIndependentSize().width();
    const qreal textWidth = text.isEmpty() ? 0 : metrics.horizontalAdvance(text);
    // The gap counts only when both icon and text are there, so either one alone is centred
    // exactly.
    const qreal spacing = iconWidth > 0 && textWidth > 0 ? kLabelSpacing : 0;
    const QRectF frame = m_button.rect();
    // For a 16 px icon and 40 px of text in a 100 px frame, the whole is 16 + 4 + 40 = 60 px, so
    // the icon starts at 50 - 30 = 20 and the text at 40.
    qreal x = frame.center().x() - (iconWidth + spacing + textWidth) / 2;
    if (!icon.isNull()) {
        const QSizeF size = icon.deviceIndependentSize();
        // Rounded to whole coordinates, since a fractional position could blur the icon.
        painter.drawPixmap(QPointF(qRound(x), qRound(frame.center().y() - size.height() / 2)), icon);
        x += iconWidth + spacing;
    }
    if (!text.isEmpty()) {
        painter.setFont(m_button.font());
        // The active group is used for an enabled button even in an inactive window, so the label
        // does not change colour with the window's focus.
        painter.setPen(m_button.palette().color(m_button.isEnabled() ? QPalette::Active : QPalette::Disabled,
                                                m_button.foregroundRole()));
        // Text is clipped to its rectangle, so one pixel is added beyond the measured width.
        painter.drawText(QRectF(qRound(x), frame.top(), textWidth + 1, frame.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         text);
    }
}
