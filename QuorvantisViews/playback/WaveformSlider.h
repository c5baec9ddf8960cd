// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PositionBinding.h"
#include "WaveformSliderCell.h"

#include <QAbstractSlider>
#include <QList>

// The playback position drawn as the recording's waveform and moved like a slider: by dragging or
// clicking along it, and by the arrow (a second), page (ten seconds), Home and End keys while it
// has the focus. Milliseconds inside, seconds outside: the owner sets seconds, the coordinator
// writes seconds. Named "Playback position"; its accessible value is the position as minutes and
// seconds. 28 px high; its width follows the layout. Main thread.
class WaveformSlider final : public QAbstractSlider {
    Q_OBJECT

public:
    // Turns a slider's user moves into writes of the position binding. It serves the plain slider
    // that stands in before an envelope exists as well.
    class Coordinator final : public QObject {
    public:
        explicit Coordinator(PositionBinding position, QObject *parent = nullptr);

        PositionBinding position;

        // The slider's action after a user move: ignored while the slider is disabled or its value is
        // not finite; otherwise writes the value, in seconds, clamped to the slider's range.
        void changed(const QAbstractSlider &slider);
    };

    // What the owner shows: the position and the duration in seconds, the envelope, and whether the
    // user may move the position.
    struct Values {
        double position = 0;
        double duration = 0;
        QList<double> levels {};
        bool enabled = false;
    };

    // The height of both position sliders.
    static constexpr int kHeight = 28;

    explicit WaveformSlider(PositionBinding position, QWidget *parent = nullptr);

    // Shows `values`, as updateSlider() does for this slider.
    void setValues(const Values &values);

    const WaveformSliderCell &cell() const { return m_cell; }
    Coordinator &coordinator() { return m_coordinator; }

    // The range's upper end in seconds: the duration when it is finite and above 0, else 1.
    static double upper(double duration);

    // Makes `slider` a playback position slider answering to `coordinator`: range from 0, moves
    // written while they happen, the keyboard steps, 28 px high, the name "Playback position" and
    // the accessible value of a position.
    static void prepareSlider(QAbstractSlider &slider, Coordinator &coordinator);

    // Shows `values` on `slider` without counting as a user move: maximum the upper end, value the
    // position clamped to 0...maximum (0 when it is not finite), enabled or not, and, when the slider
    // is a WaveformSlider, its cell's levels; then repaints it.
    static void updateSlider(QAbstractSlider &slider, const Values &values);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    int valueAt(qreal x) const;
    QRectF knobRect() const;

    WaveformSliderCell m_cell;
    Coordinator m_coordinator;
};
