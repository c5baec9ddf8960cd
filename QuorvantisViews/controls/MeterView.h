// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QList>
#include <QWidget>

// The level meter: a row of capsules, 2 px apart, growing up and down from the middle line, each
// showing one of the recent input levels (MeterLayout) in `color` at 85 % opacity. It fills the
// space it is given; callers give it a fixed size. For a screen reader it is "Microphone level"
// with the loudest level as its value.
class MeterView final : public QWidget {
    Q_OBJECT

public:
    MeterView(QList<double> levels, QColor color, QWidget *parent = nullptr);

    // The caller passes new values as they come; the meter draws them.
    void setLevels(QList<double> levels);
    void setColor(QColor color);

    const QList<double> &levels() const { return m_levels; }
    const QColor &color() const { return m_color; }

    // The bars as drawn at the meter's current size, left to right.
    QList<QRectF> barRects() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<double> m_levels;
    QColor m_color;
};
