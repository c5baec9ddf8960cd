// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

// A horizontal divider: a 1 px line of the primary colour at 0.1 across the widget's width.
class ProductDivider final : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal opacity = 0.1;

    explicit ProductDivider(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
