// SPDX-License-Identifier: GPL-3.0-or-later
#include "SettingsSwitch.h"

#include <QuorvantisViews/toolkit/ProductFocusRing.h>
#include <QuorvantisViews/toolkit/ProductPalette.h>

#include <QPainter>
#include <QSignalBlocker>

namespace {
// Draws a checkable button as a sliding switch: a rounded track with a round knob. The button base
// class keeps the checked state and handles clicks and keys, while this code gives the size and
// the painting. Owners use showChecked() to display a stored state and listen to toggled for the
// user's changes.
constexpr qreal kKnobInset = 1;
constexpr qreal kOffTrackOpacity = 0.12;
constexpr qreal kSettingsSwitchDisabledOpacity = 0.5;
}

SettingsSwitch::SettingsSwitch(const QString &accessibleName, QWidget *parent)
    : QAbstractButton(parent)
{
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(accessibleName);
}

void SettingsSwitch::showChecked(bool checked)
{
    // Only the signals are held back; setChecked() still repaints the switch.
    const QSignalBlocker quiet(this);
    setChecked(checked);
}

QSize SettingsSwitch::sizeHint() const
{
    return QSize(trackWidth, trackHeight);
}

void SettingsSwitch::paintFocusRing(QPainter &painter) const
{
    const qreal radius = trackHeight / 2.0;
    // geometry() is in the parent's coordinates, so the painter must be the parent's. The ring
    // reaches outside the switch, where its own painting would be clipped.
    productFocusRing(painter, *this, QRectF(geometry()), FocusRingShape::roundedRectangle(radius), ringOutset);
}

void SettingsSwitch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Set before anything is drawn, so that track and knob fade alike.
    if (!isEnabled())
        painter.setOpacity(kSettingsSwitchDisabledOpacity);
    const QRectF bounds = rect();
    const qreal radius = bounds.height() / 2;
    const QColor fill = isChecked() ? semanticColor(SemanticColor::accent, *this)
                                    : atOpacity(semanticColor(SemanticColor::primary, *this), kOffTrackOpacity);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(bounds, radius, radius);

    const qreal knobSize = bounds.height() - 2 * kKnobInset;
    QRectF knob(0, 0, knobSize, knobSize);
    // For a track of 40 by 22, say, the knob is 22 - 2 = 20 px wide and starts at x = 1 when off
    // and at 40 - 1 - 20 = 19 when on.
    const qreal knobX = isChecked() ? bounds.right() - kKnobInset - knobSize : bounds.left() + kKnobInset;
    knob.moveTopLeft(QPointF(knobX, bounds.top() + kKnobInset));
    // The knob stays white in both appearances, with a hairline to stand off a light track.
    painter.setBrush(Qt::white);
    painter.setPen(QPen(atOpacity(Qt::black, 0.12), 0.5));
    painter.drawEllipse(knob);
}
