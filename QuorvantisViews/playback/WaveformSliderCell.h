// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QRectF>

class QAbstractSlider;
class QPainter;

// The drawing of a waveform slider: the envelope as thin rounded bars in the label colour, brighter
// up to the position, and a thin bar as the knob. Like a slider's cell it draws for its control
// view, whose bounds give the vertical centre and the height and whose range, value and enabled
// state it reads; without one it draws into the rectangle it is given, enabled, at position 0.
class WaveformSliderCell {
public:
    explicit WaveformSliderCell(const QAbstractSlider *controlView = nullptr);

    // One level per bar, each in 0...1; empty until the slider is given an envelope.
    QList<double> levels;

    // The bars across `rect` (its width; the height comes from the control view): bar i of n at
    // x = rect.left + step × i + 0.2 step, 0.6 step wide clamped to 1...2 px, sqrt(level / loudest)
    // of min(height - 4, 24) high but at least 2 px (the loudest counted as at least 0.02), centred;
    // at alpha 0.85 up to the position (a bar whose start fraction i / n is at or before it, so the
    // first is played at 0), 0.4 after it, both × 0.65 while disabled. No levels: the style's groove.
    void drawBar(QPainter &painter, const QRectF &rect) const;

    // While enabled, a 2 × 24 px rounded bar in the label colour centred on `knobRect`'s horizontal
    // centre and on the control view's vertical centre; nothing while disabled.
    void drawKnob(QPainter &painter, const QRectF &knobRect) const;

private:
    QRectF controlBounds(const QRectF &fallback) const;
    bool isEnabled() const;

    const QAbstractSlider *m_controlView;
};
