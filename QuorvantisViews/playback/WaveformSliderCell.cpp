// SPDX-License-Identifier: GPL-3.0-or-later
#include "WaveformSliderCell.h"

#include <QuorvantisViews/toolkit/ProductPalette.h>

#include <QAbstractSlider>
#include <QGuiApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

#include <algorithm>
#include <cmath>

namespace {
// Paints the envelope bars and the knob of a position slider from the levels it holds and from the
// state of its control view, read afresh at each drawing. Bars are scaled to the loudest level and
// coloured by whether they start at or before the position; without levels the widget style draws
// its groove instead. Enabled state dims the bars but removes the knob. The two drawing methods
// share no painter state, since each saves and restores it.
constexpr qreal kWaveformSliderCellCornerRadius = 1;
constexpr qreal kMinimumBarHeight = 2;
constexpr qreal kTallestBar = 24;
constexpr qreal kWaveformSliderCellKnobWidth = 2;
constexpr qreal kKnobHeight = 24;
// Below this the loudest level is not a reference: quiet files keep quiet bars.
constexpr double kMinimumReference = 0.02;
constexpr qreal kPlayedAlpha = 0.85;
constexpr qreal kUnplayedAlpha = 0.4;
constexpr qreal kDisabledAlpha = 0.65;

// Where the slider stands between its minimum and maximum, 0 for an empty range.
double fractionOf(const QAbstractSlider *slider)
{
    if (!slider || slider->maximum() <= slider->minimum())
        return 0;
    return double(slider->value() - slider->minimum()) / double(slider->maximum() - slider->minimum());
}

QColor labelColor(const QAbstractSlider *slider)
{
    // The slider supplies the colour context when there is one; otherwise the application's
    // palette decides the scheme.
    return slider ? semanticColor(SemanticColor::label, *slider)
                  : semanticColor(SemanticColor::label, colorSchemeOf(QGuiApplication::palette()));
}

QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}
}

// The view is not owned and must outlive the drawing calls. WaveformSlider passes itself and holds
// the cell as a member; here the pointer is only stored, as the slider is still being constructed.
WaveformSliderCell::WaveformSliderCell(const QAbstractSlider *controlView)
    : m_controlView(controlView)
{
}

QRectF WaveformSliderCell::controlBounds(const QRectF &fallback) const
{
    return m_controlView ? QRectF(m_controlView->rect()) : fallback;
}

bool WaveformSliderCell::isEnabled() const
{
    return !m_controlView || m_controlView->isEnabled();
}

void WaveformSliderCell::drawBar(QPainter &painter, const QRectF &rect) const
{
    // This branch also protects the code below, which divides by the count and dereferences the
    // largest element.
    if (levels.isEmpty()) {
        if (m_controlView) {
            QStyleOptionSlider option;
            option.initFrom(m_controlView);
            option.minimum = m_controlView->minimum();
            option.maximum = m_controlView->maximum();
            option.sliderPosition = m_controlView->sliderPosition();
            option.sliderValue = m_controlView->value();
            // Only the groove is requested, because drawKnob() paints the knob separately.
            option.subControls = QStyle::SC_SliderGroove;
            m_controlView->style()->drawComplexControl(QStyle::CC_Slider, &option, &painter, m_controlView);
        }
        return;
    }
    const QRectF bounds = controlBounds(rect);
    const qsizetype count = levels.size();
    const double position = fractionOf(m_controlView);
    const qreal step = rect.width() / qreal(count);
    const qreal inset = 0.2 * step;
    // With 96 bars over 192 px the step is 2, the inset 0.4 and the bar 1.2 px wide; over 960 px
    // the step is 10, the inset 2 and the bar is held at 2 px, so wide sliders gain gaps and not
    // thicker bars.
    const qreal width = std::clamp<qreal>(0.6 * step, 1, 2);
    // With a loudest level of 0.005 the reference stays 0.02, and that bar gets sqrt(0.25) = 0.5
    // of the full height, 12 px of 24. The floor also keeps an all-silent envelope from dividing
    // by zero.
    const double reference = std::max(*std::max_element(levels.begin(), levels.end()), kMinimumReference);
    const qreal tallest = std::min(bounds.height() - 4, kTallestBar);
    // Multiplied into both bar alphas, so the played part stays distinguishable while disabled:
    // 0.5525 against 0.26.
    const qreal enabledAlpha = isEnabled() ? 1 : kDisabledAlpha;
    const QColor label = labelColor(m_controlView);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (qsizetype bin = 0; bin < count; ++bin) {
        // With 96 bars at half the range, bar 48 starts exactly at the position and counts as
        // played; bar 49 does not.
        const bool played = double(bin) / double(count) <= position;
        painter.setBrush(withAlpha(label, enabledAlpha * (played ? kPlayedAlpha : kUnplayedAlpha)));
        // The square root lifts quiet passages.
        const qreal height = std::max(std::sqrt(std::max(levels[bin], 0.0) / reference) * tallest, kMinimumBarHeight);
        // Centred vertically, so each bar grows equally up and down; a negative level was raised
        // to 0 before the root and gets the minimum height.
        painter.drawRoundedRect(QRectF(rect.left() + step * qreal(bin) + inset, bounds.center().y() - height / 2, width, height),
                                kWaveformSliderCellCornerRadius, kWaveformSliderCellCornerRadius);
    }
    painter.restore();
}

void WaveformSliderCell::drawKnob(QPainter &painter, const QRectF &knobRect) const
{
    if (!isEnabled())
        return;
    const QRectF bounds = controlBounds(knobRect);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(labelColor(m_controlView));
    // Only the horizontal centre of the given rectangle matters; the drawn size is fixed here.
    painter.drawRoundedRect(QRectF(knobRect.center().x() - kWaveformSliderCellKnobWidth / 2, bounds.center().y() - kKnobHeight / 2,
                                   kWaveformSliderCellKnobWidth, kKnobHeight),
                            kWaveformSliderCellCornerRadius, kWaveformSliderCellCornerRadius);
    painter.restore();
}
