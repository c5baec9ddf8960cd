// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class QPainter;

// A horizontal divider: a 1 px line of the primary colour at 0.1 across the widget's width.
class ProductDivider final : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal opacity = 0.1;
    static constexpr int thickness = 1;

    // The divider's line over `line`, in the appearance of `widget`, for a view that paints its own.
    static void paint(QPainter &painter, const QRect &line, const QWidget &widget);

    explicit ProductDivider(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
