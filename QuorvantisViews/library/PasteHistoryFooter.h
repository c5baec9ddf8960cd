// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class ProductPlainButton;

// The paste history's footer: 14 px down, the plain button "Clear history…" in 11 px secondary
// text at the trailing end, with its focus ring.
class PasteHistoryFooter final : public QWidget {
    Q_OBJECT

public:
    static constexpr int topPadding = 14;

    explicit PasteHistoryFooter(QWidget *parent = nullptr);

    ProductPlainButton &clearButton() const { return *m_clear; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    ProductPlainButton *m_clear;
};
