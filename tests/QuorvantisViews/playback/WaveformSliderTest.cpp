// SPDX-License-Identifier: GPL-3.0-or-later
#include "../DeterministicViewFixture.h"
#include "SliderInput.h"

#include <QuorvantisViews/playback/WaveformSlider.h>
#include <QuorvantisViews/toolkit/ProductPalette.h>

#include <QAccessible>
#include <QImage>
#include <QSlider>

#include <cmath>
#include <limits>
#include <numbers>

namespace waveform_slider_test {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr int kWidth = 400;
constexpr int kHeight = 28;

// The positions the binding was asked to take.
struct WrittenPositions {
    QList<double> seconds;
    PositionBinding binding()
    {
        return { [] { return 0.0; }, [this](double position) { seconds.append(position); } };
    }
};

// The waveform slider and the plain one that stands in for it, on one binding.
struct BothSliders {
    WrittenPositions written;
    WaveformSlider waveform { written.binding() };
    QSlider plain { Qt::Horizontal };
    WaveformSlider::Coordinator coordinator { written.binding() };

    BothSliders() { WaveformSlider::prepareSlider(plain, coordinator); }
    QList<QAbstractSlider *> sliders() { return { &waveform, &plain }; }
};

using WaveformSliderRules = DeterministicViewFixture;

TEST_F(WaveformSliderRules, TheRangeAndThePositionShownFollowTheDurationAndThePosition)
{
    struct Case {
        const char *name;
        double duration;
        double position;
        int maximum;
        int value;
    };
    const Case cases[] = {
        { "a duration", 12.5, 3.2, 12500, 3200 },
        { "no duration", 0, 0.5, 1000, 500 },
        { "a negative duration", -4, 0.5, 1000, 500 },
        { "a NaN duration", kNaN, 0.5, 1000, 500 },
        { "an infinite duration", kInfinity, 0.5, 1000, 500 },
        { "a NaN position", 12.5, kNaN, 12500, 0 },
        { "a position past the end", 12.5, 20, 12500, 12500 },
        { "a negative position", 12.5, -3, 12500, 0 },
    };
    BothSliders both;
    WrittenPositions &written = both.written;
    for (QAbstractSlider *slider : both.sliders()) {
        for (const Case &shown : cases) {
            WaveformSlider::updateSlider(*slider, { .position = shown.position, .duration = shown.duration, .enabled = true });
            EXPECT_EQ(slider->minimum(), 0) << shown.name;
            EXPECT_EQ(slider->maximum(), shown.maximum) << shown.name;
            EXPECT_EQ(slider->value(), shown.value) << shown.name;
        }
    }
    EXPECT_TRUE(written.seconds.isEmpty()) << "what the owner shows is no user move";
}

TEST_F(WaveformSliderRules, UserMovesWriteThePositionOnlyWhileEnabled)
{
    WrittenPositions written;
    WaveformSlider slider(written.binding());
    slider.resize(kWidth, kHeight);
    slider.setValues({ .position = 3.2, .duration = 12.5, .levels = QList<double>(96, 0.5), .enabled = true });

    slider_input::pressKey(slider, Qt::Key_Right);
    slider_input::pressKey(slider, Qt::Key_End);
    slider_input::click(slider, QPoint(kWidth / 2, kHeight / 2));
    // Past the right end the position stays at the end.
    slider_input::drag(slider, QPoint(10, kHeight / 2), QPoint(kWidth + 50, kHeight / 2));
    ASSERT_GE(written.seconds.size(), 5);
    EXPECT_DOUBLE_EQ(written.seconds[0], 4.2);
    EXPECT_DOUBLE_EQ(written.seconds[1], 12.5);
    EXPECT_NEAR(written.seconds[2], 6.25, 0.05);
    EXPECT_DOUBLE_EQ(written.seconds.last(), 12.5);

    written.seconds.clear();
    slider.setValues({ .position = 3.2, .duration = 12.5, .levels = QList<double>(96, 0.5), .enabled = false });
    slider_input::pressKey(slider, Qt::Key_Right);
    slider_input::click(slider, QPoint(kWidth / 2, kHeight / 2));
    // An assistive technology's move of a disabled slider is refused as well.
    QAccessible::queryAccessibleInterface(&slider)->valueInterface()->setCurrentValue(6.0);
    EXPECT_TRUE(written.seconds.isEmpty());
}

TEST_F(WaveformSliderRules, BothSlidersReadAsAPlaybackPositionInMinutesAndSeconds)
{
    BothSliders both;
    WrittenPositions &written = both.written;
    for (QAbstractSlider *slider : both.sliders()) {
        WaveformSlider::updateSlider(*slider, { .position = 3.2, .duration = 125, .enabled = true });
        QAccessibleInterface *element = QAccessible::queryAccessibleInterface(slider);
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(element->role(), QAccessible::Slider);
        EXPECT_EQ(element->text(QAccessible::Name), QStringLiteral("Playback position"));
        EXPECT_EQ(element->text(QAccessible::Value), QStringLiteral("00:03"));
        EXPECT_EQ(element->text(QAccessible::Description), QStringLiteral("00:03"));
        QAccessibleValueInterface *value = element->valueInterface();
        ASSERT_NE(value, nullptr);
        EXPECT_DOUBLE_EQ(value->currentValue().toDouble(), 3.2);
        EXPECT_DOUBLE_EQ(value->maximumValue().toDouble(), 125);
        EXPECT_EQ(slider->height(), kHeight);
        value->setCurrentValue(64.0);
        EXPECT_EQ(element->text(QAccessible::Value), QStringLiteral("01:04"));
    }
    EXPECT_EQ(written.seconds, (QList<double> { 64.0, 64.0 }));
}

// The drawing, read back from a transparent image: a pixel's alpha is what was painted there.
class WaveformSliderDrawing : public DeterministicViewFixture, public testing::WithParamInterface<ColorScheme> {
protected:
    QImage draw(const WaveformSlider::Values &values, int width = kWidth)
    {
        slider.setPalette(productPalette(GetParam()));
        slider.resize(width, kHeight);
        slider.setValues(values);
        QImage image(width, kHeight, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        slider.render(&image, {}, {}, QWidget::DrawChildren);
        return image.convertToFormat(QImage::Format_ARGB32);
    }

    // The painted area in the columns from `left` to `right` (excluded), in whole pixels of `alpha`.
    static double area(const QImage &image, int left, int right, double alpha)
    {
        double sum = 0;
        for (int x = std::max(left, 0); x < std::min(right, image.width()); ++x) {
            for (int y = 0; y < image.height(); ++y)
                sum += qAlpha(image.pixel(x, y));
        }
        return sum / (alpha * 255);
    }

    // Bar `bin` of `count` across `width` pixels: its left edge and its width.
    static std::pair<double, double> bar(int bin, int count, int width = kWidth)
    {
        const double step = double(width) / count;
        return { step * bin + 0.2 * step, std::clamp(0.6 * step, 1.0, 2.0) };
    }

    // The alpha in the middle of bar `bin` of 96, on the row through the centre.
    static int barAlpha(const QImage &image, int bin)
    {
        const auto [left, width] = bar(bin, 96);
        return qAlpha(image.pixel(int(std::ceil(left)), kHeight / 2));
    }

    int labelValue() const { return GetParam() == ColorScheme::dark ? 255 : 0; }

    WrittenPositions written;
    WaveformSlider slider { written.binding() };
};

TEST_P(WaveformSliderDrawing, AnEnabledSliderDrawsItsKnobAtThePositionAndPlayedBarsBrighter)
{
    // Quiet bars, 2 px high in the middle, leave the knob alone above and below them.
    const QImage knob = draw({ .position = 5, .duration = 10, .levels = QList<double>(96, 0), .enabled = true });
    // 2 × 24 px, its left edge at half of the 398 px it travels.
    for (const int x : { 199, 200 }) {
        for (const int y : { 4, 24 }) {
            const QColor color = knob.pixelColor(x, y);
            EXPECT_NEAR(color.alpha(), 217, 2) << x << "," << y;
            EXPECT_EQ(color.red(), labelValue()) << x << "," << y;
        }
    }
    for (const QPoint outside : { QPoint(198, 4), QPoint(201, 4), QPoint(199, 1), QPoint(199, 26) })
        EXPECT_EQ(qAlpha(knob.pixel(outside)), 0) << outside.x() << "," << outside.y();

    // Bars up to the position (i / 96 ≤ 0.5) at 0.85, after it at 0.4.
    const QImage bars = draw({ .position = 5, .duration = 10, .levels = QList<double>(96, 1), .enabled = true });
    for (const int bin : { 0, 48 })
        EXPECT_NEAR(barAlpha(bars, bin), 217, 2) << bin;
    for (const int bin : { 49, 95 })
        EXPECT_NEAR(barAlpha(bars, bin), 102, 2) << bin;
    EXPECT_EQ(bars.pixelColor(int(std::ceil(bar(60, 96).first)), kHeight / 2).red(), labelValue());

    // At position 0 the first bar is already played (disabled here, so that no knob covers it).
    const QImage atStart = draw({ .position = 0, .duration = 10, .levels = QList<double>(96, 1), .enabled = false });
    EXPECT_NEAR(barAlpha(atStart, 0), 141, 2);
    EXPECT_NEAR(barAlpha(atStart, 1), 66, 2);
}

TEST_P(WaveformSliderDrawing, ADisabledSliderDrawsNoKnobAndItsBarsAtTwoThirdsOfTheirAlpha)
{
    const QImage knob = draw({ .position = 5, .duration = 10, .levels = QList<double>(96, 0), .enabled = false });
    for (int x = 190; x < 210; ++x)
        EXPECT_EQ(qAlpha(knob.pixel(x, 4)), 0) << x;
    const QImage bars = draw({ .position = 5, .duration = 10, .levels = QList<double>(96, 1), .enabled = false });
    EXPECT_NEAR(barAlpha(bars, 48), 141, 2);
    EXPECT_NEAR(barAlpha(bars, 49), 66, 2);
}

TEST_P(WaveformSliderDrawing, BarHeightsFollowTheSquareRootOfTheLevelOverTheLoudest)
{
    struct Case {
        const char *name;
        QList<double> levels;
        QList<double> heights;
    };
    const Case cases[] = {
        { "against the loudest", { 1, 0.25, 0.0625, 0 }, { 24, 12, 6, 2 } },
        { "the loudest counted as at least 0.02", { 0.01, 0.005 }, { 24 * std::sqrt(0.5), 12 } },
        { "silence", { 0, 0, 0 }, { 2, 2, 2 } },
    };
    for (const Case &drawn : cases) {
        // Played through, the knob at the right end, away from the bars looked at.
        const int count = 96;
        QList<double> levels = drawn.levels;
        levels.resize(count, 0);
        const QImage image = draw({ .position = 10, .duration = 10, .levels = levels, .enabled = true });
        for (qsizetype bin = 0; bin < drawn.heights.size(); ++bin) {
            const auto [left, width] = bar(int(bin), count);
            // A rounded rectangle of radius 1 lacks (4 - π) px² at its corners.
            const double painted = area(image, int(std::floor(left)), int(std::ceil(left + width)), 0.85);
            EXPECT_NEAR((painted + 4 - std::numbers::pi) / width, drawn.heights[bin], 0.3) << drawn.name << " bar " << bin;
        }
    }
}

TEST_P(WaveformSliderDrawing, BarsAreSixTenthsOfTheirStepWideWithinOneAndTwoPixels)
{
    struct Case {
        int count;
        double width;
    };
    for (const Case &drawn : { Case { 10, 2 }, Case { 96, 2 }, Case { 200, 1.2 }, Case { 300, 1 } }) {
        // Disabled, so that no knob is drawn: the first bar at 0.65 × 0.85, the others at 0.65 × 0.4.
        const QImage image = draw({ .position = 0, .duration = 10, .levels = QList<double>(drawn.count, 1), .enabled = false });
        // The row through the centre crosses the straight sides of every bar: what is painted on it
        // is their width.
        double painted = 0;
        for (int x = 0; x < kWidth; ++x)
            painted += qAlpha(image.pixel(x, kHeight / 2));
        EXPECT_NEAR(painted / 255 / (0.65 * 0.85 + 0.65 * 0.4 * (drawn.count - 1)), drawn.width, 0.05) << drawn.count << " bars";
    }
}

INSTANTIATE_TEST_SUITE_P(Views, WaveformSliderDrawing, testing::Values(ColorScheme::light, ColorScheme::dark),
                         [](const auto &info) { return info.param == ColorScheme::dark ? "dark" : "light"; });
}
