// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractButton>

class TintedSymbolCache;

// A button drawn as its label alone, without a bezel: its text, or a symbol centred in the
// button's frame, in the secondary colour (the disabled text colour while disabled), at its
// natural size. The view around it paints its keyboard focus ring (productFocusRing), so that a
// ring may lie outside the button.
class ProductPlainButton final : public QAbstractButton {
    Q_OBJECT

public:
    explicit ProductPlainButton(const QString &text = {}, QWidget *parent = nullptr);

    // Shows the symbol `name` at `pixelSize` in place of a text. Its accessible name is set apart.
    void setSymbol(const QString &name, int pixelSize, TintedSymbolCache &symbols);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    int m_symbolSize = 0;
    TintedSymbolCache *m_symbols = nullptr;
};
