// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QToolButton>

class QMenu;

// A menu button with nothing but its label: no frame, no hover panel, no menu indicator, only the
// keyboard focus ring around it. A press, Space, Return or a screen reader's ShowMenu action opens
// `menu` at once. It keeps the label's size; the label is a child widget that paints itself (and
// should let clicks through).
class BorderlessMenuButton final : public QToolButton {
    Q_OBJECT

public:
    static constexpr qreal focusRingRadius = 6;

    BorderlessMenuButton(QWidget *label, QMenu *menu, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
