// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractButton>

class QPainter;

// A small on/off switch: a checkable button painted as a 26 × 15 px track with a round knob,
// accent-filled when on. Assistive technologies read it as a check box with its checked state;
// Space toggles it. The view around it paints its focus ring (`paintFocusRing`), which lies outside
// the switch.
//
// Its owner acts on `toggled`, the one signal every way of changing it sends (a click, Space, a
// screen reader's toggle action, which sends no `clicked`), and shows its model's value with
// `showChecked`, which sends nothing, so that a refresh never acts.
class SettingsSwitch final : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int trackWidth = 26;
    static constexpr int trackHeight = 15;
    // How far the focus ring lies outside the switch.
    static constexpr int ringOutset = 3;

    explicit SettingsSwitch(const QString &accessibleName, QWidget *parent = nullptr);

    // Shows `checked` as the model's value, without sending `toggled`.
    void showChecked(bool checked);

    QSize sizeHint() const override;

    // The switch's focus ring while it has keyboard focus, painted by `painter` of the widget the
    // switch lies in.
    void paintFocusRing(QPainter &painter) const;

protected:
    void paintEvent(QPaintEvent *event) override;
};
