// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractButton>

class TintedSymbolCache;

// A button drawn as its label alone, without a bezel: its text, a symbol centred in the button's
// frame, or a symbol followed by the text, in the secondary colour (the disabled text colour while disabled), at its
// natural size. The view around it paints its keyboard focus ring (productFocusRing), so that a
// ring may lie outside the button.
class ProductPlainButton final : public QAbstractButton {
    Q_OBJECT

public:
    // Between a symbol and the text after it.
    static constexpr int symbolSpacing = 5;

    explicit ProductPlainButton(const QString &text = {}, QWidget *parent = nullptr);

    // Shows the symbol `name` at `pixelSize`, before the text if there is one. A symbol alone has its
    // accessible name set apart.
    void setSymbol(const QString &name, int pixelSize, TintedSymbolCache &symbols);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    int m_symbolSize = 0;
    TintedSymbolCache *m_symbols = nullptr;
};
