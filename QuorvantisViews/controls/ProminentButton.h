// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPushButton>

// The one prominent action of a screen: a push button filled with the accent colour (darker while
// pressed, lighter under the pointer, faded while disabled) with its title in white, radius 6.
// The accent ring would vanish on the accent fill, so keyboard focus shows as the product's ring
// in white, 2 px inside the edge.
class ProminentButton final : public QPushButton {
    Q_OBJECT

public:
    explicit ProminentButton(const QString &title, QWidget *parent = nullptr);

    static constexpr qreal cornerRadius = 6;

protected:
    void paintEvent(QPaintEvent *event) override;
};
