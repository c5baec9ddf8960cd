// SPDX-License-Identifier: GPL-3.0-or-later
#include "WaveformSlider.h"

#include "PlaybackPositionAccessible.h"

#include <QuorvantisViews/toolkit/ProductFocusRing.h>

#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QStyle>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {
// Runs a position slider in whole milliseconds while its owner speaks seconds. Owner values enter
// through updateSlider() with signals blocked; user moves by mouse, keyboard or accessibility
// change the slider's value, whose signal leads to the coordinator and on to the binding's setter.
// The setup and update functions are static and take any QAbstractSlider, so a plain slider
// behaves the same as the waveform one. Painting is left to the cell, which reads the slider's
// state.
constexpr int kSingleStepMilliseconds = 1000;
constexpr int kPageStepMilliseconds = 10000;
// The knob's width: its left edge travels from 0 to the width less this.
constexpr qreal kKnobWidth = 2;
constexpr qreal kWaveformSliderFocusRingRadius = 4;

// Clamped before rounding so that the result fits an int. Rounds to the nearest millisecond:
// 1.2346 s becomes 1235.
int milliseconds(double seconds)
{
    return int(std::llround(std::clamp(seconds * 1000.0, 0.0, double(INT_MAX))));
}
}

WaveformSlider::Coordinator::Coordinator(PositionBinding position, QObject *parent)
    : QObject(parent)
    , position(std::move(position))
{
}

void WaveformSlider::Coordinator::changed(const QAbstractSlider &slider)
{
    const double seconds = double(slider.value()) / 1000.0;
    // A disabled widget gets no mouse or key input, but its value can still be set by code, for
    // example through the accessible interface; such a change is not written.
    if (!slider.isEnabled() || !std::isfinite(seconds))
        return;
    position.set(std::clamp(seconds, double(slider.minimum()) / 1000.0, double(slider.maximum()) / 1000.0));
}

WaveformSlider::WaveformSlider(PositionBinding position, QWidget *parent)
    : QAbstractSlider(parent)
    , m_cell(this)
    , m_coordinator(std::move(position))
{
    prepareSlider(*this, m_coordinator);
    setOrientation(Qt::Horizontal);
}

double WaveformSlider::upper(double duration)
{
    return std::isfinite(duration) && duration > 0 ? duration : 1;
}

void WaveformSlider::prepareSlider(QAbstractSlider &slider, Coordinator &coordinator)
{
    // First: the first change of a slider's state makes and keeps its accessible interface.
    makePlaybackPositionAccessible(slider);
    slider.setMinimum(0);
    // upper(0) is 1, so the slider starts with a range of 0 to 1000 and is never without travel
    // before a duration is known.
    slider.setMaximum(milliseconds(upper(0)));
    slider.setTracking(true);
    slider.setSingleStep(kSingleStepMilliseconds);
    slider.setPageStep(kPageStepMilliseconds);
    slider.setFocusPolicy(Qt::StrongFocus);
    slider.setFixedHeight(kHeight);
    slider.setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    slider.setAccessibleName(tr("Playback position"));
    // The coordinator is the connection's context, so the connection ends with it and the captured
    // reference is not used afterwards; the slider is the sender and exists whenever the signal
    // fires.
    connect(&slider, &QAbstractSlider::valueChanged, &coordinator, [&coordinator, &slider] { coordinator.changed(slider); });
}

void WaveformSlider::updateSlider(QAbstractSlider &slider, const Values &values)
{
    {
        // What the owner shows is no user move: the coordinator hears nothing of it.
        const QSignalBlocker quiet(slider);
        // The maximum goes first because setValue() bounds to the current range. For 42.5 s of 90
        // s the range becomes 90000 and the value 42500; in the other order a fresh slider would
        // cut the value to 1000.
        slider.setMaximum(milliseconds(upper(values.duration)));
        slider.setValue(std::isfinite(values.position) ? std::clamp(milliseconds(values.position), 0, slider.maximum()) : 0);
    }
    slider.setEnabled(values.enabled);
    if (auto *waveform = qobject_cast<WaveformSlider *>(&slider))
        waveform->m_cell.levels = values.levels;
    // New levels change nothing that QAbstractSlider knows of, so the repaint has to be asked for.
    slider.update();
}

void WaveformSlider::setValues(const Values &values)
{
    updateSlider(*this, values);
}

QSize WaveformSlider::sizeHint() const
{
    return { 200, kHeight };
}

QSize WaveformSlider::minimumSizeHint() const
{
    return { 20, kHeight };
}

QRectF WaveformSlider::knobRect() const
{
    // An empty range gives 0 instead of a division by zero. At 30000 of 60000 in a width of 202
    // the left edge is 0.5 × 200 = 100.
    const double fraction = maximum() > minimum() ? double(value() - minimum()) / double(maximum() - minimum()) : 0;
    return { fraction * (width() - kKnobWidth), 0, kKnobWidth, qreal(height()) };
}

int WaveformSlider::valueAt(qreal x) const
{
    // The knob's centre follows the pointer.
    const int travel = std::max(1, int(width() - kKnobWidth));
    // The inverse of knobRect(): in a width of 202, x = 101 less half the knob is 100 of 200, the
    // middle of the range. Positions beyond either end give the minimum or maximum, so a drag may
    // leave the widget.
    return QStyle::sliderValueFromPosition(minimum(), maximum(), int(std::lround(x - kKnobWidth / 2)), travel);
}

void WaveformSlider::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The cell takes only the horizontal extent from this strip; the bars' height comes from the
    // whole slider.
    m_cell.drawBar(painter, QRectF(0, height() / 2.0 - 2, width(), 4));
    m_cell.drawKnob(painter, knobRect());
    productFocusRing(painter, *this, rect(), FocusRingShape::roundedRectangle(kWaveformSliderFocusRingRadius), 0);
}

void WaveformSlider::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // Down before the move, because QAbstractSlider emits sliderMoved only while the slider is
    // down. With tracking on, setting the position changes the value at once, so a click already
    // seeks.
    setSliderDown(true);
    setSliderPosition(valueAt(event->position().x()));
    event->accept();
}

void WaveformSlider::mouseMoveEvent(QMouseEvent *event)
{
    // Moves count only after a left press; any others are left to the parent widget.
    if (!isSliderDown()) {
        event->ignore();
        return;
    }
    setSliderPosition(valueAt(event->position().x()));
    event->accept();
}

void WaveformSlider::mouseReleaseEvent(QMouseEvent *event)
{
    if (!isSliderDown() || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // The release point is applied while the slider is still down, so it belongs to the same drag.
    setSliderPosition(valueAt(event->position().x()));
    setSliderDown(false);
    event->accept();
}
