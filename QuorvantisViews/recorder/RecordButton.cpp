// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordButton.h"

#include "RecorderPageRules.h"

#include <QuorvantisViews/toolkit/ProductActivityIndicator.h>
#include <QuorvantisViews/toolkit/ProductFocusRing.h>
#include <QuorvantisViews/toolkit/ProductPalette.h>
#include <QuorvantisViews/toolkit/TintedSymbolCache.h>

#include <QPainter>
#include <QRadialGradient>

namespace {
// Draws a round button by hand and keeps its look, its enabled state and the keyboard focus in
// step with the recording phase. setPhase() is the one entry point: it renames the button, enables
// or disables it, shows or hides the activity indicator and asks for a paint. Painting and hit
// testing both start from padded(), so what is drawn and what can be pressed share one circle.
constexpr int kRecordButtonActivityDiameter = 16;
constexpr int kStopGlyph = 24;
constexpr int kMicrophoneGlyph = 30;
constexpr qreal kRecordButtonOutlineWidth = 1.5;
constexpr qreal kOutlineInset = 1;
constexpr qreal kShadowRadius = 5;
constexpr qreal kShadowOffset = 4;
}

RecordButton::RecordButton(const ViewContext &context, QWidget *parent)
    : QAbstractButton(parent)
    , m_symbols(*context.symbols)
    , m_activity(new ProductActivityIndicator(kRecordButtonActivityDiameter, context, this))
{
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Set before the indicator is placed, because padded() measures rect(). The side is 88 + 2 * 5
    // + 2 * 10 = 118 px, which puts the centre at 59, 59.
    setFixedSize(sizeHint());
    QRect activity(0, 0, kRecordButtonActivityDiameter, kRecordButtonActivityDiameter);
    activity.moveCenter(padded().center().toPoint());
    m_activity->setGeometry(activity);
    // m_phase is already `ready`, so this asks for no paint; it sets the name and tooltip and
    // hides the indicator.
    setPhase(RecordingPhase::ready);
}

void RecordButton::setPhase(RecordingPhase phase, QWidget *keyboardWhileBusy)
{
    // The page sets the phase at every snapshot; the button paints again only when it changes.
    const bool changed = phase != m_phase;
    m_phase = phase;
    const QString name = recordButtonName(phase);
    setAccessibleName(name);
    setToolTip(name);
    const bool busy = !enabledIn(phase);
    // The window's focus, also while the window is hidden or inactive.
    const bool hadFocus = window()->focusWidget() == this;
    // Before the button is disabled, which would hand the keyboard to the next control in the chain.
    if (busy && hadFocus && keyboardWhileBusy)
        keyboardWhileBusy->setFocus(Qt::OtherFocusReason);
    setEnabled(!busy);
    // A repeated call in a busy phase finds the focus already gone, so the flag and the target
    // recorded at the first one stay as they are.
    if (busy && hadFocus) {
        m_focusTaken = true;
        m_focusWentTo = window()->focusWidget();
    }
    // The exchange clears the flag even when the focus has moved on since, so a later phase does
    // not pull the keyboard back.
    if (!busy && std::exchange(m_focusTaken, false) && window()->focusWidget() == m_focusWentTo)
        setFocus(Qt::OtherFocusReason);
    m_activity->setVisible(busy);
    if (changed)
        update();
}

bool RecordButton::enabledIn(RecordingPhase phase)
{
    return phase != RecordingPhase::starting && phase != RecordingPhase::finalizing;
}

bool RecordButton::showsActivity() const
{
    // isHidden() tells whether the indicator itself was hidden, so the answer also holds before
    // the window is shown, when isVisible() would be false.
    return !m_activity->isHidden();
}

QSize RecordButton::sizeHint() const
{
    const int side = diameter + 2 * padding + 2 * shadowMargin;
    return { side, side };
}

QRectF RecordButton::padded() const
{
    // Takes the shadow's room off again: 118 - 2 * 10 = 98 px across.
    return QRectF(rect()).adjusted(shadowMargin, shadowMargin, -shadowMargin, -shadowMargin);
}

bool RecordButton::hitButton(const QPoint &position) const
{
    const QPointF offset = QPointF(position) - padded().center();
    const qreal radius = padded().width() / 2;
    // Compares squares, which needs no root. The radius is 49 px, so the faint rim around the 88
    // px circle takes presses and the corners do not.
    return offset.x() * offset.x() + offset.y() * offset.y() <= radius * radius;
}

void RecordButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF outer = padded();
    const bool capturing = m_phase == RecordingPhase::recording || m_phase == RecordingPhase::paused;

    const QRectF circle = outer.adjusted(padding, padding, -padding, -padding);
    // The shadow of the opaque circle: black at 10 % fading out over 5 px, 4 px down.
    const qreal radius = circle.width() / 2;
    const QPointF shadowCentre = circle.center() + QPointF(0, kShadowOffset);
    QRadialGradient shadow(shadowCentre, radius + kShadowRadius);
    const QColor shadowColor(0, 0, 0, 26);
    shadow.setColorAt(0, shadowColor);
    // Full strength up to 5 px inside the circle's edge, then fading: (44 - 5) / (44 + 5), about
    // 0.8 of the gradient's radius.
    shadow.setColorAt((radius - kShadowRadius) / (radius + kShadowRadius), shadowColor);
    shadow.setColorAt(1, Qt::transparent);
    painter.setPen(Qt::NoPen);
    painter.setBrush(shadow);
    painter.drawEllipse(shadowCentre, radius + kShadowRadius, radius + kShadowRadius);
    // Painted after the shadow and before the main circle, which covers the middle of both.
    painter.setBrush(atOpacity(semanticColor(SemanticColor::primary, *this), 0.025));
    painter.drawEllipse(outer);

    QLinearGradient fill(circle.topLeft(), circle.bottomLeft());
    if (capturing) {
        const QColor red = semanticColor(SemanticColor::red, *this);
        fill.setColorAt(0, atOpacity(red, 0.85));
        fill.setColorAt(1, red);
    } else {
        fill.setColorAt(0, semanticColor(SemanticColor::controlBackground, *this));
        fill.setColorAt(1, semanticColor(SemanticColor::windowBackground, *this));
    }
    painter.setBrush(fill);
    painter.drawEllipse(circle);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(255, 255, 255, 204), kRecordButtonOutlineWidth));
    // A pen is centred on its path, so half its width is added: 1 + 0.75 = 1.75 px keeps the whole
    // outline 1 px inside the circle.
    const qreal outline = kOutlineInset + kRecordButtonOutlineWidth / 2;
    painter.drawEllipse(circle.adjusted(outline, outline, -outline, -outline));

    // The indicator is a child widget in the same place, so the glyph gives way to it.
    if (!showsActivity()) {
        const QPixmap glyph = capturing
            ? m_symbols.pixmap(QStringLiteral("stop.fill"), Qt::white, kStopGlyph, devicePixelRatioF())
            : m_symbols.pixmap(QStringLiteral("mic"), semanticColor(SemanticColor::primary, *this), kMicrophoneGlyph,
                               devicePixelRatioF());
        QRectF target(QPointF(), glyph.deviceIndependentSize());
        target.moveCenter(circle.center());
        painter.drawPixmap(target.topLeft(), glyph);
    }
    productFocusRing(painter, *this, outer, FocusRingShape::circle(), 0);
}
